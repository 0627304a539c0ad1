// TMonitorParts: a monitor window's tool bar, boxes and status bar.
#include "uilib/frame/MonitorForm.h"

#include "uilib/controls/ToolBarBox.h"
#include "uilib/images/TreeImages.h"

namespace {

// The bar of the monitor windows, in pixels at 96 DPI.
constexpr int ButtonWidth = 27;
// These sizes are at 96 DPI and go through FForm.Scaled before use.
constexpr int ButtonHeight = 26;
constexpr int BarImageSize = 20;
constexpr int SeparatorWidth = 8;

// The bar's images: the network tree's set (start and stop of a run, closing a
// connection) serves every monitor window.
constexpr int imgStart = imgTreeScanStart;
constexpr int imgStop = imgTreeScanStop;
constexpr int imgClose = imgConnClose;

}  // namespace

bool TMonitorParts::CreateMonitorBar() {
  // The start/stop button goes to StartStopClick; every other button id goes to BarClick.
  tlbarInstr1.OnClick = [this](int Id) {
    if (Id == FLayout.StartStopId) {
      StartStopClick();
    } else {
      BarClick(Id);
    }
  };
  // If the bar cannot be made, no buttons or boxes are created and false is returned.
  if (!tlbarInstr1.Create(FForm.Handle(), FLayout.BarId, FForm.Scaled(ButtonWidth), FForm.Scaled(ButtonHeight),
                          FForm.Scaled(BarImageSize), &CreateNetTreeBarImages))
    return false;
  const TMonitorBox& Host = FLayout.Host;
  const TMonitorBox& Filter = FLayout.Filter;
  const int Separator = FForm.Scaled(SeparatorWidth);
  const int BoxRoom = FForm.Scaled(BarBoxPanelWidth);
  std::vector<TBBUTTON> Buttons;
  // For a separator, TBBUTTON's first field is its width, so this keeps a scaled room for the host
  // box ahead of start/stop; a PlaceId of 0 means the layout has no host box.
  if (Host.PlaceId) Buttons.push_back({BoxRoom, Host.PlaceId, 0, BTNS_SEP, {}, 0, 0});
  // The button starts with the stop image; ShowStartStop switches the image and its hint.
  Buttons.push_back({imgStop, FLayout.StartStopId, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0});
  Buttons.push_back({Separator, 0, 0, BTNS_SEP, {}, 0, 0});  // ToolButton3
  // The close button is added without TBSTATE_ENABLED, so it starts disabled.
  Buttons.push_back({imgClose, FLayout.CloseId, 0, BTNS_BUTTON, {}, 0, 0});
  if (Filter.PlaceId) {
    Buttons.push_back({Separator, 0, 0, BTNS_SEP, {}, 0, 0});
    Buttons.push_back({BoxRoom, Filter.PlaceId, 0, BTNS_SEP, {}, 0, 0});
  }
  // The buttons go in first because the boxes below are placed into the separator rooms found by
  // their PlaceId.
  tlbarInstr1.AddButtons(Buttons.data(), static_cast<UINT>(Buttons.size()));

  // The boxes sit in the rooms the bar keeps for them.
  if (Host.PlaceId)
    CreateToolBarBox(tlbarInstr1, Host.PlaceId, pnlHostName, Host.PanelId, edHostName, Host.EditId, Host.Style);
  if (Filter.PlaceId) {
    CreateToolBarBox(tlbarInstr1, Filter.PlaceId, pnlFilter, Filter.PanelId, edFilter, Filter.EditId, Filter.Style);
    edFilter.OnChange = [this] { FilterChanged(); };
    // Escape in the box empties it.
    edFilter.OnKeyDown = [this](WPARAM Key) { return Key == VK_ESCAPE && ClearFilter(); };
  }
  return true;
}

void TMonitorParts::CreateStatusBar() {
  sbarInfo.Create(FForm.Handle(), FLayout.StatusId, {FForm.Scaled(FLayout.FirstPanelWidth), -1});
}

void TMonitorParts::PushBoxTexts() {
  // The host hint is set only when the layout has a host box and the texts provide a hint.
  if (FLayout.Host.PlaceId && FTexts.HostHint) SetToolBarBoxHint(tlbarInstr1, pnlHostName, edHostName, *FTexts.HostHint);
  if (FLayout.Filter.PlaceId) {
    // The filter box takes its hint and its cue text from the library-wide list texts, not from
    // the monitor's own texts.
    SetToolBarBoxHint(tlbarInstr1, pnlFilter, edFilter, FListTexts.FilterHint);
    edFilter.SetCueText(FListTexts.FilterHint);
  }
}

void TMonitorParts::ShowStartStop(bool Running) {
  tlbarInstr1.SetButtonImage(FLayout.StartStopId, Running ? imgStop : imgStart);
  tlbarInstr1.SetHint(FLayout.StartStopId, Running ? *FTexts.Stop : *FTexts.Start);
}

void TMonitorParts::ShowCount(const std::string& Text) {
  // Nothing is shown when there is no Count text; for example, Count "Rows" and Text "12" show
  // "Rows: 12".
  if (FTexts.Count) ShowState(*FTexts.Count + ": " + Text);
}

std::string TMonitorParts::ErrorText(DWORD Code) const {
  // When there is no FailedSince text, an empty string is passed in its place.
  return FPollFailure.Text(FTexts.FailedSince ? *FTexts.FailedSince : std::string(), Code);
}

bool TMonitorParts::ClearFilter() {
  // False when there is no filter box or it is already empty, so the caller can let Escape go on.
  if (!FLayout.Filter.PlaceId || edFilter.Text().empty()) return false;
  edFilter.SetText("");
  return true;
}
