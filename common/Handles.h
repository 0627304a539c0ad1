// Owners of the system's handles and GDI objects: each releases what it holds exactly
// once, on every path, so no failure can leak a handle or leave a lock taken.
#pragma once

#include <windows.h>

#include <utility>

// One owner per kind of handle: Traits says what "none" is and how it is let go.
template <class Traits>
class TOwned {
 public:
  using T = typename Traits::Type;

  TOwned() = default;
  explicit TOwned(T Value) : FValue(Value) {}
  ~TOwned() { Reset(); }
  TOwned(const TOwned&) = delete;
  TOwned& operator=(const TOwned&) = delete;
  TOwned(TOwned&& Other) noexcept : FValue(Other.Release()) {}
  TOwned& operator=(TOwned&& Other) noexcept {
    if (this != &Other) Reset(Other.Release());
    return *this;
  }

  T Get() const { return FValue; }
  bool Valid() const { return FValue != Traits::None(); }
  explicit operator bool() const { return Valid(); }
  // For functions that hand back a new handle through a pointer; the old one is let go.
  T* Out() {
    Reset();
    return &FValue;
  }
  T Release() { return std::exchange(FValue, Traits::None()); }
  // Lets go of the held handle; false when the system refused (the handle is gone anyway).
  bool Reset(T Value = Traits::None()) {
    bool Ok = true;
    if (Valid()) Ok = Traits::Free(FValue);
    FValue = Value;
    return Ok;
  }

 private:
  T FValue = Traits::None();
};

namespace HandleTraits {
// Events, threads, mutexes, processes: nil is none.
struct Kernel {
  using Type = HANDLE;
  static HANDLE None() { return nullptr; }
  static bool Free(HANDLE H) { return CloseHandle(H) != FALSE; }
};
// CreateFile's handles: INVALID_HANDLE_VALUE is none.
struct File {
  using Type = HANDLE;
  static HANDLE None() { return INVALID_HANDLE_VALUE; }
  static bool Free(HANDLE H) { return CloseHandle(H) != FALSE; }
};
struct Find {
  using Type = HANDLE;
  static HANDLE None() { return INVALID_HANDLE_VALUE; }
  static bool Free(HANDLE H) { return FindClose(H) != FALSE; }
};
struct RegKey {
  using Type = HKEY;
  static HKEY None() { return nullptr; }
  static bool Free(HKEY K) { return RegCloseKey(K) == ERROR_SUCCESS; }
};
struct Module {
  using Type = HMODULE;
  static HMODULE None() { return nullptr; }
  static bool Free(HMODULE M) { return FreeLibrary(M) != FALSE; }
};
struct Menu {
  using Type = HMENU;
  static HMENU None() { return nullptr; }
  static bool Free(HMENU M) { return DestroyMenu(M) != FALSE; }
};
template <class G>
struct Gdi {
  using Type = G;
  static G None() { return nullptr; }
  static bool Free(G Object) { return DeleteObject(Object) != FALSE; }
};
struct MemoryDC {
  using Type = HDC;
  static HDC None() { return nullptr; }
  static bool Free(HDC DC) { return DeleteDC(DC) != FALSE; }
};
}  // namespace HandleTraits

using THandle = TOwned<HandleTraits::Kernel>;  // event, thread, mutex, process
using TFileHandle = TOwned<HandleTraits::File>;
using TFindHandle = TOwned<HandleTraits::Find>;
using TRegKey = TOwned<HandleTraits::RegKey>;
using TModuleHandle = TOwned<HandleTraits::Module>;
using TMenuHandle = TOwned<HandleTraits::Menu>;
using TMemoryDC = TOwned<HandleTraits::MemoryDC>;
// A pen, brush, font, bitmap or region not selected anywhere.
template <class G>
using TGdiObject = TOwned<HandleTraits::Gdi<G>>;

// Holds a critical section for the scope.
class TCritSecGuard {
 public:
  explicit TCritSecGuard(CRITICAL_SECTION& Section) : FSection(Section) { EnterCriticalSection(&FSection); }
  ~TCritSecGuard() { LeaveCriticalSection(&FSection); }
  TCritSecGuard(const TCritSecGuard&) = delete;
  TCritSecGuard& operator=(const TCritSecGuard&) = delete;

 private:
  CRITICAL_SECTION& FSection;
};

// A window's (or with nil the screen's) DC from GetDC, given back with ReleaseDC.
class TWindowDC {
 public:
  explicit TWindowDC(HWND Wnd) : FWnd(Wnd), FDC(GetDC(Wnd)) {}
  ~TWindowDC() {
    if (FDC) ReleaseDC(FWnd, FDC);
  }
  TWindowDC(const TWindowDC&) = delete;
  TWindowDC& operator=(const TWindowDC&) = delete;
  HDC Get() const { return FDC; }
  explicit operator bool() const { return FDC != nullptr; }

 private:
  HWND FWnd;
  HDC FDC;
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
      FOldBitmap = SelectObject(FMemory.Get(), FBitmap.Get());
      SetWindowOrgEx(FMemory.Get(), Area.left, Area.top, nullptr);
    }
  }
  ~TBufferDC() {
    if (FOldBitmap) SelectObject(FMemory.Get(), FOldBitmap);
  }
  TBufferDC(const TBufferDC&) = delete;
  TBufferDC& operator=(const TBufferDC&) = delete;

  HDC DC() const { return FOldBitmap ? FMemory.Get() : FTarget; }
  void Flush() {
    if (FOldBitmap)
      BitBlt(FTarget, FArea.left, FArea.top, FArea.right - FArea.left, FArea.bottom - FArea.top, FMemory.Get(),
             FArea.left, FArea.top, SRCCOPY);
  }

 private:
  HDC FTarget;
  RECT FArea;
  TMemoryDC FMemory;  // declared before the bitmap: the bitmap goes first
  TGdiObject<HBITMAP> FBitmap;
  HGDIOBJ FOldBitmap = nullptr;
};
