// Images of the library's tool bars, drawn at run time (no artwork files).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <functional>

// Positions in the scanner bar's image list.
constexpr int imgScanStart = 0;  // the scan button while stopped
constexpr int imgScanStop = 1;   // the scan button while running
constexpr int imgHostAdd = 2;
constexpr int imgHostDelete = 3;
constexpr int ScannerBarImageCount = 4;

// The four images of the IP ports scanner's tool bar, Size x Size pixels with alpha;
// Disabled gives the greyed set. The caller destroys the list.
HIMAGELIST CreateScannerBarImages(int Size, bool Disabled);

// Paints image Index into Pixels: Size x Size straight-alpha BGRA, top-down, all clear
// at first. False (or an exception) when the image could not be made.
using TBarImagePainter = std::function<bool(int Index, uint32_t* Pixels, int Size)>;
// An image list of Count images painted by Paint. An image that fails is left blank in
// its place, so every image keeps its index; nil when not even that can be had.
HIMAGELIST CreateBarImages(int Size, int Count, const TBarImagePainter& Paint);

// Destroys an image list at the end of its owner's life.
class TImageList {
 public:
  TImageList() = default;
  ~TImageList() { Reset(); }
  TImageList(const TImageList&) = delete;
  TImageList& operator=(const TImageList&) = delete;
  HIMAGELIST Get() const { return FList; }
  HIMAGELIST Release() {
    const HIMAGELIST List = FList;
    FList = nullptr;
    return List;
  }
  void Reset(HIMAGELIST List = nullptr) {
    if (FList) ImageList_Destroy(FList);
    FList = List;
  }

 private:
  HIMAGELIST FList = nullptr;
};
