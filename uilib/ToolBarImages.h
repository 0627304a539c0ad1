// Images of the library's tool bars, drawn at run time (no artwork files).
#pragma once

#include <windows.h>
#include <commctrl.h>

// Positions in the scanner bar's image list.
constexpr int imgScanStart = 0;  // the scan button while stopped
constexpr int imgScanStop = 1;   // the scan button while running
constexpr int imgHostAdd = 2;
constexpr int imgHostDelete = 3;
constexpr int ScannerBarImageCount = 4;

// The four images of the IP ports scanner's tool bar, Size x Size pixels with alpha;
// Disabled gives the greyed set. The caller destroys the list.
HIMAGELIST CreateScannerBarImages(int Size, bool Disabled);

// Destroys an image list at the end of its owner's life.
class TImageList {
 public:
  TImageList() = default;
  ~TImageList() { Reset(); }
  TImageList(const TImageList&) = delete;
  TImageList& operator=(const TImageList&) = delete;
  HIMAGELIST Get() const { return FList; }
  void Reset(HIMAGELIST List = nullptr) {
    if (FList) ImageList_Destroy(FList);
    FList = List;
  }

 private:
  HIMAGELIST FList = nullptr;
};
