// Tool bar images drawn at run time: shapes rasterised with 4 x 4 supersampling into
// 32-bit pixels with straight alpha, which the image list blends itself.
#include "uilib/ToolBarImages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/Handles.h"

namespace {

constexpr int Samples = 4;      // per axis and pixel
constexpr float Design = 20.0f;  // the shapes are laid out on a 20 x 20 grid

struct TColor {
  float R, G, B, A;
};

TColor Rgb(uint32_t Hex, float A = 1.0f) {
  return {((Hex >> 16) & 0xFF) / 255.0f, ((Hex >> 8) & 0xFF) / 255.0f, (Hex & 0xFF) / 255.0f, A};
}

TColor Mix(const TColor& A, const TColor& B, float T) {
  return {A.R + (B.R - A.R) * T, A.G + (B.G - A.G) * T, A.B + (B.B - A.B) * T, A.A + (B.A - A.A) * T};
}

using TInside = std::function<bool(float X, float Y)>;

// Premultiplied working pixels, composited front to back with "over".
class TCanvas {
 public:
  explicit TCanvas(int Size) : FSize(Size), FPixels(static_cast<size_t>(Size * Size), TColor{0, 0, 0, 0}) {}

  // Paints the part of the design grid where Inside holds, the colour varying from
  // Top (at Y0) to Bottom (at Y1).
  void Fill(const TInside& Inside, const TColor& Top, const TColor& Bottom, float Y0, float Y1) {
    const float Scale = Design / static_cast<float>(FSize);
    for (int Py = 0; Py < FSize; ++Py)
      for (int Px = 0; Px < FSize; ++Px) {
        int Hits = 0;
        for (int Sy = 0; Sy < Samples; ++Sy)
          for (int Sx = 0; Sx < Samples; ++Sx)
            if (Inside((static_cast<float>(Px) + (static_cast<float>(Sx) + 0.5f) / Samples) * Scale,
                       (static_cast<float>(Py) + (static_cast<float>(Sy) + 0.5f) / Samples) * Scale))
              ++Hits;
        if (!Hits) continue;
        const float Y = (static_cast<float>(Py) + 0.5f) * Scale;
        const float T = Y1 > Y0 ? std::clamp((Y - Y0) / (Y1 - Y0), 0.0f, 1.0f) : 0.0f;
        const TColor C = Mix(Top, Bottom, T);
        const float A = C.A * static_cast<float>(Hits) / (Samples * Samples);
        TColor& D = FPixels[static_cast<size_t>(Py * FSize + Px)];
        D = {C.R * A + D.R * (1 - A), C.G * A + D.G * (1 - A), C.B * A + D.B * (1 - A), A + D.A * (1 - A)};
      }
  }
  void Fill(const TInside& Inside, const TColor& Color) { Fill(Inside, Color, Color, 0, 0); }

  // Straight-alpha BGRA, optionally greyed for the disabled look.
  void Export(uint32_t* Out, bool Disabled) const {
    for (size_t i = 0; i < FPixels.size(); ++i) {
      const TColor& P = FPixels[i];
      float R = 0, G = 0, B = 0, A = P.A;
      if (A > 0) {
        R = P.R / A;
        G = P.G / A;
        B = P.B / A;
      }
      if (Disabled) {
        const float Grey = 0.45f + 0.35f * (0.30f * R + 0.59f * G + 0.11f * B);
        R = G = B = Grey;
        A *= 0.75f;
      }
      auto Byte = [](float V) { return static_cast<uint32_t>(std::lround(std::clamp(V, 0.0f, 1.0f) * 255.0f)); };
      Out[i] = (Byte(A) << 24) | (Byte(R) << 16) | (Byte(G) << 8) | Byte(B);
    }
  }

 private:
  int FSize;
  std::vector<TColor> FPixels;
};

// Shapes on the design grid.
TInside RoundRect(float X0, float Y0, float X1, float Y1, float Radius) {
  return [=](float X, float Y) {
    if (X < X0 || X > X1 || Y < Y0 || Y > Y1) return false;
    const float Cx = std::clamp(X, X0 + Radius, X1 - Radius);
    const float Cy = std::clamp(Y, Y0 + Radius, Y1 - Radius);
    return (X - Cx) * (X - Cx) + (Y - Cy) * (Y - Cy) <= Radius * Radius;
  };
}

TInside Circle(float Cx, float Cy, float Radius) {
  return [=](float X, float Y) { return (X - Cx) * (X - Cx) + (Y - Cy) * (Y - Cy) <= Radius * Radius; };
}

// A triangle given clockwise on screen, shrunk by Inset on every side.
TInside Triangle(float Ax, float Ay, float Bx, float By, float Cx, float Cy, float Inset) {
  struct TEdge {
    float Nx, Ny, D;
  };
  auto Edge = [](float X0, float Y0, float X1, float Y1) {
    const float Dx = X1 - X0, Dy = Y1 - Y0;
    const float Len = std::sqrt(Dx * Dx + Dy * Dy);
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

// A plus or a cross of bars HalfWidth thick and HalfLength long around (Cx, Cy).
TInside Plus(float Cx, float Cy, float HalfLength, float HalfWidth) {
  return [=](float X, float Y) {
    const float Dx = std::fabs(X - Cx), Dy = std::fabs(Y - Cy);
    return (Dx <= HalfWidth && Dy <= HalfLength) || (Dy <= HalfWidth && Dx <= HalfLength);
  };
}

TInside Cross(float Cx, float Cy, float HalfLength, float HalfWidth) {
  return [=](float X, float Y) {
    const float U = (X - Cx + Y - Cy) * 0.70710678f, V = (X - Cx - (Y - Cy)) * 0.70710678f;
    const float Du = std::fabs(U), Dv = std::fabs(V);
    return (Du <= HalfWidth && Dv <= HalfLength) || (Dv <= HalfWidth && Du <= HalfLength);
  };
}

void DrawPlay(TCanvas& C) {
  C.Fill(Triangle(5.5f, 3.0f, 17.0f, 10.0f, 5.5f, 17.0f, 0.0f), Rgb(0x1B6E27));
  C.Fill(Triangle(5.5f, 3.0f, 17.0f, 10.0f, 5.5f, 17.0f, 1.1f), Rgb(0x8EE07A), Rgb(0x2E9E3C), 4.0f, 16.0f);
}

void DrawStop(TCanvas& C) {
  C.Fill(RoundRect(4.0f, 4.0f, 16.0f, 16.0f, 2.2f), Rgb(0x8E1B14));
  C.Fill(RoundRect(5.1f, 5.1f, 14.9f, 14.9f, 1.3f), Rgb(0xF2796B), Rgb(0xC62A1E), 5.0f, 15.0f);
}

// A small monitor, the badge's place left free at the lower right.
void DrawMonitor(TCanvas& C) {
  C.Fill(RoundRect(5.5f, 13.5f, 11.5f, 16.0f, 0.8f), Rgb(0x55606B));  // foot
  C.Fill(RoundRect(7.5f, 12.0f, 9.5f, 14.0f, 0.0f), Rgb(0x55606B));   // neck
  C.Fill(RoundRect(1.0f, 2.0f, 16.0f, 12.8f, 1.2f), Rgb(0x4A5560));   // case
  C.Fill(RoundRect(2.3f, 3.3f, 14.7f, 11.5f, 0.3f), Rgb(0x9FD3FF), Rgb(0x2F7FD0), 3.3f, 11.5f);
}

void DrawBadge(TCanvas& C, uint32_t Edge, uint32_t Light, uint32_t Dark, bool Add) {
  constexpr float Cx = 14.5f, Cy = 14.5f;
  C.Fill(Circle(Cx, Cy, 5.3f), Rgb(0xFFFFFF));  // keeps the badge apart from the monitor
  C.Fill(Circle(Cx, Cy, 4.6f), Rgb(Edge));
  C.Fill(Circle(Cx, Cy, 3.7f), Rgb(Light), Rgb(Dark), 10.5f, 18.5f);
  C.Fill(Add ? Plus(Cx, Cy, 2.6f, 0.75f) : Cross(Cx, Cy, 2.7f, 0.75f), Rgb(0xFFFFFF));
}

void DrawImage(TCanvas& C, int Index) {
  switch (Index) {
    case imgScanStart: DrawPlay(C); break;
    case imgScanStop: DrawStop(C); break;
    case imgHostAdd:
      DrawMonitor(C);
      DrawBadge(C, 0x1B6E27, 0x7CD86A, 0x2E9E3C, true);
      break;
    case imgHostDelete:
      DrawMonitor(C);
      DrawBadge(C, 0x8E1B14, 0xF2796B, 0xC62A1E, false);
      break;
    default: break;
  }
}

// Adds one image made by Paint; false when nothing was added.
bool AddImage(HIMAGELIST List, HDC Screen, int Size, const std::function<bool(uint32_t*)>& Paint) {
  BITMAPINFO Info{};
  Info.bmiHeader.biSize = sizeof(Info.bmiHeader);
  Info.bmiHeader.biWidth = Size;
  Info.bmiHeader.biHeight = -Size;  // top-down
  Info.bmiHeader.biPlanes = 1;
  Info.bmiHeader.biBitCount = 32;
  Info.bmiHeader.biCompression = BI_RGB;
  void* Bits = nullptr;
  TGdiObject<HBITMAP> Color(CreateDIBSection(Screen, &Info, DIB_RGB_COLORS, &Bits, nullptr, 0));
  if (!Color || !Bits) return false;
  auto* Pixels = static_cast<uint32_t*>(Bits);
  std::fill(Pixels, Pixels + static_cast<size_t>(Size) * static_cast<size_t>(Size), 0u);
  try {
    if (!Paint(Pixels)) return false;
  } catch (...) {
    return false;
  }
  // The mask serves lists that ignore alpha: set bits are transparent.
  const int Stride = ((Size + 15) / 16) * 2;
  std::vector<uint8_t> MaskBits(static_cast<size_t>(Stride * Size), 0);
  for (int Y = 0; Y < Size; ++Y)
    for (int X = 0; X < Size; ++X)
      if ((Pixels[Y * Size + X] >> 24) < 128) MaskBits[static_cast<size_t>(Y * Stride + X / 8)] |= 0x80 >> (X % 8);
  TGdiObject<HBITMAP> Mask(CreateBitmap(Size, Size, 1, 1, MaskBits.data()));
  if (!Mask) return false;
  GdiFlush();
  return ImageList_Add(List, Color.Get(), Mask.Get()) >= 0;
}

}  // namespace

HIMAGELIST CreateBarImages(int Size, int Count, const TBarImagePainter& Paint) {
  const HIMAGELIST List = ImageList_Create(Size, Size, ILC_COLOR32 | ILC_MASK, Count, 0);
  if (!List) return nullptr;
  const TWindowDC Screen(nullptr);
  for (int Index = 0; Index < Count; ++Index) {
    if (AddImage(List, Screen.Get(), Size, [&](uint32_t* Pixels) { return Paint(Index, Pixels, Size); })) continue;
    // A blank in its place keeps the later images where the buttons look for them.
    if (AddImage(List, Screen.Get(), Size, [](uint32_t*) { return true; }) &&
        ImageList_GetImageCount(List) == Index + 1)
      continue;
    // No images at all rather than the wrong ones.
    ImageList_Destroy(List);
    return nullptr;
  }
  return List;
}

HIMAGELIST CreateScannerBarImages(int Size, bool Disabled) {
  return CreateBarImages(Size, ScannerBarImageCount, [Disabled](int Index, uint32_t* Pixels, int PixelSize) {
    TCanvas Canvas(PixelSize);
    DrawImage(Canvas, Index);
    Canvas.Export(Pixels, Disabled);
    return true;
  });
}
