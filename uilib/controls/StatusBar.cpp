// TStatusBar: a system status bar as a control wrapper.
#include "uilib/controls/StatusBar.h"

#include <commctrl.h>

#include "uilib/frame/CustomControl.h"
#include "uilib/frame/Dpi.h"

namespace {

// Text returns a reference to this for an out-of-range panel, so the reference always stays valid.
const std::string NoText;

}  // namespace

bool TStatusBar::Create(HWND Parent, int Id, const std::vector<int>& Widths) {
  const HINSTANCE Instance = ControlModule();
  const HWND Bar = CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0, Parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), Instance, nullptr);
  if (!Bar) return false;
  BindControl(Bar);
  FWidths = Widths;
  SetParts();
  // Each panel starts as empty, as the new bar shows it; FWanted copies FShown, so nothing is
  // pending.
  FShown.assign(Widths.size(), std::string());
  FWanted = FShown;
  return true;
}

void TStatusBar::SetParts() {
  // The bar takes the right edge of each panel.
  std::vector<int> Rights;
  int Right = 0;
  for (const int Width : FWidths) {
    // Widths 100, 50, -1 give right edges 100, 150, -1; a right edge of -1 makes that part reach
    // the bar's end.
    Right = Width < 0 ? -1 : Right + Width;
    Rights.push_back(Right);
  }
  SendMessageA(Handle(), SB_SETPARTS, Rights.size(), reinterpret_cast<LPARAM>(Rights.data()));
}

void TStatusBar::DpiChanged(int OldDpi, int NewDpi) {
  if (!Handle()) return;
  for (int& Width : FWidths)
    if (Width > 0) Width = RescaleForDpi(Width, OldDpi, NewDpi);
  SetParts();
  Realign();  // its height follows the new font
}

void TStatusBar::Realign() {
  // A WM_SIZE, even with zero sizes, makes the bar place itself along its parent's bottom edge
  // again.
  if (Handle()) SendMessageA(Handle(), WM_SIZE, 0, 0);
}

void TStatusBar::SetText(int Panel, const std::string& Text) {
  if (Panel < 0 || static_cast<size_t>(Panel) >= FWanted.size()) return;
  FWanted[static_cast<size_t>(Panel)] = Text;
  if (FUpdateCount == 0) Flush(static_cast<size_t>(Panel));
}

void TStatusBar::EndUpdate() {
  // Only the outermost EndUpdate flushes; a call with no BeginUpdate open does nothing.
  if (FUpdateCount > 0 && --FUpdateCount == 0)
    for (size_t Panel = 0; Panel < FWanted.size(); ++Panel) Flush(Panel);
}

void TStatusBar::Flush(size_t Panel) {
  if (!Handle() || FShown[Panel] == FWanted[Panel]) return;
  // FShown changes only when the bar takes the text, so a failed send is tried again at the next
  // flush.
  if (SendMessageA(Handle(), SB_SETTEXTA, Panel, reinterpret_cast<LPARAM>(FWanted[Panel].c_str())))
    FShown[Panel] = FWanted[Panel];
}

const std::string& TStatusBar::Text(int Panel) const {
  return Panel >= 0 && static_cast<size_t>(Panel) < FShown.size() ? FShown[static_cast<size_t>(Panel)] : NoText;
}
