// A small rasteriser for the images the library draws at run time: shapes on a 20 x 20
// design grid, 4 x 4 supersampled into straight-alpha BGRA of any size; and the 32-bit
// bitmaps such pixels go into.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "common/Handles.h"

struct TColor {
  float R, G, B, A;
};

TColor Rgb(uint32_t Hex, float A = 1.0f);

// True where a point of the design grid belongs to the shape.
using TInside = std::function<bool(float X, float Y)>;

// Premultiplied working pixels, composited front to back with "over".
class TCanvas {
 public:
  static constexpr float Design = 20.0f;  // the shapes are laid out on a 20 x 20 grid

  explicit TCanvas(int Size);

  // Paints the part of the design grid where Inside holds, the colour varying from
  // Top (at Y0) to Bottom (at Y1).
  void Fill(const TInside& Inside, const TColor& Top, const TColor& Bottom, float Y0, float Y1);
  void Fill(const TInside& Inside, const TColor& Color) { Fill(Inside, Color, Color, 0, 0); }

  // Straight-alpha BGRA, optionally greyed for the disabled look.
  void Export(uint32_t* Out, bool Disabled) const;

 private:
  int FSize;
  std::vector<TColor> FPixels;
};

// A top-down 32-bit DIB section and its pixels (BGRA, Width to a row), compatible with DC
// (nil: the screen); both nil when the system refused it.
struct TPixelBitmap {
  TGdiObject<HBITMAP> Bitmap;
  uint32_t* Pixels = nullptr;
};
TPixelBitmap CreatePixelBitmap(int Width, int Height, HDC DC = nullptr);

// Shapes on the design grid.
TInside RoundRect(float X0, float Y0, float X1, float Y1, float Radius);
TInside Circle(float Cx, float Cy, float Radius);
// A triangle given clockwise on screen, shrunk by Inset on every side.
TInside Triangle(float Ax, float Ay, float Bx, float By, float Cx, float Cy, float Inset);
// A plus or a cross of bars HalfWidth thick and HalfLength long around (Cx, Cy).
TInside Plus(float Cx, float Cy, float HalfLength, float HalfWidth);
TInside Cross(float Cx, float Cy, float HalfLength, float HalfWidth);
// A straight stroke from (X0, Y0) to (X1, Y1) with round ends.
TInside Segment(float X0, float Y0, float X1, float Y1, float HalfWidth);
// Where A holds and B does not.
TInside Minus(TInside A, TInside B);

// Glyphs more than one image set uses.
void DrawPlayGlyph(TCanvas& C);
void DrawStopGlyph(TCanvas& C);
// A small monitor in the upper left, the lower right left free for a badge.
void DrawMonitorGlyph(TCanvas& C);
// A round badge at the lower right with a plus (Add) or a cross.
void DrawBadgeGlyph(TCanvas& C, uint32_t Edge, uint32_t Light, uint32_t Dark, bool Add);
