// The frame at another DPI: sizes scaled from the 96-DPI design, and a form that follows
// WM_DPICHANGED with its fonts, tool bar, box on the bar, status bar, bounds and icon,
// and comes back to exactly what it was.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

#include "DpiProbe.h"
#include "TestForms.h"
#include "support/TestSupport.h"
#include "uilib/controls/BevelPanel.h"
#include "uilib/frame/Dpi.h"
#include "uilib/controls/EditBox.h"
#include "uilib/controls/StatusBar.h"
#include "uilib/controls/ToolBar.h"
#include "uilib/controls/ToolBarBox.h"
#include "uilib/images/ToolBarImages.h"

namespace {

// Each case is Pixels*Dpi/96 rounded half away from zero: 27*120/96 = 33.75 gives 34, 1*144/96 =
// 1.5 gives 2, and -26*120/96 = -32.5 gives -33.
TEST(DpiScaling, DesignedPixelsAtADpi) {
  struct TCase {
    int Pixels, Dpi, Scaled;
  };
  const TCase Cases[] = {
      {27, 96, 27},   {27, 120, 34},  {26, 120, 33},  // 32.5: halves away from 0
      {27, 144, 41},  {26, 144, 39},  {20, 144, 30},  {11, 144, 17}, {1, 144, 2},
      {20, 192, 40},  {0, 144, 0},    {-27, 144, -41}, {-26, 120, -33}, {125, 120, 156},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(ScaleForDpi(Case.Pixels, Case.Dpi), Case.Scaled) << Case.Pixels << " at " << Case.Dpi;
}

// For example 41*96/144 = 27.33 gives 27. ASSERT stops at the first failing size, so a broken
// rounding reports one line and not thousands.
TEST(DpiScaling, RescaledSizesComeBackExactly) {
  EXPECT_EQ(RescaleForDpi(41, 144, 96), 27);
  EXPECT_EQ(RescaleForDpi(-41, 144, 96), -27);
  EXPECT_EQ(RescaleForDpi(33, 120, 144), 40);  // 39.6
  EXPECT_EQ(RescaleForDpi(50, 0, 144), 50);    // no old DPI: left alone
  EXPECT_EQ(RescaleForDpi(50, 144, 144), 50);
  // Up to a larger DPI and back: every size (a column the user dragged) is what it was.
  for (const int Dpi : {120, 144, 168, 192, 240})
    for (int Pixels = -300; Pixels <= 3000; ++Pixels)
      ASSERT_EQ(RescaleForDpi(RescaleForDpi(Pixels, DesignDpi, Dpi), Dpi, DesignDpi), Pixels) << Dpi;
}

// A form laid out like the module windows: a tool bar with buttons, a separator and a box
// in a separator's room, an edit box below it and a status bar.
class TDpiForm : public TTestOptionsForm {
 public:
  // Bar, Status, Edit, BoxPanel and BoxEdit are control ids. IdFirst and IdSecond are button
  // command ids; IdSeparator and IdBoxPlace are the separators Measure reads with TB_GETRECT.
  static constexpr int IdBar = 401, IdStatus = 402, IdEdit = 403, IdBoxPanel = 404, IdBoxEdit = 405;
  static constexpr int IdFirst = 501, IdSecond = 502, IdSeparator = 503, IdBoxPlace = 504;
  // Design width of the plain separator: 12 at 144 DPI, 10 at 120.
  static constexpr int SeparatorWidth = 8;

  // Runs before the members are destroyed, so the window and its children go while Bar, Status and
  // the edit boxes still exist.
  ~TDpiForm() override { DestroyHandle(); }

  TToolBar Bar;
  TBevelPanel BoxPanel;
  TEditBox BoxEdit;
  TEditBox Edit;
  TStatusBar Status;
  // Stays empty when a WM_DPICHANGED keeps the same DPI.
  std::vector<int> DpiChanges;  // the old DPI of each DpiChanged

 protected:
  // Every size passes through Scaled at the form's current DPI; at 96 Scaled(27) is 27.
  void FormCreate() override {
    ASSERT_TRUE(Bar.Create(Handle(), IdBar, Scaled(27), Scaled(26), Scaled(20), &CreateScannerBarImages));
    // For a BTNS_SEP entry the first field is the separator's width, so the last separator
    // reserves BarBoxPanelWidth of room that CreateToolBarBox fills with the panel.
    const TBBUTTON Buttons[] = {
        {0, IdFirst, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
        {Scaled(SeparatorWidth), IdSeparator, 0, BTNS_SEP, {}, 0, 0},
        {1, IdSecond, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
        {Scaled(BarBoxPanelWidth), IdBoxPlace, 0, BTNS_SEP, {}, 0, 0},
    };
    Bar.AddButtons(Buttons);
    ASSERT_TRUE(CreateToolBarBox(Bar, IdBoxPlace, BoxPanel, IdBoxPanel, BoxEdit, IdBoxEdit, WS_TABSTOP));
    ASSERT_TRUE(Edit.Create(Handle(), IdEdit, {0, 0, 0, 0}, WS_TABSTOP, WS_EX_CLIENTEDGE));
    // Part widths 100 and 60 and a last part that stretches; read back as right edges {100, 160,
    // -1} at 96 DPI and {150, 240, -1} at 144.
    ASSERT_TRUE(Status.Create(Handle(), IdStatus, {Scaled(100), Scaled(60), -1}));
  }
  void DpiChanged(int OldDpi) override { DpiChanges.push_back(OldDpi); }
  // Only WM_SIZE is taken here. The bar and status bar are sized first so that ClientBetweenBars
  // sees their new heights before the edit box is placed below the bar.
  bool HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override {
    if (Msg != WM_SIZE) return TTestOptionsForm::HandleMessage(Msg, WParam, LParam, Result);
    Bar.AutoSize();
    Status.Realign();
    const RECT Area = ClientBetweenBars(Handle(), Bar.Handle(), Status.Handle());
    SetWindowPos(Edit.Handle(), nullptr, Scaled(4), Area.top + Scaled(4), Scaled(200), Scaled(21),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // Answered here, so the base class does not handle WM_SIZE as well.
    Result = 0;
    return true;
  }
};

// What the form's controls show at one DPI.
struct TFormMetrics {
  // Font heights in this order; the test expects all four to be the same value.
  std::vector<LONG> Fonts;  // bar, box, edit, status bar
  SIZE Button{};
  SIZE Image{};
  int SeparatorRoom = 0;
  int BoxRoom = 0;
  RECT BoxPanel{};
  RECT BoxEdit{};
  std::vector<int> Parts;
  int SmallIcon = 0;
  // Compares field by field because SIZE and RECT have no ==; EXPECT_EQ against the starting
  // metrics uses it.
  bool operator==(const TFormMetrics& Other) const {
    auto Same = [](const RECT& A, const RECT& B) { return EqualRect(&A, &B) != FALSE; };
    return Fonts == Other.Fonts && Button.cx == Other.Button.cx && Button.cy == Other.Button.cy &&
           Image.cx == Other.Image.cx && Image.cy == Other.Image.cy && SeparatorRoom == Other.SeparatorRoom &&
           BoxRoom == Other.BoxRoom && Same(BoxPanel, Other.BoxPanel) && Same(BoxEdit, Other.BoxEdit) &&
           Parts == Other.Parts && SmallIcon == Other.SmallIcon;
  }
};

// Found by googletest in this namespace, so a failed comparison prints the fields and not raw
// bytes.
void PrintTo(const TFormMetrics& M, std::ostream* Out) {
  auto Rect = [Out](const RECT& R) { *Out << " (" << R.left << "," << R.top << ")-(" << R.right << "," << R.bottom << ")"; };
  *Out << "fonts";
  for (const LONG Font : M.Fonts) *Out << " " << Font;
  *Out << "; button " << M.Button.cx << "x" << M.Button.cy << ", image " << M.Image.cx << "x" << M.Image.cy
       << "; rooms " << M.SeparatorRoom << " " << M.BoxRoom << "; box";
  Rect(M.BoxPanel);
  Rect(M.BoxEdit);
  *Out << "; parts";
  for (const int Part : M.Parts) *Out << " " << Part;
  *Out << "; icon " << M.SmallIcon;
}

// Width of the icon's colour bitmap, or of its mask for an icon without one; 0 for a null icon.
// GetIconInfo hands back bitmaps the caller must delete.
int IconWidth(HICON Icon) {
  ICONINFO Info{};
  if (!Icon || !GetIconInfo(Icon, &Info)) return 0;
  BITMAP Bits{};
  GetObjectA(Info.hbmColor ? Info.hbmColor : Info.hbmMask, sizeof(Bits), &Bits);
  if (Info.hbmColor) DeleteObject(Info.hbmColor);
  if (Info.hbmMask) DeleteObject(Info.hbmMask);
  return Bits.bmWidth;
}

// For a separator this is the room it takes on the bar.
int ItemWidth(HWND Bar, int Id) {
  RECT Item{};
  SendMessageA(Bar, TB_GETRECT, static_cast<WPARAM>(Id), reinterpret_cast<LPARAM>(&Item));
  return RectWidth(Item);
}

TFormMetrics Measure(TDpiForm& Form) {
  TFormMetrics Out;
  const HWND Bar = Form.Bar.Handle();
  for (const HWND Control : {Bar, Form.BoxEdit.Handle(), Form.Edit.Handle(), Form.Status.Handle()})
    Out.Fonts.push_back(FontHeight(Control));
  Out.Button = ToolBarButtonSize(Bar);
  Out.Image = ToolBarImageSize(Bar);
  Out.SeparatorRoom = ItemWidth(Bar, TDpiForm::IdSeparator);
  Out.BoxRoom = ItemWidth(Bar, TDpiForm::IdBoxPlace);
  Out.BoxPanel = RectInParent(Form.BoxPanel.Handle());
  Out.BoxEdit = RectInParent(Form.BoxEdit.Handle());
  Out.Parts = StatusBarParts(Form.Status.Handle());
  // The caption's small icon: 16 pixels wide at 96 DPI, 24 at 144, 20 at 120.
  Out.SmallIcon = IconWidth(reinterpret_cast<HICON>(SendMessageA(Form.Handle(), WM_GETICON, ICON_SMALL, 0)));
  return Out;
}

class FormDpiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Owner first: the caption takes its icon once the window exists.
    Form.SetOwnerWindow(Owner.Wnd());
    ASSERT_NE(Form.Handle(), nullptr);
    // Every expected number in the tests is a scaling from a start at the design DPI.
    ASSERT_EQ(Form.Dpi(), DesignDpi) << "the test prefix runs at 96 DPI";
    Form.Show();
  }
  // Declared before Form, so Form is destroyed while its owner window still exists.
  TNotifySink Owner{WM_WINDOW_NOTIFY};
  TDpiForm Form;
};

TEST_F(FormDpiTest, EverythingFollowsTheNewDpiAndComesBackExactly) {
  const TFormMetrics AtStart = Measure(Form);
  struct TCase {
    int Dpi;
    LONG Font;
    SIZE Button;
    int Image, Separator, BoxRoom, BoxWidth, BoxHeight;
    std::vector<int> Parts;
    int SmallIcon;
  };
  // 144 is 1.5 times the design: font -11 gives -16.5, so -17, and button 27x26 gives 41x39. At
  // 120, 27*1.25 = 33.75 gives 34 and the box room 125 gives 156. The box is always as tall as a
  // button.
  const TCase Cases[] = {
      {96, -11, {27, 26}, 20, 8, 125, 125, 26, {100, 160, -1}, 16},
      {144, -17, {41, 39}, 30, 12, 188, 188, 39, {150, 240, -1}, 24},
      {120, -14, {34, 33}, 25, 10, 156, 156, 33, {125, 200, -1}, 20},  // halves round away from 0
  };
  // 96 -> 144 -> 96 -> 120 -> 96, each step from where the last one left.
  int Dpi = DesignDpi;
  // Indexes into Cases giving 144, 96, 120, 96; each step starts from the DPI the previous one
  // left, so sizes are also rescaled from a DPI other than the design.
  for (const int Index : {1, 0, 2, 0}) {
    const TCase& Case = Cases[Index];
    SCOPED_TRACE(Case.Dpi);
    const int OldDpi = Dpi;
    // The form must take exactly the rectangle the message suggested.
    const RECT Suggested = SendDpiChanged(Form.Handle(), Case.Dpi, OldDpi);
    Dpi = Case.Dpi;
    EXPECT_EQ(Form.Dpi(), Case.Dpi);
    ASSERT_FALSE(Form.DpiChanges.empty());
    EXPECT_EQ(Form.DpiChanges.back(), OldDpi);
    RECT Bounds{};
    GetWindowRect(Form.Handle(), &Bounds);
    EXPECT_TRUE(EqualRect(&Bounds, &Suggested));

    const TFormMetrics Now = Measure(Form);
    EXPECT_EQ(Now.Fonts, std::vector<LONG>(4, Case.Font));
    EXPECT_EQ(Now.Button.cx, Case.Button.cx);
    EXPECT_EQ(Now.Button.cy, Case.Button.cy);
    EXPECT_EQ(Now.Image.cx, Case.Image);
    EXPECT_EQ(Now.Image.cy, Case.Image);
    EXPECT_EQ(Now.SeparatorRoom, Case.Separator);
    EXPECT_EQ(Now.BoxRoom, Case.BoxRoom);
    EXPECT_EQ(RectWidth(Now.BoxPanel), Case.BoxWidth);
    EXPECT_EQ(RectHeight(Now.BoxPanel), Case.BoxHeight);
    EXPECT_EQ(Now.Parts, Case.Parts);
    EXPECT_EQ(Now.SmallIcon, Case.SmallIcon);

    // The box sits in its room on the bar, its edit inside its panel, and the text fits.
    RECT Room{};
    // The room of the box separator; the panel's left edge must be its left edge.
    SendMessageA(Form.Bar.Handle(), TB_GETRECT, TDpiForm::IdBoxPlace, reinterpret_cast<LPARAM>(&Room));
    RECT BarClient{};
    GetClientRect(Form.Bar.Handle(), &BarClient);
    EXPECT_EQ(Now.BoxPanel.left, Room.left);
    EXPECT_TRUE(RectInside(Now.BoxPanel, BarClient));
    RECT PanelClient{};
    GetClientRect(Form.BoxPanel.Handle(), &PanelClient);
    EXPECT_TRUE(RectInside(Now.BoxEdit, PanelClient));
    for (const HWND Box : {Form.BoxEdit.Handle(), Form.Edit.Handle()}) {
      RECT Client{};
      GetClientRect(Box, &Client);
      EXPECT_GE(RectHeight(Client), TextLineHeight(Box));
    }
    // Nothing under the bar or the status bar.
    const RECT Edit = RectInParent(Form.Edit.Handle());
    EXPECT_FALSE(RectsOverlap(Edit, RectInParent(Form.Bar.Handle())));
    EXPECT_FALSE(RectsOverlap(Edit, RectInParent(Form.Status.Handle())));

    // Back at 96, every measurement equals the start: a round trip loses no pixel.
    if (Case.Dpi == DesignDpi) {
      EXPECT_EQ(Now, AtStart);
    }
  }
  // Each entry is the DPI before the change, in the order the changes were sent.
  EXPECT_EQ(Form.DpiChanges, (std::vector<int>{96, 144, 96, 120}));
}

// At 144 DPI the 20-pixel images scale to 30. Stretched 20-pixel images would not match images
// freshly drawn at 30 pixels, nor would the disabled set.
TEST_F(FormDpiTest, ToolBarImagesAreDrawnForTheDpiNotStretched) {
  auto Shown = [&] {
    return ImageListPixels(reinterpret_cast<HIMAGELIST>(SendMessageA(Form.Bar.Handle(), TB_GETIMAGELIST, 0, 0)));
  };
  auto Fresh = [](int Size) {
    TImageList List;
    List.Reset(CreateScannerBarImages(Size, false));
    return ImageListPixels(List.Get());
  };
  const std::vector<uint32_t> At96 = Shown();
  ASSERT_FALSE(At96.empty());
  EXPECT_EQ(At96, Fresh(20));
  SendDpiChanged(Form.Handle(), 144, 96);
  const std::vector<uint32_t> At144 = Shown();
  ASSERT_FALSE(At144.empty());
  EXPECT_TRUE(At144 == Fresh(30)) << "the images at 144 DPI are not those drawn at 30 pixels";
  // The greyed set too.
  TImageList Disabled;
  Disabled.Reset(CreateScannerBarImages(30, true));
  EXPECT_TRUE(ImageListPixels(reinterpret_cast<HIMAGELIST>(
                  SendMessageA(Form.Bar.Handle(), TB_GETDISABLEDIMAGELIST, 0, 0))) == ImageListPixels(Disabled.Get()));
  // Back at 96 the images are again those drawn at 20 pixels.
  SendDpiChanged(Form.Handle(), 96, 144);
  EXPECT_TRUE(Shown() == At96);
}

// A suggestion keeping 96 DPI moves the window to the suggested rectangle, but calls no DpiChanged
// and changes no measurement.
TEST_F(FormDpiTest, ASuggestionOfTheSameDpiOnlyMovesTheWindow) {
  const TFormMetrics AtStart = Measure(Form);
  const RECT Suggested = SendDpiChanged(Form.Handle(), 96, 96);
  EXPECT_TRUE(Form.DpiChanges.empty());
  RECT Bounds{};
  GetWindowRect(Form.Handle(), &Bounds);
  EXPECT_TRUE(EqualRect(&Bounds, &Suggested));
  EXPECT_EQ(Measure(Form), AtStart);
}

}  // namespace
