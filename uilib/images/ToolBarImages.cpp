// Tool bar images drawn at run time (ImageCanvas) into 32-bit pixels with straight
// alpha, which the image list blends itself.
#include "uilib/images/ToolBarImages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/Handles.h"
#include "uilib/images/ImageCanvas.h"

namespace {

void DrawImage(TCanvas& C, int Index) {
  switch (Index) {
    case imgScanStart: DrawPlayGlyph(C); break;
    case imgScanStop: DrawStopGlyph(C); break;
    case imgHostAdd:
      DrawMonitorGlyph(C);
      DrawBadgeGlyph(C, 0x1B6E27, 0x7CD86A, 0x2E9E3C, true);
      break;
    case imgHostDelete:
      DrawMonitorGlyph(C);
      DrawBadgeGlyph(C, 0x8E1B14, 0xF2796B, 0xC62A1E, false);
      break;
    default: break;
  }
}

// Adds one image made by Paint; false when nothing was added.
bool AddImage(HIMAGELIST List, HDC Screen, int Size, const std::function<bool(uint32_t*)>& Paint) {
  const TPixelBitmap Color = CreatePixelBitmap(Size, Size, Screen);
  if (!Color.Pixels) return false;
  uint32_t* const Pixels = Color.Pixels;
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
  return ImageList_Add(List, Color.Bitmap.Get(), Mask.Get()) >= 0;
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
