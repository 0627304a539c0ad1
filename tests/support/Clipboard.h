// The real clipboard as the list tests read it.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>

// The clipboard's CF_UNICODETEXT as UTF-8: "(none)" when it holds no text, "(not opened)"
// when another window holds it.
inline std::string ClipboardText() {
  if (!OpenClipboard(nullptr)) return "(not opened)";
  std::string Out = "(none)";
  if (const HANDLE Data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* Wide = static_cast<const wchar_t*>(GlobalLock(Data))) {
      const int Size = WideCharToMultiByte(CP_UTF8, 0, Wide, -1, nullptr, 0, nullptr, nullptr);
      Out.assign(static_cast<size_t>(Size > 0 ? Size - 1 : 0), '\0');
      if (Size > 1) WideCharToMultiByte(CP_UTF8, 0, Wide, -1, Out.data(), Size, nullptr, nullptr);
      GlobalUnlock(Data);
    }
  }
  CloseClipboard();
  return Out;
}

// Puts "marker" on the clipboard, so that a copy that did nothing shows.
inline void MarkClipboard() {
  if (!OpenClipboard(nullptr)) return;
  EmptyClipboard();
  const wchar_t Marker[] = L"marker";
  if (const HGLOBAL Data = GlobalAlloc(GMEM_MOVEABLE, sizeof(Marker))) {
    if (void* Bytes = GlobalLock(Data)) {
      std::memcpy(Bytes, Marker, sizeof(Marker));
      GlobalUnlock(Data);
      if (!SetClipboardData(CF_UNICODETEXT, Data)) GlobalFree(Data);
    } else {
      GlobalFree(Data);
    }
  }
  CloseClipboard();
}
