// The program's autostart value under HKCU Run, read and removed by the tests that
// change it (wineboot would start whatever a test leaves there).
#pragma once

#include <windows.h>

#include <string>

#include "common/Handles.h"
#include "uilib/windows/options/OptionsFm.h"

// The Run value: its type and text, or false when there is none.
inline bool ReadRunValue(DWORD& Type, std::wstring& Data) {
  TRegKey Key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, RunKeyPath, 0, KEY_QUERY_VALUE, Key.Out()) != ERROR_SUCCESS) return false;
  DWORD Size = 0;
  if (RegQueryValueExW(Key.Get(), RunValueName, nullptr, &Type, nullptr, &Size) != ERROR_SUCCESS) return false;
  std::wstring Buf(Size / sizeof(wchar_t) + 1, L'\0');
  Size = static_cast<DWORD>(Buf.size() * sizeof(wchar_t));
  if (RegQueryValueExW(Key.Get(), RunValueName, nullptr, &Type, reinterpret_cast<BYTE*>(Buf.data()), &Size) !=
      ERROR_SUCCESS)
    return false;
  // The stored size, terminating zero included, tells whether the value was cut.
  Buf.resize(Size / sizeof(wchar_t));
  Data = Buf;
  return true;
}

inline void RemoveRunValue() {
  TRegKey Key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, RunKeyPath, 0, KEY_SET_VALUE, Key.Out()) == ERROR_SUCCESS)
    RegDeleteValueW(Key.Get(), RunValueName);
}
