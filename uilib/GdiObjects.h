// Owners for GDI objects and device-context state used by the library's drawing.
#pragma once

#include <windows.h>

// Deletes the GDI object it holds (a pen, brush, font or bitmap not selected anywhere).
template <class T>
class TGdiObject {
 public:
  TGdiObject() = default;
  explicit TGdiObject(T Object) : FObject(Object) {}
  ~TGdiObject() { Reset(); }
  TGdiObject(const TGdiObject&) = delete;
  TGdiObject& operator=(const TGdiObject&) = delete;
  TGdiObject(TGdiObject&& Other) noexcept : FObject(Other.Release()) {}
  TGdiObject& operator=(TGdiObject&& Other) noexcept {
    if (this != &Other) Reset(Other.Release());
    return *this;
  }

  T Get() const { return FObject; }
  explicit operator bool() const { return FObject != nullptr; }
  T Release() {
    T Object = FObject;
    FObject = nullptr;
    return Object;
  }
  void Reset(T Object = nullptr) {
    if (FObject) DeleteObject(FObject);
    FObject = Object;
  }

 private:
  T FObject = nullptr;
};

// BeginPaint/EndPaint for a WM_PAINT handler; Client() is the whole client area.
class TPaintDC {
 public:
  explicit TPaintDC(HWND Wnd) : FWnd(Wnd), FDC(BeginPaint(Wnd, &FPs)) { GetClientRect(Wnd, &FClient); }
  ~TPaintDC() { EndPaint(FWnd, &FPs); }
  TPaintDC(const TPaintDC&) = delete;
  TPaintDC& operator=(const TPaintDC&) = delete;
  HDC DC() const { return FDC; }
  const RECT& Client() const { return FClient; }

 private:
  HWND FWnd;
  PAINTSTRUCT FPs{};
  HDC FDC;
  RECT FClient{};
};

// Selects an object into a DC for the scope and puts the previous one back.
class TSelectObject {
 public:
  TSelectObject(HDC DC, HGDIOBJ Object) : FDC(DC), FOld(Object ? SelectObject(DC, Object) : nullptr) {}
  ~TSelectObject() {
    if (FOld) SelectObject(FDC, FOld);
  }
  TSelectObject(const TSelectObject&) = delete;
  TSelectObject& operator=(const TSelectObject&) = delete;

 private:
  HDC FDC;
  HGDIOBJ FOld;
};

// Saves a DC's whole state for the scope (for code that may change anything in it).
class TSaveDC {
 public:
  explicit TSaveDC(HDC DC) : FDC(DC), FSaved(SaveDC(DC)) {}
  ~TSaveDC() {
    if (FSaved) RestoreDC(FDC, FSaved);
  }
  TSaveDC(const TSaveDC&) = delete;
  TSaveDC& operator=(const TSaveDC&) = delete;

 private:
  HDC FDC;
  int FSaved;
};

// An off-screen copy of a window area: draw into DC(), then Flush() to the target.
// Falls back to drawing on the target itself when no memory DC can be had.
class TBufferDC {
 public:
  TBufferDC(HDC Target, const RECT& Area)
      : FTarget(Target), FArea(Area), FMemory(CreateCompatibleDC(Target)),
        FBitmap(FMemory ? CreateCompatibleBitmap(Target, Area.right - Area.left, Area.bottom - Area.top) : nullptr) {
    if (FMemory && FBitmap) {
      FOldBitmap = SelectObject(FMemory, FBitmap.Get());
      SetWindowOrgEx(FMemory, Area.left, Area.top, nullptr);
    }
  }
  ~TBufferDC() {
    if (FOldBitmap) SelectObject(FMemory, FOldBitmap);
    if (FMemory) DeleteDC(FMemory);
  }
  TBufferDC(const TBufferDC&) = delete;
  TBufferDC& operator=(const TBufferDC&) = delete;

  HDC DC() const { return FOldBitmap ? FMemory : FTarget; }
  void Flush() {
    if (FOldBitmap)
      BitBlt(FTarget, FArea.left, FArea.top, FArea.right - FArea.left, FArea.bottom - FArea.top, FMemory, FArea.left,
             FArea.top, SRCCOPY);
  }

 private:
  HDC FTarget;
  RECT FArea;
  HDC FMemory;
  TGdiObject<HBITMAP> FBitmap;
  HGDIOBJ FOldBitmap = nullptr;
};
