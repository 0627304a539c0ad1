// A write call that fails as on a full disk, for the log's write seam.
#pragma once

#include <windows.h>

inline BOOL WINAPI FullDiskWrite(HANDLE, LPCVOID, DWORD, LPDWORD Written, LPOVERLAPPED) {
  if (Written) *Written = 0;
  SetLastError(ERROR_DISK_FULL);
  return FALSE;
}
