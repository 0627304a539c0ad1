// Connected users images drawn at run time on the shared canvas.
#include "uilib/windows/sessions/SessionImages.h"

#include <cstdint>

#include "uilib/images/ImageCanvas.h"
#include "uilib/windows/sessions/SessionRows.h"
#include "uilib/images/ToolBarImages.h"
#include "uilib/images/TreeImages.h"

namespace {

// Head and shoulders.
void DrawUser(TCanvas& C) {
  // The shoulders are a rounded rectangle, and Body cuts it off below y 18.5 so its lower edge is
  // flat.
  const auto Shoulders = RoundRect(3.0f, 11.0f, 17.0f, 22.0f, 5.5f);
  const auto Body = [Shoulders](float X, float Y) { return Shoulders(X, Y) && Y <= 18.5f; };
  C.Fill(Body, Rgb(0x1F3F78));
  const auto Inner = RoundRect(3.9f, 11.9f, 16.1f, 22.0f, 4.7f);
  // A slightly smaller shape, cut at y 17.6, is filled with two colours across y 12 to 17.6. The
  // first fill stays visible around it as a rim.
  C.Fill([Inner](float X, float Y) { return Inner(X, Y) && Y <= 17.6f; }, Rgb(0x6FA8E8), Rgb(0x2E63B5), 12.0f,
         17.6f);
  // The head is two circles. The outer one, radius 4.6, shows as a ring around the inner one,
  // radius 3.8.
  C.Fill(Circle(10.0f, 6.2f, 4.6f), Rgb(0x8A5A2B));
  C.Fill(Circle(10.0f, 6.2f, 3.8f), Rgb(0xFFE0BD), Rgb(0xE9B98A), 2.4f, 10.0f);
}

// A kind not listed leaves the canvas empty.
void DrawKind(TCanvas& C, int Kind) {
  switch (Kind) {
    case nkUser: DrawUser(C); break;
    case nkSessions: DrawNetTreeNode(C, imgNodeGroup); break;
    case nkSession: DrawNetTreeNode(C, imgNodeServer); break;
    case nkFiles: DrawNetTreeNode(C, imgNodeDirectory); break;
    case nkFile: DrawNetTreeNode(C, imgNodeFile); break;
    default: break;
  }
}

}  // namespace

HIMAGELIST CreateSessionTreeImages(int Size) {
  // Builds one image per node kind, in kind order, so an image's index is its node kind.
  return CreateBarImages(Size, NodeKindCount, [](int Index, uint32_t* Pixels, int PixelSize) {
    TCanvas Canvas(PixelSize);
    DrawKind(Canvas, Index);
    Canvas.Export(Pixels, false);
    return true;
  });
}
