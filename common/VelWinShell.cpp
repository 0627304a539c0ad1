// Windows-specific text helpers: system error texts and ANSI/wide conversion.
#include "common/VelWinShell.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/Handles.h"
#include "common/TextCodes.h"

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
  const std::wstring Wide = AnsiToWide(S);
  // Never more wide characters than bytes: (length * 2 + 2) bytes hold any conversion.
  const size_t Len = std::strlen(S);
  auto* W = static_cast<wchar_t*>(std::calloc(Len + 1, sizeof(wchar_t)));
  if (!W) return nullptr;
  std::memcpy(W, Wide.data(), std::min(Wide.size(), Len) * sizeof(wchar_t));
  return W;
}

PChar WideToStr(const wchar_t* W) {
  if (!W) return nullptr;
  return StrDup(WideToAnsi(W));  // nil when it converts to ""
}

void WideFree(wchar_t*& W) {
  std::free(W);
  W = nullptr;
}
