// Windows-specific text helpers: system error texts and ANSI/wide conversion.
#include "common/VelWinShell.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/Handles.h"

namespace {

// Network-management status codes; their texts live in netmsg.dll, not the system table.
constexpr DWORD kNetErrFirst = 2100;
constexpr DWORD kNetErrLast = 2999;

struct TLocalText {
  char* P = nullptr;
  TLocalText() = default;
  TLocalText(const TLocalText&) = delete;
  TLocalText& operator=(const TLocalText&) = delete;
  ~TLocalText() {
    if (P) LocalFree(P);
  }
};

// One FormatMessageA lookup; false when the source has no text for Code.
bool LookUp(DWORD Flags, HMODULE Source, DWORD Code, DWORD Lang, std::string& Text) {
  TLocalText Buf;
  const DWORD Len = FormatMessageA(Flags | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   Source, Code, Lang, reinterpret_cast<LPSTR>(&Buf.P), 0, nullptr);
  if (Len == 0 || !Buf.P) return false;
  Text.assign(Buf.P, Len);
  return true;
}

// The default language first; then the system's own search order, so a code
// whose text exists only in another language still gets a text.
bool LookUpAnyLanguage(DWORD Flags, HMODULE Source, DWORD Code, std::string& Text) {
  return LookUp(Flags, Source, Code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), Text) ||
         LookUp(Flags, Source, Code, 0, Text);
}

}  // namespace

std::string GetSysErrorText(DWORD Code) {
  std::string Text;
  bool Found = LookUpAnyLanguage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, Code, Text);
  if (!Found && Code >= kNetErrFirst && Code <= kNetErrLast) {
    const TModuleHandle NetMsg(LoadLibraryExA("netmsg.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (NetMsg) Found = LookUpAnyLanguage(FORMAT_MESSAGE_FROM_HMODULE, NetMsg.Get(), Code, Text);
  }
  if (!Found) return "Unknown error " + std::to_string(Code) + ".";
  while (!Text.empty() && (Text.back() == '\r' || Text.back() == '\n')) Text.pop_back();
  return Text;
}

wchar_t* StrToWide(const char* S) {
  if (!S) return nullptr;
  const size_t Len = std::strlen(S);
  if (Len >= static_cast<size_t>(INT32_MAX)) return nullptr;  // beyond what the conversion takes
  // One wide character per byte at most, plus the terminator: (length * 2 + 2) bytes.
  auto* W = static_cast<wchar_t*>(std::calloc(Len + 1, sizeof(wchar_t)));
  if (!W) return nullptr;
  if (Len) MultiByteToWideChar(CP_ACP, 0, S, static_cast<int>(Len), W, static_cast<int>(Len));
  return W;
}

PChar WideToStr(const wchar_t* W) {
  if (!W) return nullptr;
  const int Size = WideCharToMultiByte(CP_ACP, 0, W, -1, nullptr, 0, nullptr, nullptr);
  if (Size <= 1) return nullptr;  // converts to "" (or not at all)
  auto* S = static_cast<char*>(std::malloc(static_cast<size_t>(Size)));
  if (!S) return nullptr;
  if (WideCharToMultiByte(CP_ACP, 0, W, -1, S, Size, nullptr, nullptr) != Size) {
    std::free(S);
    return nullptr;
  }
  return S;
}

void WideFree(wchar_t*& W) {
  std::free(W);
  W = nullptr;
}
