// Run-time image rasteriser and the glyphs shared by the library's image sets.
#include "uilib/images/ImageCanvas.h"

#include <algorithm>
#include <cmath>

namespace {

// Each pixel is tested at 4 x 4 = 16 points, so a shape's coverage of a pixel comes in steps of
// 1/16.
constexpr int Samples = 4;  // per axis and pixel

// Linear blend of all four channels: T 0 gives A, T 1 gives B, and T 0.5 their average.
TColor Mix(const TColor& A, const TColor& B, float T) {
  return {A.R + (B.R - A.R) * T, A.G + (B.G - A.G) * T, A.B + (B.B - A.B) * T, A.A + (B.A - A.A) * T};
}

}  // namespace

// Splits 0xRRGGBB into straight channels scaled to 0..1, so 0xFF8000 gives R 1, G 128/255 (about
// 0.502) and B 0; alpha is passed in.
TColor Rgb(uint32_t Hex, float A) {
  return {((Hex >> 16) & 0xFF) / 255.0f, ((Hex >> 8) & 0xFF) / 255.0f, (Hex & 0xFF) / 255.0f, A};
}

// Every pixel starts as transparent black, which in premultiplied form means nothing has been
// painted yet.
TCanvas::TCanvas(int Size) : FSize(Size), FPixels(static_cast<size_t>(Size * Size), TColor{0, 0, 0, 0}) {}

void TCanvas::Fill(const TInside& Inside, const TColor& Top, const TColor& Bottom, float Y0, float Y1) {
  // Converts pixel units to design units: at Size 40 Scale is 0.5, so pixel 10's first sample sits
  // at (10 + 0.125) * 0.5 = 5.0625 on the grid.
  const float Scale = Design / static_cast<float>(FSize);
  for (int Py = 0; Py < FSize; ++Py)
    for (int Px = 0; Px < FSize; ++Px) {
      int Hits = 0;
      for (int Sy = 0; Sy < Samples; ++Sy)
        for (int Sx = 0; Sx < Samples; ++Sx)
          if (Inside((static_cast<float>(Px) + (static_cast<float>(Sx) + 0.5f) / Samples) * Scale,
                     (static_cast<float>(Py) + (static_cast<float>(Sy) + 0.5f) / Samples) * Scale))
            ++Hits;
      // A pixel no sample hits is skipped, so whatever is already there stays unchanged.
      if (!Hits) continue;
      const float Y = (static_cast<float>(Py) + 0.5f) * Scale;
      // The gradient position comes from the pixel centre's grid Y, clamped to 0..1. When Y1 is
      // not above Y0, as with the one-colour overload's 0, 0, Top is used throughout. With Y0 4,
      // Y1 16 and Y 10, T is 0.5.
      const float T = Y1 > Y0 ? std::clamp((Y - Y0) / (Y1 - Y0), 0.0f, 1.0f) : 0.0f;
      const TColor C = Mix(Top, Bottom, T);
      // Coverage scales the colour's own alpha: 12 of 16 samples at opacity 1 gives A 0.75.
      const float A = C.A * static_cast<float>(Hits) / (Samples * Samples);
      TColor& D = FPixels[static_cast<size_t>(Py * FSize + Px)];
      // Source-over in premultiplied form: the straight colour times A, plus the stored pixel
      // times 1 - A. Each later Fill therefore lands on top of earlier ones.
      D = {C.R * A + D.R * (1 - A), C.G * A + D.G * (1 - A), C.B * A + D.B * (1 - A), A + D.A * (1 - A)};
    }
}

void TCanvas::Export(uint32_t* Out, bool Disabled) const {
  for (size_t i = 0; i < FPixels.size(); ++i) {
    const TColor& P = FPixels[i];
    float R = 0, G = 0, B = 0, A = P.A;
    // Dividing by alpha turns premultiplied channels back into straight ones; a fully transparent
    // pixel keeps black and no division happens.
    if (A > 0) {
      R = P.R / A;
      G = P.G / A;
      B = P.B / A;
    }
    if (Disabled) {
      // The luminance weights 0.30, 0.59 and 0.11 are squeezed into 0.45..0.80, so black turns
      // 0.45 grey and white 0.80; alpha drops to three quarters.
      const float Grey = 0.45f + 0.35f * (0.30f * R + 0.59f * G + 0.11f * B);
      R = G = B = Grey;
      A *= 0.75f;
    }
    auto Byte = [](float V) { return static_cast<uint32_t>(std::lround(std::clamp(V, 0.0f, 1.0f) * 255.0f)); };
    // Each channel is clamped, scaled to 0..255 and rounded, then packed alpha, red, green, blue
    // from the high byte down. On little-endian Windows this lies in memory as B, G, R, A.
    Out[i] = (Byte(A) << 24) | (Byte(R) << 16) | (Byte(G) << 8) | Byte(B);
  }
}

TInside RoundRect(float X0, float Y0, float X1, float Y1, float Radius) {
  return [=](float X, float Y) {
    if (X < X0 || X > X1 || Y < Y0 || Y > Y1) return false;
    // Clamping into the box shrunk by Radius leaves the point unchanged except near a corner.
    // There the distance to the clamp decides, which rounds only the corners; Radius 0 gives the
    // plain box.
    const float Cx = std::clamp(X, X0 + Radius, X1 - Radius);
    const float Cy = std::clamp(Y, Y0 + Radius, Y1 - Radius);
    return (X - Cx) * (X - Cx) + (Y - Cy) * (Y - Cy) <= Radius * Radius;
  };
}

TInside Circle(float Cx, float Cy, float Radius) {
  return [=](float X, float Y) { return (X - Cx) * (X - Cx) + (Y - Cy) * (Y - Cy) <= Radius * Radius; };
}

TInside Triangle(float Ax, float Ay, float Bx, float By, float Cx, float Cy, float Inset) {
  struct TEdge {
    float Nx, Ny, D;
  };
  auto Edge = [](float X0, float Y0, float X1, float Y1) {
    const float Dx = X1 - X0, Dy = Y1 - Y0;
    const float Len = std::sqrt(Dx * Dx + Dy * Dy);
    // With this normal, Nx*X + Ny*Y + D is the signed distance to the edge's line, positive
    // inside. A point counts only when all three distances reach Inset, so Inset 1.1 pulls each
    // side in by 1.1 units.
    const float Nx = -Dy / Len, Ny = Dx / Len;  // points inside for a clockwise triangle
    return TEdge{Nx, Ny, -(Nx * X0 + Ny * Y0)};
  };
  const TEdge E[3] = {Edge(Ax, Ay, Bx, By), Edge(Bx, By, Cx, Cy), Edge(Cx, Cy, Ax, Ay)};
  return [=](float X, float Y) {
    for (const TEdge& Ed : E)
      if (Ed.Nx * X + Ed.Ny * Y + Ed.D < Inset) return false;
    return true;
  };
}

TInside Plus(float Cx, float Cy, float HalfLength, float HalfWidth) {
  return [=](float X, float Y) {
    const float Dx = std::fabs(X - Cx), Dy = std::fabs(Y - Cy);
    return (Dx <= HalfWidth && Dy <= HalfLength) || (Dy <= HalfWidth && Dx <= HalfLength);
  };
}

TInside Cross(float Cx, float Cy, float HalfLength, float HalfWidth) {
  return [=](float X, float Y) {
    // U and V are the offsets rotated by 45 degrees (0.70710678 is 1/sqrt(2)), so the plus test
    // applied to them gives diagonal bars.
    const float U = (X - Cx + Y - Cy) * 0.70710678f, V = (X - Cx - (Y - Cy)) * 0.70710678f;
    const float Du = std::fabs(U), Dv = std::fabs(V);
    return (Du <= HalfWidth && Dv <= HalfLength) || (Dv <= HalfWidth && Du <= HalfLength);
  };
}

TInside Segment(float X0, float Y0, float X1, float Y1, float HalfWidth) {
  return [=](float X, float Y) {
    const float Dx = X1 - X0, Dy = Y1 - Y0;
    const float Len2 = Dx * Dx + Dy * Dy;
    // T projects the point onto the stroke and is clamped to its ends, which makes the caps round;
    // a zero-length stroke becomes a dot at its start.
    const float T = Len2 > 0 ? std::clamp(((X - X0) * Dx + (Y - Y0) * Dy) / Len2, 0.0f, 1.0f) : 0.0f;
    const float Ex = X - (X0 + T * Dx), Ey = Y - (Y0 + T * Dy);
    return Ex * Ex + Ey * Ey <= HalfWidth * HalfWidth;
  };
}

TInside Minus(TInside A, TInside B) {
  // The captures own both shapes, so the returned test stays valid after the arguments go.
  return [A = std::move(A), B = std::move(B)](float X, float Y) { return A(X, Y) && !B(X, Y); };
}

void DrawPlayGlyph(TCanvas& C) {
  C.Fill(Triangle(5.5f, 3.0f, 17.0f, 10.0f, 5.5f, 17.0f, 0.0f), Rgb(0x1B6E27));
  // The same triangle inset by 1.1 and shaded top to bottom covers the dark one, leaving a dark
  // rim.
  C.Fill(Triangle(5.5f, 3.0f, 17.0f, 10.0f, 5.5f, 17.0f, 1.1f), Rgb(0x8EE07A), Rgb(0x2E9E3C), 4.0f, 16.0f);
}

void DrawStopGlyph(TCanvas& C) {
  C.Fill(RoundRect(4.0f, 4.0f, 16.0f, 16.0f, 2.2f), Rgb(0x8E1B14));
  // The inner square sits 1.1 inside the dark one, leaving a rim of that width.
  C.Fill(RoundRect(5.1f, 5.1f, 14.9f, 14.9f, 1.3f), Rgb(0xF2796B), Rgb(0xC62A1E), 5.0f, 15.0f);
}

void DrawMonitorGlyph(TCanvas& C) {
  C.Fill(RoundRect(5.5f, 13.5f, 11.5f, 16.0f, 0.8f), Rgb(0x55606B));  // foot
  C.Fill(RoundRect(7.5f, 12.0f, 9.5f, 14.0f, 0.0f), Rgb(0x55606B));   // neck
  C.Fill(RoundRect(1.0f, 2.0f, 16.0f, 12.8f, 1.2f), Rgb(0x4A5560));   // case
  C.Fill(RoundRect(2.3f, 3.3f, 14.7f, 11.5f, 0.3f), Rgb(0x9FD3FF), Rgb(0x2F7FD0), 3.3f, 11.5f);
}

void DrawBadgeGlyph(TCanvas& C, uint32_t Edge, uint32_t Light, uint32_t Dark, bool Add) {
  constexpr float Cx = 14.5f, Cy = 14.5f;
  C.Fill(Circle(Cx, Cy, 5.3f), Rgb(0xFFFFFF));  // keeps the badge apart from what is under it
  C.Fill(Circle(Cx, Cy, 4.6f), Rgb(Edge));
  C.Fill(Circle(Cx, Cy, 3.7f), Rgb(Light), Rgb(Dark), 10.5f, 18.5f);
  // Drawn last, so the white plus or cross lies over the badge's gradient.
  C.Fill(Add ? Plus(Cx, Cy, 2.6f, 0.75f) : Cross(Cx, Cy, 2.7f, 0.75f), Rgb(0xFFFFFF));
}

TPixelBitmap CreatePixelBitmap(int Width, int Height, HDC DC) {
  BITMAPINFO Info{};
  Info.bmiHeader.biSize = sizeof(Info.bmiHeader);
  Info.bmiHeader.biWidth = Width;
  Info.bmiHeader.biHeight = -Height;  // top-down
  Info.bmiHeader.biPlanes = 1;
  Info.bmiHeader.biBitCount = 32;
  Info.bmiHeader.biCompression = BI_RGB;
  void* Bits = nullptr;
  TPixelBitmap Out;
  Out.Bitmap.Reset(CreateDIBSection(DC, &Info, DIB_RGB_COLORS, &Bits, nullptr, 0));
  // A handle without a pixel pointer is released, so callers see the bitmap and its pixels either
  // both present or both nil.
  if (Out.Bitmap && Bits) Out.Pixels = static_cast<uint32_t*>(Bits);
  else Out.Bitmap.Reset();
  return Out;
}
