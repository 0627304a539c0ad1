// The library's frame: the two exports, the instance slot per type, owner and icon,
// the common closing, and the notifications every form answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "TestForms.h"
#include "common/Handles.h"
#include "common/LmTask.h"
#include "support/TaskPtr.h"
#include "support/TestSupport.h"
#include "uilib/controls/BevelPanel.h"
#include "uilib/frame/ControlWrapper.h"
#include "uilib/frame/FormSlots.h"
#include "uilib/windows/scanner/HostIPPortsFm.h"
#include "uilib/LumUiLib.h"
#include "uilib/controls/StringGrid.h"

namespace {

// A port scanner object without a worker, and an object of another module kind.
class TIdleScanner : public TLumidexModule<IIPPorts> {
 public:
  TLumBool STDMETHODCALLTYPE LoadSettings() override { return 0; }
  int STDMETHODCALLTYPE GetPortNumStart() override { return 1; }
  int STDMETHODCALLTYPE GetPortNumEnd() override { return 1; }
  TScanHost* STDMETHODCALLTYPE GetHostList() override { return nullptr; }
  TLumBool STDMETHODCALLTYPE AddHost(const char*) override { return 0; }
  TLumBool STDMETHODCALLTYPE DeleteHost(const char*) override { return 0; }
  TLumBool STDMETHODCALLTYPE ClearResults() override { return 0; }
};
class TIdleTree : public TLumidexModule<INetTree> {
 public:
  TLumBool STDMETHODCALLTYPE LoadSettings() override { return 0; }
  TNetNode* STDMETHODCALLTYPE GetNodeList() override { return nullptr; }
  int STDMETHODCALLTYPE GetHostInfoMask() override { return 0; }
};

constexpr DWORD TypeOptions = 1;
constexpr DWORD TypeScanner = 13;

class FormSlotsTest : public ::testing::Test {
 protected:
  void SetUp() override { Counters = {}; }
  TFormSlots Slots{{
      {TypeOptions, "fmOptions", [] { return static_cast<TLumForm*>(new TTestOptionsForm()); }, false},
      {TypeScanner, "fmHostIPPorts", [] { return static_cast<TLumForm*>(new TTestScannerForm()); }, true},
      {10, "fmNetTree", nullptr, true},  // not built yet
  }};
  TNotifySink Owner{WM_WINDOW_NOTIFY};  // stands for the main window
  TTaskPtr<TIdleScanner> Scanner{new TIdleScanner()};
  TTestScannerForm* ScannerForm() { return static_cast<TTestScannerForm*>(Slots.Form(TypeScanner)); }
};

TEST_F(FormSlotsTest, UnknownAndUnbuiltTypesCreateNothing) {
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
  ASSERT_TRUE(PumpUntil([&] { return !Owner.Messages().empty(); }));
  PumpUntil([] { return false; }, 200);
  ASSERT_EQ(Owner.Messages().size(), 1u);
  EXPECT_EQ(Owner.Messages()[0].WParam, reinterpret_cast<WPARAM>(Wnd));
  EXPECT_EQ(Owner.Messages()[0].LParam, WN_CLOSED);
  EXPECT_EQ(Counters.Closes, 1);
  EXPECT_FALSE(IsWindowVisible(Wnd));
  EXPECT_TRUE(IsWindow(Wnd));  // waits for the owner to destroy it
  EXPECT_NE(Slots.Form(TypeScanner), nullptr);

  Slots.Destroy(TypeScanner);
  EXPECT_FALSE(IsWindow(Wnd));
  EXPECT_EQ(Slots.Form(TypeScanner), nullptr);
  EXPECT_EQ(Counters.Destroyed, 1);
  Slots.Destroy(TypeScanner);  // a second time: nothing
  EXPECT_EQ(Counters.Destroyed, 1);
  EXPECT_EQ(TLumForm::LiveCount(), 0);
}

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
  const int Pushes = Counters.Pushes;
  SendMessageA(Wnd, WM_WINDOW_NOTIFY, reinterpret_cast<WPARAM>(Owner.Wnd()), WN_LANGUAGE);
  SendMessageA(Wnd, WM_WINDOW_NOTIFY, 0, 77);  // whatever wParam and lParam hold
  EXPECT_EQ(Counters.Pushes, Pushes + 2);
}

TEST_F(FormSlotsTest, ModuleNoticeShowsStateAndTheErrorOnce) {
  HWND Wnd = Slots.Create(TypeScanner, Scanner->BaseInterface(), Owner.Wnd());
  ASSERT_NE(Wnd, nullptr);
  Scanner->LastError = 5;
  SendMessageA(Wnd, WM_MODULE_NOTIFY, 0, MN_RUN_STARTED);
  SendMessageA(Wnd, WM_MODULE_NOTIFY, 0, MN_RUN_ENDED);
  TTestScannerForm* Form = ScannerForm();
  EXPECT_EQ(Form->Notifications, (std::vector<LPARAM>{MN_RUN_STARTED, MN_RUN_ENDED}));
  EXPECT_EQ(Form->RunningShown, (std::vector<bool>{false, false}));
  EXPECT_EQ(Form->ErrorsShown, (std::vector<DWORD>{5}));
}

TEST_F(FormSlotsTest, SecondCreateGivesTheOpenWindow) {
  HWND Wnd = Slots.Create(TypeOptions, nullptr, Owner.Wnd());
  EXPECT_EQ(Slots.Create(TypeOptions, nullptr, Owner.Wnd()), Wnd);
  EXPECT_EQ(TLumForm::LiveCount(), 1);
}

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
  EXPECT_EQ(Destroy(wtNetTree, nullptr), TRUE);  // no such window open
  // The library carries its own MAINICON for windows without an owner.
  EXPECT_NE(LoadIconA(Lib, MainIconName), nullptr);
  FreeLibrary(Lib);
}

// Forms that cannot be made: one whose controls fail, one the system refuses.
class TFailingForm : public TTestOptionsForm {
 protected:
  void FormCreate() override { throw std::runtime_error("no controls"); }
};
class TRefusedForm : public TTestOptionsForm {
 protected:
  void CreateParams(DWORD& Style, DWORD& ExStyle, RECT& Bounds) override {
    TTestOptionsForm::CreateParams(Style, ExStyle, Bounds);
    Style |= WS_CHILD;  // a child without a parent
  }
};

TEST(FormCreation, AFormThatCannotBeMadeIsFreedOnceByItsSlot) {
  struct TCase {
    const char* Name;
    TFormFactory Factory;
  };
  const TCase Cases[] = {
      {"controls fail", [] { return static_cast<TLumForm*>(new TFailingForm()); }},
      {"window refused", [] { return static_cast<TLumForm*>(new TRefusedForm()); }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Counters = {};
    TFormSlots Slots({{TypeOptions, "fmOptions", Case.Factory, false}});
    EXPECT_EQ(Slots.Create(TypeOptions, nullptr, nullptr), nullptr);
    EXPECT_EQ(Slots.Form(TypeOptions), nullptr);
    EXPECT_EQ(Counters.Destroyed, 1);
    EXPECT_EQ(TLumForm::LiveCount(), 0);
    Slots.Destroy(TypeOptions);
    EXPECT_EQ(Counters.Destroyed, 1);
  }
  // The class is still good for a form that can be made.
  Counters = {};
  TFormSlots Slots({{TypeOptions, "fmOptions", [] { return static_cast<TLumForm*>(new TTestOptionsForm()); }, false}});
  EXPECT_NE(Slots.Create(TypeOptions, nullptr, nullptr), nullptr);
}

// A control's notifications as its wrapper receives them.
class TRecordingWrapper : public TControlWrapper {
 public:
  void Bind(HWND Control) { BindControl(Control); }
  bool Handles = true;
  std::vector<UINT> Seen;

 protected:
  bool Reflected(UINT Msg, WPARAM, LPARAM, LRESULT& Result) override {
    Seen.push_back(Msg);
    if (Msg == WM_CTLCOLOREDIT || Msg == WM_CTLCOLORSTATIC) {
      Result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_INFOBK));
    } else {
      Result = ReflectedResult;
    }
    return Handles;
  }

 public:
  static constexpr LRESULT ReflectedResult = 0x5A5A;
};

// A form with an owner-drawn button, a plain button, and an edit box inside a panel.
class TControlsForm : public TTestOptionsForm {
 public:
  static constexpr int IdDrawn = 301;
  static constexpr int IdPlain = 302;
  static constexpr int IdPanel = 303;
  static constexpr int IdEdit = 304;
  HWND Drawn = nullptr;
  HWND Plain = nullptr;
  HWND Edit = nullptr;
  TBevelPanel Panel;
  std::vector<UINT> FormSaw;  // control notifications that reached the form itself

  ~TControlsForm() override { DestroyHandle(); }

 protected:
  void FormCreate() override {
    auto Child = [this](HWND Parent, const char* Class, DWORD Style, int Id) {
      return CreateWindowExA(0, Class, "x", WS_CHILD | WS_VISIBLE | Style, 0, 0, 80, 24, Parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), GetModuleHandleA(nullptr), nullptr);
    };
    Drawn = Child(Handle(), "BUTTON", BS_OWNERDRAW, IdDrawn);
    Plain = Child(Handle(), "BUTTON", BS_PUSHBUTTON, IdPlain);
    Panel.Create(Handle(), IdPanel);
    Panel.SetBounds(0, 40, 100, 30);
    Edit = Child(Panel.Handle(), "EDIT", 0, IdEdit);
  }
  bool HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override {
    if (Msg == WM_COMMAND || Msg == WM_NOTIFY || Msg == WM_DRAWITEM) FormSaw.push_back(Msg);
    return TTestOptionsForm::HandleMessage(Msg, WParam, LParam, Result);
  }
};

TEST(ControlReflection, AControlsNotificationsGoToItsWrapper) {
  TControlsForm Form;
  ASSERT_NE(Form.Handle(), nullptr);
  Form.Show();
  auto Drawn = std::make_unique<TRecordingWrapper>();
  TRecordingWrapper Edit;
  Drawn->Bind(Form.Drawn);
  Edit.Bind(Form.Edit);

  auto Count = [](const std::vector<UINT>& Seen, UINT Msg) { return std::count(Seen.begin(), Seen.end(), Msg); };

  // A click and the button's drawing go to its wrapper, not to the form.
  SendMessageA(Form.Drawn, BM_CLICK, 0, 0);
  RedrawWindow(Form.Drawn, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(Count(Drawn->Seen, WM_COMMAND), 1);
  EXPECT_GE(Count(Drawn->Seen, WM_DRAWITEM), 1);
  // The wrapper's answer is the parent's answer.
  NMHDR Header{Form.Drawn, TControlsForm::IdDrawn, NM_CLICK};
  EXPECT_EQ(SendMessageA(Form.Handle(), WM_NOTIFY, Header.idFrom, reinterpret_cast<LPARAM>(&Header)),
            TRecordingWrapper::ReflectedResult);
  EXPECT_TRUE(Form.FormSaw.empty());

  // A control inside one of the library's panels: the panel reflects its colours.
  RedrawWindow(Form.Edit, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  ASSERT_FALSE(Edit.Seen.empty());
  EXPECT_TRUE(Edit.Seen.front() == WM_CTLCOLOREDIT || Edit.Seen.front() == WM_CTLCOLORSTATIC);
  const TWindowDC EditDC(Form.Edit);
  const LRESULT Colour = SendMessageA(Form.Panel.Handle(), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(EditDC.Get()),
                                      reinterpret_cast<LPARAM>(Form.Edit));
  EXPECT_EQ(Colour, reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_INFOBK)));

  // Unwrapped controls, declined notifications and forged senders reach the form.
  SendMessageA(Form.Plain, BM_CLICK, 0, 0);
  EXPECT_EQ(Form.FormSaw, (std::vector<UINT>{WM_COMMAND}));
  Drawn->Handles = false;
  SendMessageA(Form.Drawn, BM_CLICK, 0, 0);
  EXPECT_EQ(Count(Form.FormSaw, WM_COMMAND), 2);
  NMHDR Forged{Form.Edit, TControlsForm::IdEdit, NM_CLICK};  // not a child of the form itself
  SendMessageA(Form.Handle(), WM_NOTIFY, Forged.idFrom, reinterpret_cast<LPARAM>(&Forged));
  EXPECT_EQ(Form.FormSaw.back(), static_cast<UINT>(WM_NOTIFY));

  // A wrapper that is gone leaves its control to the form.
  Drawn.reset();
  SendMessageA(Form.Drawn, BM_CLICK, 0, 0);
  EXPECT_EQ(Count(Form.FormSaw, WM_COMMAND), 3);
}

// The lookup from a control to its wrapper is not fooled by controls that come and go:
// a new control with a gone one's id, a wrapper bound anew, a control whose class keeps
// its own object in GWLP_USERDATA, and a window that got a gone control's handle value.
TEST(ControlReflection, EachNotificationFindsTheWrapperOfTheControlAsItIsNow) {
  TControlsForm Form;
  ASSERT_NE(Form.Handle(), nullptr);
  Form.Show();
  auto Button = [&Form](int Id) {
    return CreateWindowExA(0, "BUTTON", "x", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 80, 24, Form.Handle(),
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), GetModuleHandleA(nullptr), nullptr);
  };
  auto Clicks = [](const std::vector<UINT>& Seen) { return std::count(Seen.begin(), Seen.end(), WM_COMMAND); };
  TRecordingWrapper First;
  TRecordingWrapper Second;
  First.Bind(Form.Plain);
  DestroyWindow(Form.Plain);  // its wrapper stays, bound to a handle that is gone

  // The same id on a new control: nobody's until bound, then only its own wrapper's.
  const HWND Again = Button(TControlsForm::IdPlain);
  ASSERT_NE(Again, nullptr);
  SendMessageA(Again, BM_CLICK, 0, 0);
  EXPECT_EQ(WrapperOf(Again), nullptr);
  EXPECT_EQ(Clicks(Form.FormSaw), 1);
  Second.Bind(Again);
  SendMessageA(Again, BM_CLICK, 0, 0);
  EXPECT_EQ(WrapperOf(Again), &Second);
  EXPECT_EQ(Clicks(Second.Seen), 1);
  EXPECT_EQ(Clicks(First.Seen), 0);

  // A control bound again goes to the wrapper bound last, which let go of its old one.
  First.Bind(Again);
  SendMessageA(Again, BM_CLICK, 0, 0);
  EXPECT_EQ(Clicks(First.Seen), 1);
  EXPECT_EQ(Clicks(Second.Seen), 1);
  Second.Bind(Form.Drawn);
  EXPECT_EQ(WrapperOf(Form.Drawn), &Second);
  EXPECT_EQ(WrapperOf(Again), &First);

  // A library panel keeps its own object in GWLP_USERDATA: bound all the same, and the
  // panel still reflects the colours of the box inside it.
  const LONG_PTR PanelData = GetWindowLongPtrA(Form.Panel.Handle(), GWLP_USERDATA);
  TRecordingWrapper OnPanel;
  OnPanel.Bind(Form.Panel.Handle());
  EXPECT_EQ(WrapperOf(Form.Panel.Handle()), &OnPanel);
  EXPECT_EQ(GetWindowLongPtrA(Form.Panel.Handle(), GWLP_USERDATA), PanelData);
  TRecordingWrapper Edit;
  Edit.Bind(Form.Edit);
  RedrawWindow(Form.Edit, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_FALSE(Edit.Seen.empty());

  // A window that got a gone control's handle value starts with nothing of ours on it:
  // a wrapper whose handle matches is not its wrapper.
  const HWND Reused = Button(TControlsForm::IdPlain + 100);
  TRecordingWrapper Stale;
  Stale.Bind(Reused);
  SetWindowLongPtrA(Reused, GWLP_USERDATA, 0);
  RemovePropA(Reused, "LumControlWrapper");
  EXPECT_EQ(WrapperOf(Reused), nullptr);
  SendMessageA(Reused, BM_CLICK, 0, 0);
  EXPECT_EQ(Clicks(Stale.Seen), 0);
}

// The library's own window classes: registered while a window needs them, gone with
// the last window, so that the library unloads and loads again with classes that work.
TEST(LumUiLibClasses, GoWithTheLastWindowAndWorkAfterTheLibraryIsLoadedAgain) {
  TTaskPtr<TIdleScanner> Scanner{new TIdleScanner()};
  TNotifySink Owner{WM_WINDOW_NOTIFY};
  for (int Load = 1; Load <= 2; ++Load) {
    SCOPED_TRACE(Load);
    HMODULE Lib = LoadLibraryA(UiLibraryFileName);
    ASSERT_NE(Lib, nullptr);
    auto Create = reinterpret_cast<TCreateLumidexWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(Lib, CreateLumidexWindowName)));
    auto Destroy = reinterpret_cast<TDestroyLumidexWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(Lib, DestroyLumidexWindowName)));
    ASSERT_TRUE(Create && Destroy);
    auto Registered = [Lib](const char* Name) {
      WNDCLASSEXA Class{};
      Class.cbSize = sizeof(Class);
      return GetClassInfoExA(Lib, Name, &Class) != FALSE;
    };
    EXPECT_FALSE(Registered(HostIPPortsClassName));

    // Destroyed by the owner, or closed without one: either way the classes go.
    for (const HWND OwnerWnd : {Owner.Wnd(), static_cast<HWND>(nullptr)}) {
      const HWND Form = Create(wtIPPorts, Scanner->BaseInterface(), OwnerWnd);
      ASSERT_NE(Form, nullptr);
      EXPECT_TRUE(Registered(HostIPPortsClassName));
      EXPECT_TRUE(Registered(StringGridClassName));
      // The grid answers: its class is this library's.
      const HWND Hosts = GetDlgItem(Form, IdHostsGrid);
      EXPECT_EQ(SendMessageA(Hosts, SGM_GETROWCOUNT, 0, 0), 2);
      char Header[64] = "";
      TSGCellText Query{1, 0, Header, sizeof(Header)};
      SendMessageA(Hosts, SGM_GETCELLTEXT, 0, reinterpret_cast<LPARAM>(&Query));
      EXPECT_STREQ(Header, "Progress");
      if (OwnerWnd) {
        Destroy(wtIPPorts, Form);
      } else {
        SendMessageA(Form, WM_CLOSE, 0, 0);
      }
      EXPECT_FALSE(IsWindow(Form));
      EXPECT_FALSE(Registered(HostIPPortsClassName));
      EXPECT_FALSE(Registered(StringGridClassName));
      EXPECT_FALSE(Registered(BevelPanelClassName));
    }
    FreeLibrary(Lib);
    EXPECT_EQ(GetModuleHandleA(UiLibraryFileName), nullptr);  // really unloaded
  }
}

}  // namespace
