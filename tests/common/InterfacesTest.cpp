// The module contract as the window library sees it: interface queries, reference
// counting that never frees, and methods called by their slot number.
#include <gtest/gtest.h>

#include <string>

#include "common/LmTask.h"

namespace {

// StringFromGUID2 writes the braced form, 38 characters and an end mark, into W; its characters
// are all ASCII, so each one is narrowed to a char as it stands.
std::string GuidText(const GUID& G) {
  wchar_t W[40] = {};
  StringFromGUID2(G, W, 40);
  std::string S;
  for (const wchar_t* p = W; *p; ++p) S += static_cast<char>(*p);
  return S;
}

// Each IID is compared with its fixed text, so changing a GUID in the header fails here.
TEST(Interfaces, GuidsAreTheContractsOwn) {
  EXPECT_EQ(GuidText(IID_INetTree), "{8B927FC5-0909-4EF4-8987-1A7242CB46DE}");
  EXPECT_EQ(GuidText(IID_IHostSessionsFiles), "{0D75CCE6-5679-4140-AC2C-17E7CE2774BF}");
  EXPECT_EQ(GuidText(IID_IHostSNMPConn), "{B7F2A683-8977-427A-A747-5F6E78326345}");
  EXPECT_EQ(GuidText(IID_IIPPorts), "{D1B588D4-C184-42C9-95C7-4F24FA5901AC}");
}

// A port-scanner-shaped module whose methods only say that they were called.
class TProbeModule : public TLumidexModule<IIPPorts> {
 public:
  // Each method that records appends its tag here, so the order of the tags shows which slot
  // reached which method.
  std::string Calls;
  // TLumBool methods are read through the slot tables as BYTE, so their 1 and 0 come back
  // unchanged.
  TLumBool STDMETHODCALLTYPE LoadSettings() override { Calls += "Load;"; return 1; }
  int STDMETHODCALLTYPE GetPortNumStart() override { return 11; }
  int STDMETHODCALLTYPE GetPortNumEnd() override { return 22; }
  TScanHost* STDMETHODCALLTYPE GetHostList() override { Calls += "List;"; return nullptr; }
  TLumBool STDMETHODCALLTYPE AddHost(const char* H) override { Calls += std::string("Add:") + H + ";"; return 1; }
  TLumBool STDMETHODCALLTYPE DeleteHost(const char* H) override { Calls += std::string("Del:") + H + ";"; return 0; }
  TLumBool STDMETHODCALLTYPE ClearResults() override { Calls += "Clear;"; return 1; }
};

// The library's view: a table of functions in slot order, written independently
// of the C++ declarations so that a drift in either shows up here.
struct TTaskSlots {
  // The first seven slots every module interface shares: the three IUnknown methods, then the four
  // task methods; each takes the object pointer first, as the vtable call convention passes it.
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(void*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(void*);
  ULONG(STDMETHODCALLTYPE* Release)(void*);
  BYTE(STDMETHODCALLTYPE* LoadSettings)(void*);
  int(STDMETHODCALLTYPE* GetState)(void*);
  void(STDMETHODCALLTYPE* SetState)(void*, int);
  int(STDMETHODCALLTYPE* GetLastErrorCode)(void*);
};

// Deriving from TTaskSlots puts the port methods right after slot 6, in declaration order.
struct TIPPortsSlots : TTaskSlots {
  int(STDMETHODCALLTYPE* GetPortNumStart)(void*);
  int(STDMETHODCALLTYPE* GetPortNumEnd)(void*);
  void*(STDMETHODCALLTYPE* GetHostList)(void*);
  BYTE(STDMETHODCALLTYPE* AddHost)(void*, const char*);
  BYTE(STDMETHODCALLTYPE* DeleteHost)(void*, const char*);
  BYTE(STDMETHODCALLTYPE* ClearResults)(void*);
};

TEST(Interfaces, TheBaseInterfaceAnswersOnlyItsModuleGuid) {
  // The engine is created with new and given back through TLumidexTask::Free at the end, not
  // through Release.
  auto* Engine = new TProbeModule;
  IUnknown* Base = Engine->BaseInterface();
  // Obj starts as a non-null value, so the test can see that a failed query writes nullptr into
  // it.
  void* Obj = reinterpret_cast<void*>(1);
  ASSERT_EQ(Base->QueryInterface(IID_IIPPorts, &Obj), S_OK);
  EXPECT_EQ(Obj, static_cast<IIPPorts*>(Engine));
  for (const GUID* Other : {&IID_INetTree, &IID_IHostSessionsFiles, &IID_IHostSNMPConn}) {
    Obj = reinterpret_cast<void*>(1);
    // The base interface answers only its own module's IID; each other module IID gives
    // E_NOINTERFACE and a null pointer.
    EXPECT_EQ(Base->QueryInterface(*Other, &Obj), E_NOINTERFACE) << GuidText(*Other);
    EXPECT_EQ(Obj, nullptr);
  }
  TLumidexTask::Free(Engine);
}

TEST(Interfaces, MethodsAnswerByTheirSlotAndReleaseNeverFrees) {
  auto* Engine = new TProbeModule;
  void* Obj = nullptr;
  ASSERT_EQ(Engine->BaseInterface()->QueryInterface(IID_IIPPorts, &Obj), S_OK);
  // The first word of an interface pointer is the pointer to its table of functions; reading it as
  // TIPPortsSlots makes every call go by slot position instead of by C++ name.
  const auto* Slots = *reinterpret_cast<TIPPortsSlots* const*>(Obj);

  // AddRef and Release both answer 1 each time, and the loop releases one more time than it adds,
  // five times over; the engine is still used afterwards, so Release does not free it.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Slots->AddRef(Obj), 1u);
    EXPECT_EQ(Slots->Release(Obj), 1u);
    EXPECT_EQ(Slots->Release(Obj), 1u);
  }
  EXPECT_EQ(Slots->LoadSettings(Obj), 1);
  EXPECT_EQ(Slots->GetPortNumStart(Obj), 11);
  EXPECT_EQ(Slots->GetPortNumEnd(Obj), 22);
  // GetHostList also records "List;" though it returns nullptr, while the two port getters record
  // nothing.
  EXPECT_EQ(Slots->GetHostList(Obj), nullptr);
  EXPECT_EQ(Slots->AddHost(Obj, "alpha"), 1);
  EXPECT_EQ(Slots->DeleteHost(Obj, "beta"), 0);
  EXPECT_EQ(Slots->ClearResults(Obj), 1);
  EXPECT_EQ(Engine->Calls, "Load;List;Add:alpha;Del:beta;Clear;");

  Slots->SetState(Obj, 5);  // any other value is stored as it is
  EXPECT_EQ(Slots->GetState(Obj), 5);
  EXPECT_EQ(Engine->GetState(), 5);
  Slots->SetState(Obj, tsStopped);
  // LastError is set directly; the first read returns it and the second returns 0, so reading the
  // code clears it.
  Engine->LastError = 53;
  EXPECT_EQ(Slots->GetLastErrorCode(Obj), 53);
  EXPECT_EQ(Slots->GetLastErrorCode(Obj), 0);

  void* Again = nullptr;
  // A query through the interface's own slot returns the same pointer the base query gave.
  EXPECT_EQ(Slots->QueryInterface(Obj, IID_IIPPorts, &Again), S_OK);
  EXPECT_EQ(Again, Obj);
  TLumidexTask::Free(Engine);
}

// The other three modules the same way: each method says by its slot that it was called.
class TNetTreeProbe : public TLumidexModule<INetTree> {
 public:
  std::string Calls;
  TLumBool STDMETHODCALLTYPE LoadSettings() override { Calls += "Load;"; return 1; }
  TNetNode* STDMETHODCALLTYPE GetNodeList() override { Calls += "Nodes;"; return nullptr; }
  // 0x2D is only a value to recognise on the far side of the slot.
  int STDMETHODCALLTYPE GetHostInfoMask() override { return 0x2D; }
};

struct TNetTreeSlots : TTaskSlots {
  void*(STDMETHODCALLTYPE* GetNodeList)(void*);
  int(STDMETHODCALLTYPE* GetHostInfoMask)(void*);
};

class TSessionsProbe : public TLumidexModule<IHostSessionsFiles> {
 public:
  std::string Calls;
  // Host and List are member buffers, so the pointers the getters return still point at valid text
  // after the call.
  char Host[8] = "SRV";
  char List[8] = "a;b";
  TLumBool STDMETHODCALLTYPE LoadSettings() override { Calls += "Load;"; return 1; }
  char* STDMETHODCALLTYPE GetHostName() override { return Host; }
  void STDMETHODCALLTYPE SetHostName(const char* H) override { Calls += std::string("Host:") + H + ";"; }
  int STDMETHODCALLTYPE GetConnListType() override { return 2; }
  void STDMETHODCALLTYPE SetConnListType(int V) override { Calls += "Type:" + std::to_string(V) + ";"; }
  char* STDMETHODCALLTYPE GetConnList() override { return List; }
  void STDMETHODCALLTYPE SetConnList(const char* T) override { Calls += std::string("List:") + T + ";"; }
  void STDMETHODCALLTYPE CloseSession(const char* H, const char* U, const char* C) override {
    Calls += std::string("Session:") + H + "," + U + "," + C + ";";
  }
  void STDMETHODCALLTYPE CloseUserSessions(const char* H, const char* U) override {
    Calls += std::string("User:") + H + "," + U + ";";
  }
  void STDMETHODCALLTYPE CloseOpenFile(const char* H, int Id) override {
    Calls += std::string("File:") + H + "," + std::to_string(Id) + ";";
  }
};

// Nine slots follow the seven shared ones, in the order the probe overrides them.
struct TSessionsSlots : TTaskSlots {
  char*(STDMETHODCALLTYPE* GetHostName)(void*);
  void(STDMETHODCALLTYPE* SetHostName)(void*, const char*);
  int(STDMETHODCALLTYPE* GetConnListType)(void*);
  void(STDMETHODCALLTYPE* SetConnListType)(void*, int);
  char*(STDMETHODCALLTYPE* GetConnList)(void*);
  void(STDMETHODCALLTYPE* SetConnList)(void*, const char*);
  void(STDMETHODCALLTYPE* CloseSession)(void*, const char*, const char*, const char*);
  void(STDMETHODCALLTYPE* CloseUserSessions)(void*, const char*, const char*);
  void(STDMETHODCALLTYPE* CloseOpenFile)(void*, const char*, int);
};

class TSnmpConnProbe : public TLumidexModule<IHostSNMPConn> {
 public:
  std::string Calls;
  TLumBool STDMETHODCALLTYPE LoadSettings() override { Calls += "Load;"; return 1; }
  TConnInfo* STDMETHODCALLTYPE GetConnectionList() override { Calls += "Conns;"; return nullptr; }
};

struct TSnmpConnSlots : TTaskSlots {
  void*(STDMETHODCALLTYPE* GetConnectionList)(void*);
};

// The module interface of Engine as the library gets it, with its table of slots.
template <class TSlots, class TEngine>
const TSlots* SlotsOf(TEngine* Engine, const GUID& Iid, void*& Obj) {
  // Obj is cleared first, so the test never uses a pointer left from an earlier call when the
  // query fails.
  Obj = nullptr;
  // nullptr means the query failed or gave no object; every caller asserts on it before using the
  // slots.
  if (Engine->BaseInterface()->QueryInterface(Iid, &Obj) != S_OK || !Obj) return nullptr;
  return *reinterpret_cast<TSlots* const*>(Obj);
}

// Slots 0-6, the same in every module interface.
void ExpectTaskSlots(const TTaskSlots* Slots, void* Obj, TLumidexTask* Engine, const GUID& Iid) {
  // Checked with one AddRef and one Release; the repeated-release case is covered by the
  // port-module test above.
  EXPECT_EQ(Slots->AddRef(Obj), 1u);
  EXPECT_EQ(Slots->Release(Obj), 1u);
  EXPECT_EQ(Slots->LoadSettings(Obj), 1);
  Slots->SetState(Obj, 7);
  EXPECT_EQ(Slots->GetState(Obj), 7);
  EXPECT_EQ(Engine->GetState(), 7);
  // The state is put back to tsStopped and the error code is left cleared, so each module test
  // continues from the same state.
  Slots->SetState(Obj, tsStopped);
  Engine->LastError = 1222;
  EXPECT_EQ(Slots->GetLastErrorCode(Obj), 1222);
  EXPECT_EQ(Slots->GetLastErrorCode(Obj), 0);
  void* Again = nullptr;
  EXPECT_EQ(Slots->QueryInterface(Obj, Iid, &Again), S_OK);
  EXPECT_EQ(Again, Obj);
}

TEST(Interfaces, NetTreeMethodsAnswerByTheirSlot) {
  auto* Engine = new TNetTreeProbe;
  void* Obj = nullptr;
  const auto* Slots = SlotsOf<TNetTreeSlots>(Engine, IID_INetTree, Obj);
  ASSERT_NE(Slots, nullptr);
  ExpectTaskSlots(Slots, Obj, Engine, IID_INetTree);
  EXPECT_EQ(Slots->GetNodeList(Obj), nullptr);
  EXPECT_EQ(Slots->GetHostInfoMask(Obj), 0x2D);
  // "Load;" comes from ExpectTaskSlots, "Nodes;" from the list slot; GetHostInfoMask records
  // nothing.
  EXPECT_EQ(Engine->Calls, "Load;Nodes;");
  TLumidexTask::Free(Engine);
}

TEST(Interfaces, SessionsFilesMethodsAnswerByTheirSlot) {
  auto* Engine = new TSessionsProbe;
  void* Obj = nullptr;
  const auto* Slots = SlotsOf<TSessionsSlots>(Engine, IID_IHostSessionsFiles, Obj);
  ASSERT_NE(Slots, nullptr);
  ExpectTaskSlots(Slots, Obj, Engine, IID_IHostSessionsFiles);
  EXPECT_STREQ(Slots->GetHostName(Obj), "SRV");
  Slots->SetHostName(Obj, "pc1");
  EXPECT_EQ(Slots->GetConnListType(Obj), 2);
  Slots->SetConnListType(Obj, 1);
  EXPECT_STREQ(Slots->GetConnList(Obj), "a;b");
  Slots->SetConnList(Obj, "c");
  Slots->CloseSession(Obj, "h", "u", "c");
  Slots->CloseUserSessions(Obj, "h", "u");
  Slots->CloseOpenFile(Obj, "h", 42);
  // The tags appear in call order; the three getters record nothing, so only setters and close
  // methods show here.
  EXPECT_EQ(Engine->Calls, "Load;Host:pc1;Type:1;List:c;Session:h,u,c;User:h,u;File:h,42;");
  TLumidexTask::Free(Engine);
}

TEST(Interfaces, SnmpConnMethodsAnswerByTheirSlot) {
  auto* Engine = new TSnmpConnProbe;
  void* Obj = nullptr;
  const auto* Slots = SlotsOf<TSnmpConnSlots>(Engine, IID_IHostSNMPConn, Obj);
  ASSERT_NE(Slots, nullptr);
  ExpectTaskSlots(Slots, Obj, Engine, IID_IHostSNMPConn);
  // "Load;" again comes from ExpectTaskSlots and "Conns;" from slot 7.
  EXPECT_EQ(Slots->GetConnectionList(Obj), nullptr);
  EXPECT_EQ(Engine->Calls, "Load;Conns;");
  TLumidexTask::Free(Engine);
}

}  // namespace
