// The module contract as the window library sees it: interface queries, reference
// counting that never frees, and methods called by their slot number.
#include <gtest/gtest.h>

#include <string>

#include "common/LmTask.h"

namespace {

std::string GuidText(const GUID& G) {
  wchar_t W[40] = {};
  StringFromGUID2(G, W, 40);
  std::string S;
  for (const wchar_t* p = W; *p; ++p) S += static_cast<char>(*p);
  return S;
}

TEST(Interfaces, GuidsAreTheContractsOwn) {
  EXPECT_EQ(GuidText(IID_INetTree), "{8B927FC5-0909-4EF4-8987-1A7242CB46DE}");
  EXPECT_EQ(GuidText(IID_IHostSessionsFiles), "{0D75CCE6-5679-4140-AC2C-17E7CE2774BF}");
  EXPECT_EQ(GuidText(IID_IHostSNMPConn), "{B7F2A683-8977-427A-A747-5F6E78326345}");
  EXPECT_EQ(GuidText(IID_IIPPorts), "{D1B588D4-C184-42C9-95C7-4F24FA5901AC}");
}

// A port-scanner-shaped module whose methods only say that they were called.
class TProbeModule : public TLumidexModule<IIPPorts> {
 public:
  std::string Calls;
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
struct TIPPortsSlots {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(void*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(void*);
  ULONG(STDMETHODCALLTYPE* Release)(void*);
  BYTE(STDMETHODCALLTYPE* LoadSettings)(void*);
  int(STDMETHODCALLTYPE* GetState)(void*);
  void(STDMETHODCALLTYPE* SetState)(void*, int);
  int(STDMETHODCALLTYPE* GetLastErrorCode)(void*);
  int(STDMETHODCALLTYPE* GetPortNumStart)(void*);
  int(STDMETHODCALLTYPE* GetPortNumEnd)(void*);
  void*(STDMETHODCALLTYPE* GetHostList)(void*);
  BYTE(STDMETHODCALLTYPE* AddHost)(void*, const char*);
  BYTE(STDMETHODCALLTYPE* DeleteHost)(void*, const char*);
  BYTE(STDMETHODCALLTYPE* ClearResults)(void*);
};

TEST(Interfaces, TheBaseInterfaceAnswersOnlyItsModuleGuid) {
  auto* Engine = new TProbeModule;
  IUnknown* Base = Engine->BaseInterface();
  void* Obj = reinterpret_cast<void*>(1);
  ASSERT_EQ(Base->QueryInterface(IID_IIPPorts, &Obj), S_OK);
  EXPECT_EQ(Obj, static_cast<IIPPorts*>(Engine));
  for (const GUID* Other : {&IID_INetTree, &IID_IHostSessionsFiles, &IID_IHostSNMPConn}) {
    Obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(Base->QueryInterface(*Other, &Obj), E_NOINTERFACE) << GuidText(*Other);
    EXPECT_EQ(Obj, nullptr);
  }
  TLumidexTask::Free(Engine);
}

TEST(Interfaces, MethodsAnswerByTheirSlotAndReleaseNeverFrees) {
  auto* Engine = new TProbeModule;
  void* Obj = nullptr;
  ASSERT_EQ(Engine->BaseInterface()->QueryInterface(IID_IIPPorts, &Obj), S_OK);
  const auto* Slots = *reinterpret_cast<TIPPortsSlots* const*>(Obj);

  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Slots->AddRef(Obj), 1u);
    EXPECT_EQ(Slots->Release(Obj), 1u);
    EXPECT_EQ(Slots->Release(Obj), 1u);
  }
  EXPECT_EQ(Slots->LoadSettings(Obj), 1);
  EXPECT_EQ(Slots->GetPortNumStart(Obj), 11);
  EXPECT_EQ(Slots->GetPortNumEnd(Obj), 22);
  EXPECT_EQ(Slots->GetHostList(Obj), nullptr);
  EXPECT_EQ(Slots->AddHost(Obj, "alpha"), 1);
  EXPECT_EQ(Slots->DeleteHost(Obj, "beta"), 0);
  EXPECT_EQ(Slots->ClearResults(Obj), 1);
  EXPECT_EQ(Engine->Calls, "Load;List;Add:alpha;Del:beta;Clear;");

  Slots->SetState(Obj, 5);  // any other value is stored as it is
  EXPECT_EQ(Slots->GetState(Obj), 5);
  EXPECT_EQ(Engine->GetState(), 5);
  Slots->SetState(Obj, tsStopped);
  Engine->LastError = 53;
  EXPECT_EQ(Slots->GetLastErrorCode(Obj), 53);
  EXPECT_EQ(Slots->GetLastErrorCode(Obj), 0);

  void* Again = nullptr;
  EXPECT_EQ(Slots->QueryInterface(Obj, IID_IIPPorts, &Again), S_OK);
  EXPECT_EQ(Again, Obj);
  TLumidexTask::Free(Engine);
}

}  // namespace
