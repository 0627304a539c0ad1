// Tool bar images: every image keeps its index, whatever image fails to be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <stdexcept>

#include "common/Handles.h"
#include "uilib/images/ImageCanvas.h"
#include "uilib/images/ToolBarImages.h"

namespace {

constexpr int Size = 16;
constexpr int Count = 4;
constexpr uint32_t Background = 0xFF00FF;  // shows through a blank image
// Each image one opaque colour, so that its pixels say which index it was made for.
constexpr uint32_t Colors[Count] = {0xFF0000, 0x00C000, 0x0000FF, 0xC0C000};

// The colour at the middle of image Index drawn over the background.
uint32_t MiddleOf(HIMAGELIST List, int Index) {
  const TPixelBitmap Target = CreatePixelBitmap(Size, Size);
  TMemoryDC DC(CreateCompatibleDC(nullptr));
  if (!Target.Pixels || !DC) return 0xFFFFFFFF;
  uint32_t* const Pixels = Target.Pixels;
  std::fill(Pixels, Pixels + Size * Size, Background);
  const HGDIOBJ Old = SelectObject(DC.Get(), Target.Bitmap.Get());
  ImageList_Draw(List, Index, DC.Get(), 0, 0, ILD_NORMAL);
  GdiFlush();
  const uint32_t Middle = Pixels[(Size / 2) * Size + Size / 2] & 0xFFFFFF;
  SelectObject(DC.Get(), Old);
  return Middle;
}

TEST(BarImages, AnImageThatFailsLeavesABlankAndTheOthersKeepTheirIndexes) {
  enum TFailure { Refuses, Throws };
  struct TCase {
    int Failing;  // -1: none
    TFailure How;
  };
  const TCase Cases[] = {{-1, Refuses}, {0, Refuses}, {1, Refuses}, {3, Refuses}, {2, Throws}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(testing::Message() << "failing " << Case.Failing << (Case.How == Throws ? " (throws)" : ""));
    const HIMAGELIST List = CreateBarImages(Size, Count, [&](int Index, uint32_t* Pixels, int PixelSize) {
      if (Index == Case.Failing) {
        if (Case.How == Throws) throw std::bad_alloc();
        return false;
      }
      std::fill(Pixels, Pixels + PixelSize * PixelSize, 0xFF000000 | Colors[Index]);
      return true;
    });
    ASSERT_NE(List, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(List), Count);
    for (int Index = 0; Index < Count; ++Index)
      EXPECT_EQ(MiddleOf(List, Index), Index == Case.Failing ? Background : Colors[Index]) << Index;
    ImageList_Destroy(List);
  }
}

TEST(BarImages, TheScannerBarHasItsFourImages) {
  for (const bool Disabled : {false, true}) {
    const HIMAGELIST List = CreateScannerBarImages(20, Disabled);
    ASSERT_NE(List, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(List), ScannerBarImageCount);
    ImageList_Destroy(List);
  }
}

}  // namespace
