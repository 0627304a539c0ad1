// Network tree images drawn at run time on the shared canvas.
#include "uilib/images/TreeImages.h"

#include <cstdint>
#include <utility>

#include "uilib/images/ImageCanvas.h"
#include "uilib/images/ToolBarImages.h"

namespace {

TInside Ellipse(float Cx, float Cy, float Rx, float Ry) {
  return [=](float X, float Y) {
    // Dividing by the radii maps the ellipse onto the unit circle: with Rx 3.9 and Ry 7.7, the
    // point (13.9, 10) gives U 1 and V 0, exactly on the edge.
    const float U = (X - Cx) / Rx, V = (Y - Cy) / Ry;
    return U * U + V * V <= 1.0f;
  };
}

// A folder in Top..Bottom; Light/Dark tint its front.
void DrawFolder(TCanvas& C, float Top, float Bottom, uint32_t Edge, uint32_t Light, uint32_t Dark) {
  // The parts are painted back to front: tab, back, dark inside, then the front panel. The front
  // starts 4 units below Top, so a strip of the dark back stays visible above it.
  C.Fill(RoundRect(1.5f, Top, 8.5f, Top + 3.0f, 1.0f), Rgb(Edge));                         // tab
  C.Fill(RoundRect(1.5f, Top + 1.5f, 18.5f, Bottom, 1.2f), Rgb(Edge));                     // back
  C.Fill(RoundRect(2.3f, Top + 2.3f, 17.7f, Bottom - 0.8f, 0.8f), Rgb(Dark));
  C.Fill(RoundRect(1.5f, Top + 4.0f, 18.5f, Bottom, 1.2f), Rgb(Edge));                     // front
  C.Fill(RoundRect(2.3f, Top + 4.8f, 17.7f, Bottom - 0.8f, 0.8f), Rgb(Light), Rgb(Dark), Top + 4.8f, Bottom);
}

// The network cable under a shared resource.
void DrawCable(TCanvas& C) {
  // A short stem down from y 15 meets a round-ended bar at y 18.3. Both are drawn after the shape
  // above them, so they cover its lower edge.
  C.Fill(RoundRect(9.0f, 15.0f, 11.0f, 18.0f, 0.0f), Rgb(0x2A4D7A));
  C.Fill(Segment(3.0f, 18.3f, 17.0f, 18.3f, 0.9f), Rgb(0x2A4D7A));
}

// A monitor in the box X0..X1, Y0..Y1 (screen and stand).
void DrawScreen(TCanvas& C, float X0, float Y0, float X1, float Y1) {
  const float W = X1 - X0, H = Y1 - Y0;
  // Every part is a fraction of the box: the case takes the top 74% of the height. For the box
  // 1.5, 2, 18.5, 18 this gives W 17, H 16, CaseBottom 13.84 and Mid 10.
  const float CaseBottom = Y0 + H * 0.74f;
  const float Mid = X0 + W / 2;
  C.Fill(RoundRect(Mid - W * 0.22f, Y1 - H * 0.13f, Mid + W * 0.22f, Y1, H * 0.05f), Rgb(0x55606B));  // foot
  // The neck starts 0.5 above the case's bottom and is drawn before the case, so the case hides
  // the overlap and no gap shows.
  C.Fill(RoundRect(Mid - W * 0.07f, CaseBottom - 0.5f, Mid + W * 0.07f, Y1 - H * 0.1f, 0.0f), Rgb(0x55606B));
  C.Fill(RoundRect(X0, Y0, X1, CaseBottom, W * 0.08f), Rgb(0x3E4852));                     // case
  // The glass sits 9% of the width inside the case on every side: 1.53 units for a width of 17.
  const float Inset = W * 0.09f;
  C.Fill(RoundRect(X0 + Inset, Y0 + Inset, X1 - Inset, CaseBottom - Inset, 0.3f), Rgb(0xA8DAFF), Rgb(0x2F7FD0),
         Y0 + Inset, CaseBottom - Inset);
}

void DrawGlobe(TCanvas& C, uint32_t Edge, uint32_t Light, uint32_t Dark) {
  // The edge disc is 0.9 larger than the body drawn over it, which leaves the rim.
  C.Fill(Circle(10.0f, 10.0f, 8.6f), Rgb(Edge));
  C.Fill(Circle(10.0f, 10.0f, 7.7f), Rgb(Light), Rgb(Dark), 2.5f, 17.5f);
  const TColor Line = Rgb(0xFFFFFF, 0.85f);
  const auto Inner = Circle(10.0f, 10.0f, 7.7f);
  // The meridian is the ring between an outer and an inner ellipse: 0.9 wide at the sides and 0.7
  // at the poles.
  C.Fill(Minus(Ellipse(10.0f, 10.0f, 3.9f, 7.7f), Ellipse(10.0f, 10.0f, 3.0f, 7.0f)), Line);  // meridian
  // The grid lines are clipped to the body's circle so they never cross the rim; each is a band
  // 0.9 wide around its line.
  C.Fill([Inner](float X, float Y) { return Inner(X, Y) && (Y > 9.55f && Y < 10.45f); }, Line);   // equator
  C.Fill([Inner](float X, float Y) { return Inner(X, Y) && (X > 9.55f && X < 10.45f); }, Line);   // axis
  // Two parallels, around y 6 and y 14, symmetric about the equator at 10.
  C.Fill([Inner](float X, float Y) { return Inner(X, Y) && ((Y > 5.6f && Y < 6.4f) || (Y > 13.6f && Y < 14.4f)); },
         Line);
}

void DrawNode(TCanvas& C, int Index) {
  // The default branch also catches indexes without a case, so every index gets at least the
  // generic image.
  switch (Index) {
    case imgNodeDomain:
      // A shield holding a monitor: the domain guards its hosts.
      C.Fill(RoundRect(2.5f, 1.5f, 17.5f, 11.0f, 1.5f), Rgb(0x1F3F78));
      // The shield's point is a triangle overlapping the rectangle's bottom, so the two read as
      // one outline.
      C.Fill(Triangle(2.5f, 10.0f, 17.5f, 10.0f, 10.0f, 19.0f, 0.0f), Rgb(0x1F3F78));
      C.Fill(RoundRect(3.5f, 2.5f, 16.5f, 11.0f, 1.0f), Rgb(0x6FA8E8), Rgb(0x2E63B5), 2.5f, 17.0f);
      C.Fill(Triangle(3.5f, 10.5f, 16.5f, 10.5f, 10.0f, 17.6f, 0.0f), Rgb(0x2E63B5));
      DrawScreen(C, 5.5f, 4.0f, 14.5f, 13.0f);
      break;
    case imgNodeServer: DrawScreen(C, 1.5f, 2.0f, 18.5f, 18.0f); break;
    case imgNodeShare:
      DrawFolder(C, 2.0f, 14.5f, 0xA8741A, 0xFFE08A, 0xF0B93A);
      DrawCable(C);
      break;
    case imgNodeFile:
      // The triangle cuts the top right corner off the page for the folded corner. The inner page
      // cuts a slightly larger corner, so the dark outline also runs along the fold.
      C.Fill(Minus(RoundRect(3.5f, 1.5f, 16.5f, 18.5f, 1.0f), Triangle(11.5f, 1.0f, 17.0f, 1.0f, 17.0f, 6.5f, 0.0f)),
             Rgb(0x5A6570));
      C.Fill(Minus(RoundRect(4.4f, 2.4f, 15.6f, 17.6f, 0.5f), Triangle(11.0f, 1.0f, 17.0f, 1.0f, 17.0f, 7.0f, 0.0f)),
             Rgb(0xFFFFFF), Rgb(0xE4E9EE), 2.0f, 18.0f);
      // The fold itself is a lighter triangle filled into the cut corner.
      C.Fill(Triangle(11.5f, 1.8f, 15.9f, 6.2f, 11.5f, 6.2f, 0.0f), Rgb(0xB9C3CC));
      for (const float Y : {8.5f, 11.0f, 13.5f}) C.Fill(RoundRect(6.0f, Y, 14.0f, Y + 1.0f, 0.3f), Rgb(0x9AA6B2));
      break;
    case imgNodeGroup:
      DrawScreen(C, 7.0f, 1.0f, 19.0f, 12.5f);
      // The second screen, drawn later, overlaps the first from the lower left.
      DrawScreen(C, 1.0f, 7.0f, 13.0f, 18.5f);
      break;
    case imgNodeNetwork: DrawGlobe(C, 0x184A85, 0x7FC4FF, 0x1F67C0); break;
    // The root uses the same globe as a network, only in other colours.
    case imgNodeRoot: DrawGlobe(C, 0x1E6B2C, 0x9BE58C, 0x2E9E3C); break;
    case imgNodeShareAdmin:
      DrawFolder(C, 2.0f, 14.5f, 0xA8741A, 0xFFE08A, 0xF0B93A);
      DrawCable(C);
      // A white disc sets the red dot apart from the folder beneath it.
      C.Fill(Circle(15.0f, 5.0f, 3.6f), Rgb(0xFFFFFF));
      C.Fill(Circle(15.0f, 5.0f, 2.9f), Rgb(0xF2796B), Rgb(0xC62A1E), 2.0f, 8.0f);
      break;
    case imgNodeDirectory: DrawFolder(C, 2.5f, 17.5f, 0xA8741A, 0xFFE08A, 0xF0B93A); break;
    case imgNodeTree: {
      const TColor Link = Rgb(0x4A5560);
      // The links are drawn first so the nodes drawn afterwards cover their ends.
      C.Fill(Segment(10.0f, 4.5f, 4.5f, 15.0f, 0.9f), Link);
      C.Fill(Segment(10.0f, 4.5f, 15.5f, 15.0f, 0.9f), Link);
      for (const auto& P : {std::pair{10.0f, 4.5f}, std::pair{4.5f, 15.0f}, std::pair{15.5f, 15.0f}}) {
        C.Fill(Circle(P.first, P.second, 3.4f), Rgb(0x96600A));
        // The gradient spans each disc's own height, from 2.6 above its centre to 2.6 below it.
        C.Fill(Circle(P.first, P.second, 2.6f), Rgb(0xFFD75E), Rgb(0xF0A81C), P.second - 2.6f, P.second + 2.6f);
      }
      break;
    }
    case imgNodeNdsContainer:
      C.Fill(RoundRect(2.5f, 6.0f, 17.5f, 18.0f, 1.0f), Rgb(0x7A5524));
      C.Fill(RoundRect(3.3f, 6.8f, 16.7f, 17.2f, 0.6f), Rgb(0xE1B673), Rgb(0xB9873F), 7.0f, 17.0f);
      // The lid is wider than the box and overlaps its top edge.
      C.Fill(RoundRect(1.5f, 3.0f, 18.5f, 7.5f, 1.0f), Rgb(0x7A5524));
      C.Fill(RoundRect(2.3f, 3.8f, 17.7f, 6.7f, 0.6f), Rgb(0xF0CB8A));
      C.Fill(RoundRect(8.0f, 9.0f, 12.0f, 10.5f, 0.5f), Rgb(0x7A5524));
      break;
    case imgNodeShareUnknown:
      DrawFolder(C, 2.0f, 14.5f, 0x5E666E, 0xE2E6EA, 0xAAB3BC);
      DrawCable(C);
      break;
    case imgNodePrintShare:
      C.Fill(RoundRect(5.0f, 1.5f, 15.0f, 7.5f, 0.5f), Rgb(0x5A6570));
      C.Fill(RoundRect(5.8f, 2.3f, 14.2f, 7.5f, 0.3f), Rgb(0xFFFFFF));
      C.Fill(RoundRect(1.5f, 6.0f, 18.5f, 13.0f, 1.5f), Rgb(0x3E4852));
      C.Fill(RoundRect(2.3f, 6.8f, 17.7f, 12.2f, 1.0f), Rgb(0xC9D1D9), Rgb(0x8B97A3), 7.0f, 12.0f);
      C.Fill(Circle(15.3f, 8.6f, 0.9f), Rgb(0x2E9E3C));
      C.Fill(RoundRect(5.0f, 10.5f, 15.0f, 14.5f, 0.4f), Rgb(0x5A6570));
      C.Fill(RoundRect(5.8f, 10.5f, 14.2f, 13.8f, 0.2f), Rgb(0xFFFFFF));
      DrawCable(C);
      break;
    case imgNodeIpcShare:
      // A pipe with traffic both ways.
      C.Fill(RoundRect(1.5f, 4.0f, 18.5f, 13.0f, 2.5f), Rgb(0x0E5F66));
      C.Fill(RoundRect(2.3f, 4.8f, 17.7f, 12.2f, 2.0f), Rgb(0x7FE0E6), Rgb(0x1A9AA3), 5.0f, 12.0f);
      // Each arrow is a head triangle plus a shaft: the first points left on the upper track and
      // the second points right on the lower one.
      C.Fill(Triangle(4.0f, 7.0f, 8.0f, 5.6f, 8.0f, 8.4f, 0.0f), Rgb(0xFFFFFF));
      C.Fill(RoundRect(7.5f, 6.5f, 11.0f, 7.5f, 0.0f), Rgb(0xFFFFFF));
      C.Fill(Triangle(16.0f, 10.0f, 12.0f, 11.4f, 12.0f, 8.6f, 0.0f), Rgb(0xFFFFFF));
      C.Fill(RoundRect(9.0f, 9.5f, 12.5f, 10.5f, 0.0f), Rgb(0xFFFFFF));
      DrawCable(C);
      break;
    case imgNodeGeneric:
    default:
      // A rounded square with a lighter inset face and a dark centre dot.
      C.Fill(RoundRect(3.0f, 3.0f, 17.0f, 17.0f, 2.5f), Rgb(0x5A6570));
      C.Fill(RoundRect(3.9f, 3.9f, 16.1f, 16.1f, 1.8f), Rgb(0xE4E9EE), Rgb(0xA9B4BF), 4.0f, 16.0f);
      C.Fill(Circle(10.0f, 10.0f, 2.2f), Rgb(0x5A6570));
      break;
  }
}

// Two plug halves pulled apart, with the closing badge.
void DrawConnClose(TCanvas& C) {
  const TColor Body = Rgb(0x4A5560);
  C.Fill(Segment(0.8f, 9.0f, 5.0f, 9.0f, 1.0f), Body);
  C.Fill(RoundRect(4.0f, 5.5f, 9.0f, 12.5f, 1.2f), Body);
  C.Fill(RoundRect(4.8f, 6.3f, 8.2f, 11.7f, 0.8f), Rgb(0xC9D1D9), Rgb(0x8B97A3), 6.0f, 12.0f);
  C.Fill(RoundRect(9.0f, 6.9f, 11.3f, 7.9f, 0.2f), Rgb(0xB08A2E));
  C.Fill(RoundRect(9.0f, 10.1f, 11.3f, 11.1f, 0.2f), Rgb(0xB08A2E));
  C.Fill(RoundRect(12.8f, 5.5f, 17.0f, 12.5f, 1.2f), Body);
  C.Fill(Segment(16.0f, 9.0f, 19.2f, 9.0f, 1.0f), Body);
  DrawBadgeGlyph(C, 0x8E1B14, 0xF2796B, 0xC62A1E, false);
}

}  // namespace

void DrawNetTreeNode(TCanvas& C, int Index) {
  // Gives callers that paint on their own canvas the same node images as the list.
  DrawNode(C, Index);
}

HIMAGELIST CreateNetTreeImages(int Size) {
  // The painter always reports success, so any blank entry can only come from a bitmap
  // CreateBarImages could not make; tree images have no disabled set.
  return CreateBarImages(Size, NetTreeImageCount, [](int Index, uint32_t* Pixels, int PixelSize) {
    TCanvas Canvas(PixelSize);
    DrawNode(Canvas, Index);
    Canvas.Export(Pixels, false);
    return true;
  });
}

HIMAGELIST CreateNetTreeBarImages(int Size, bool Disabled) {
  return CreateBarImages(Size, NetTreeBarImageCount, [Disabled](int Index, uint32_t* Pixels, int PixelSize) {
    TCanvas Canvas(PixelSize);
    // Indexes without a case stay fully transparent but still take their place in the list.
    switch (Index) {
      case imgTreeScanStart: DrawPlayGlyph(Canvas); break;
      case imgTreeScanStop: DrawStopGlyph(Canvas); break;
      case imgConnClose: DrawConnClose(Canvas); break;
      default: break;
    }
    Canvas.Export(Pixels, Disabled);
    return true;
  });
}
