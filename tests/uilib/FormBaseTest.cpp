// The library's frame: the two exports, the instance slot per type, owner and icon,
// the common closing, and the notifications every form answers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "TestForms.h"
#include "common/LmTask.h"
#include "support/TestSupport.h"
#include "uilib/FormSlots.h"
#include "uilib/LumUiLib.h"

namespace {


// A port scanner object without a worker, and an object of another module kind.
class TIdleScanner : public TLumidexModule<IIPPorts> {
 public:
  // Each override answers the least it can: no settings loaded, a one-port range from 1 to 1, no
  // host list, and every add, delete or clear refused, so a form that holds it has nothing to
  // show.
  TLumBool STDMETHODCALLTYPE LoadSettings() override { return 0; }
  int STDMETHODCALLTYPE GetPortNumStart() override { return 1; }
  int STDMETHODCALLTYPE GetPortNumEnd() override { return 1; }
  TScanHost* STDMETHODCALLTYPE GetHostList() override { return nullptr; }
  TLumBool STDMETHODCALLTYPE AddHost(const char*) override { return 0; }
  TLumBool STDMETHODCALLTYPE DeleteHost(const char*) override { return 0; }
  TLumBool STDMETHODCALLTYPE ClearResults() override { return 0; }
};
// A module of another kind: ModuleInterfaceIsQueriedByType hands it to the scanner slot, which
// then holds no IIPPorts.
class TIdleTree : public TLumidexModule<INetTree> {
 public:
  TLumBool STDMETHODCALLTYPE LoadSettings() override { return 0; }
  TNetNode* STDMETHODCALLTYPE GetNodeList() override { return nullptr; }
  int STDMETHODCALLTYPE GetHostInfoMask() override { return 0; }
};
// The deleter gives tasks back through TLumidexTask::Free, so a TTaskPtr releases its object that
// way when it goes out of scope.
template <class T>
struct TFreeTask {
  void operator()(T* Task) const { TLumidexTask::Free(Task); }
};
template <class T>
using TTaskPtr = std::unique_ptr<T, TFreeTask<T>>;

// The slot table below maps these two types to factories; type 10 is listed too, but with no
// factory.
constexpr DWORD TypeOptions = 1;
constexpr DWORD TypeScanner = 13;

class FormSlotsTest : public ::testing::Test {
 protected:
  // Counters is shared by every form, so each test starts its attach, close, push and destroy
  // counts from zero.
  void SetUp() override { Counters = {}; }
  // The options entry has its last flag false and the scanner entry true;
  // OptionsIgnoresTheModuleArgument shows that the options form attaches no module.
  TFormSlots Slots{{
      {TypeOptions, "fmOptions", [] { return static_cast<TLumForm*>(new TTestOptionsForm()); }, false},
      {TypeScanner, "fmHostIPPorts", [] { return static_cast<TLumForm*>(new TTestScannerForm()); }, true},
      {10, "fmNetTree", nullptr, true},  // not built yet
  }};
  // Records each WM_WINDOW_NOTIFY that a form sends to its owner; the close tests read these
  // records.
  TNotifySink Owner{WM_WINDOW_NOTIFY};  // stands for the main window
  TTaskPtr<TIdleScanner> Scanner{new TIdleScanner()};
  // The cast is valid only while the scanner slot holds the form its factory built; it gives null
  // once the slot is empty.
  TTestScannerForm* ScannerForm() { return static_cast<TTestScannerForm*>(Slots.Form(TypeScanner)); }
};

TEST_F(FormSlotsTest, UnknownAndUnbuiltTypesCreateNothing) {
  // Types 0, 2, 9, 14 and 0xFFFFFFFF have no entry, and 10 has an entry with no factory; each must
  // give no window, fill no slot and leave no form alive.
  for (DWORD Type : {0u, 2u, 9u, 10u, 14u, 0xFFFFFFFFu}) {
    EXPECT_EQ(Slots.Create(Type, Scanner->BaseInterface(), Owner.Wnd()), nullptr) << Type;
    EXPECT_EQ(Slots.Form(Type), nullptr) << Type;
  }
  EXPECT_EQ(TLumForm::LiveCount(), 0);
}

TEST_F(FormSlotsTest, CreatedWindowIsShownWithItsCaptionOwnerAndModule) {
  HWND Wnd = Slots.Create(TypeScanner, Scanner->BaseInterface(), Owner.Wnd());
  ASSERT_NE(Wnd, nullptr);
  EXPECT_TRUE(IsWindowVisible(Wnd));
  char Caption[128] = "";
  GetWindowTextA(Wnd, Caption, sizeof(Caption));
  EXPECT_STREQ(Caption, "Test window - Lumidex");
  EXPECT_EQ(ScannerForm()->OwnerWindow(), Owner.Wnd());
  EXPECT_EQ(ScannerForm()->Held(), Scanner->Module());
  // The icon comes from the module of the owner window: this test program.
  const HICON Expected = LoadIconA(GetModuleHandleA(nullptr), MainIconName);
  ASSERT_NE(Expected, nullptr);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(Wnd, WM_GETICON, ICON_BIG, 0)), Expected);
  EXPECT_EQ(Counters.Attaches, 1);
}

TEST_F(FormSlotsTest, ModuleInterfaceIsQueriedByType) {
  TTaskPtr<TIdleTree> Tree{new TIdleTree()};
  ASSERT_NE(Slots.Create(TypeScanner, Tree->BaseInterface(), Owner.Wnd()), nullptr);
  EXPECT_EQ(ScannerForm()->Held(), nullptr);  // answers no IIPPorts
  Slots.Destroy(TypeScanner);
  ASSERT_NE(Slots.Create(TypeScanner, nullptr, Owner.Wnd()), nullptr);
  EXPECT_EQ(ScannerForm()->Held(), nullptr);
  // Two creates give two attaches: a form with no interface is attached as well.
  EXPECT_EQ(Counters.Attaches, 2);  // attached all the same, with no interface
}

TEST_F(FormSlotsTest, OptionsIgnoresTheModuleArgument) {
  ASSERT_NE(Slots.Create(TypeOptions, Scanner->BaseInterface(), Owner.Wnd()), nullptr);
  EXPECT_EQ(Counters.Attaches, 0);
}

TEST_F(FormSlotsTest, CloseWithOwnerHidesAndReportsOnce) {
  HWND Wnd = Slots.Create(TypeScanner, Scanner->BaseInterface(), Owner.Wnd());
  ASSERT_NE(Wnd, nullptr);
  PostMessageA(Wnd, WM_CLOSE, 0, 0);
  // The first pump waits for the close notice; the second runs the full 200 ms, since its
  // predicate is never true, so that a second notice would still arrive and be counted.
  ASSERT_TRUE(PumpUntil([&] { return !Owner.Messages().empty(); }));
  PumpUntil([] { return false; }, 200);
  ASSERT_EQ(Owner.Messages().size(), 1u);
  EXPECT_EQ(Owner.Messages()[0].WParam, reinterpret_cast<WPARAM>(Wnd));
  EXPECT_EQ(Owner.Messages()[0].LParam, WN_CLOSED);
  EXPECT_EQ(Counters.Closes, 1);
  EXPECT_FALSE(IsWindowVisible(Wnd));
  EXPECT_TRUE(IsWindow(Wnd));  // waits for the owner to destroy it
  EXPECT_NE(Slots.Form(TypeScanner), nullptr);

  // Destroy frees the hidden window and empties the slot; a repeated Destroy finds nothing and
  // counts nothing.
  Slots.Destroy(TypeScanner);
  EXPECT_FALSE(IsWindow(Wnd));
  EXPECT_EQ(Slots.Form(TypeScanner), nullptr);
  EXPECT_EQ(Counters.Destroyed, 1);
  Slots.Destroy(TypeScanner);  // a second time: nothing
  EXPECT_EQ(Counters.Destroyed, 1);
  EXPECT_EQ(TLumForm::LiveCount(), 0);
}

// With no owner, a close destroys the window and empties the slot straight away, and no notice
// goes anywhere.
TEST_F(FormSlotsTest, CloseWithoutOwnerFreesTheForm) {
  HWND Wnd = Slots.Create(TypeOptions, nullptr, nullptr);
  ASSERT_NE(Wnd, nullptr);
  SendMessageA(Wnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(Wnd));
  EXPECT_EQ(Slots.Form(TypeOptions), nullptr);
  EXPECT_EQ(Counters.Closes, 1);
  EXPECT_EQ(Counters.Destroyed, 1);
  Slots.Destroy(TypeOptions);
  EXPECT_EQ(Counters.Destroyed, 1);
  EXPECT_TRUE(Owner.Messages().empty());
}

// The big icon comes from the owner's module; SetOwnerWindow(nullptr) leaves none, so WM_GETICON
// gives 0.
TEST_F(FormSlotsTest, DroppingTheOwnerGivesBackTheClassIcon) {
  HWND Wnd = Slots.Create(TypeOptions, nullptr, Owner.Wnd());
  ASSERT_NE(Wnd, nullptr);
  EXPECT_NE(SendMessageA(Wnd, WM_GETICON, ICON_BIG, 0), 0);
  Slots.Form(TypeOptions)->SetOwnerWindow(nullptr);
  EXPECT_EQ(SendMessageA(Wnd, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_EQ(Slots.Form(TypeOptions)->OwnerWindow(), nullptr);
}

TEST_F(FormSlotsTest, ModuleWindowReappliesTheLanguageOnEveryNotice) {
  HWND Wnd = Slots.Create(TypeScanner, Scanner->BaseInterface(), Owner.Wnd());
  ASSERT_NE(Wnd, nullptr);
  // Read after Create, which may already have pushed; each notice then adds exactly one, so two
  // notices give Pushes + 2.
  const int Pushes = Counters.Pushes;
  SendMessageA(Wnd, WM_WINDOW_NOTIFY, reinterpret_cast<WPARAM>(Owner.Wnd()), WN_LANGUAGE);
  SendMessageA(Wnd, WM_WINDOW_NOTIFY, 0, 77);  // whatever wParam and lParam hold
  EXPECT_EQ(Counters.Pushes, Pushes + 2);
}

TEST_F(FormSlotsTest, ModuleNoticeShowsStateAndTheErrorOnce) {
  HWND Wnd = Slots.Create(TypeScanner, Scanner->BaseInterface(), Owner.Wnd());
  ASSERT_NE(Wnd, nullptr);
  // Set before both notices: the error 5 appears once in ErrorsShown, even though two notices
  // arrive.
  Scanner->LastError = 5;
  SendMessageA(Wnd, WM_MODULE_NOTIFY, 0, MN_RUN_STARTED);
  SendMessageA(Wnd, WM_MODULE_NOTIFY, 0, MN_RUN_ENDED);
  TTestScannerForm* Form = ScannerForm();
  EXPECT_EQ(Form->Notifications, (std::vector<LPARAM>{MN_RUN_STARTED, MN_RUN_ENDED}));
  EXPECT_EQ(Form->RunningShown, (std::vector<bool>{false, false}));
  EXPECT_EQ(Form->ErrorsShown, (std::vector<DWORD>{5}));
}

// The slot already holds a form, so Create gives back its window and builds no second form.
TEST_F(FormSlotsTest, SecondCreateGivesTheOpenWindow) {
  HWND Wnd = Slots.Create(TypeOptions, nullptr, Owner.Wnd());
  EXPECT_EQ(Slots.Create(TypeOptions, nullptr, Owner.Wnd()), Wnd);
  EXPECT_EQ(TLumForm::LiveCount(), 1);
}

// Loads the built library by its file name and resolves both exports through GetProcAddress.
TEST(LumUiLibExports, UnknownTypesGiveNoWindowAndDestroyAlwaysSucceeds) {
  HMODULE Lib = LoadLibraryA(UiLibraryFileName);
  ASSERT_NE(Lib, nullptr);
  auto Create = reinterpret_cast<TCreateLumidexWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(Lib, CreateLumidexWindowName)));
  auto Destroy = reinterpret_cast<TDestroyLumidexWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(Lib, DestroyLumidexWindowName)));
  ASSERT_TRUE(Create && Destroy);
  for (DWORD Type : {0u, 2u, 9u, 14u, 0xFFFFFFFFu}) {
    EXPECT_EQ(Create(Type, nullptr, nullptr), nullptr) << Type;
    EXPECT_EQ(Destroy(Type, nullptr), TRUE) << Type;
  }
  // wtNetTree is a known type, but no window of it is open: Destroy still answers TRUE.
  EXPECT_EQ(Destroy(wtNetTree, nullptr), TRUE);  // no such window open
  // The library carries its own MAINICON for windows without an owner.
  EXPECT_NE(LoadIconA(Lib, MainIconName), nullptr);
  FreeLibrary(Lib);
}

}  // namespace
