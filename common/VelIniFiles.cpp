// TIniFile: settings and language files, read through our own parser and written safely.
#include "common/VelIniFiles.h"

#include <windows.h>

#include <string_view>

#include "common/Handles.h"
#include "common/IniText.h"
#include "common/TextCodes.h"
#include "common/VelFileUtils.h"
#include "common/VelStrUtils.h"

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";
constexpr char kTempPrefix[] = "lmx";
constexpr char kBackupPrefix[] = "lmb";
constexpr DWORD kIoChunk = 64 * 1024;
// Legacy files when the system names no usable code page of its own.
constexpr UINT kFallbackLegacyCodePage = 1252;
// What a replaced settings file passes on to its successor besides its content.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool WriteAll(void* Handle, const char* Data, size_t Size) {
  while (Size > 0) {
    const DWORD Chunk = Size > kIoChunk ? kIoChunk : static_cast<DWORD>(Size);
    DWORD Written = 0;
    if (!WriteFile(static_cast<HANDLE>(Handle), Data, Chunk, &Written, nullptr)) return false;
    if (Written == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    Data += Written;
    Size -= Written;
  }
  return true;
}

TIniWriteFileFn WriteFileFn = WriteAll;

// Reads may meet a writer replacing the file: share everything, delete included.
bool ReadFileBytes(const std::string& Path, std::string& Bytes) {
  Bytes.clear();
  TFileHandle H(CreateFileA(Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!H.Valid()) return false;
  std::string Chunk(kIoChunk, '\0');
  for (;;) {
    DWORD Got = 0;
    if (!ReadFile(H.Get(), Chunk.data(), kIoChunk, &Got, nullptr)) return false;
    if (Got == 0) return true;
    Bytes.append(Chunk.data(), Got);
  }
}

// ---- Code pages ----
// Callers speak the process's ANSI code page (UTF-8 under the program's manifest);
// files are UTF-8 or UTF-16, or, when unmarked and not UTF-8, in the legacy code page
// of the user's locale, as language files written for the old program are.

bool IsUtf8(UINT CodePage) { return CodePage == CP_UTF8; }

UINT CallerCodePage() {
  return AnsiCodePage();
}

UINT LegacyCodePage() {
  DWORD CodePage = 0;
  const int Got = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                                 reinterpret_cast<LPWSTR>(&CodePage), sizeof(CodePage) / sizeof(wchar_t));
  if (Got && CodePage != 0 && !IsUtf8(CodePage) && IsValidCodePage(CodePage)) return CodePage;
  return kFallbackLegacyCodePage;
}

// Exact, and for UTF-8 well-formed: a stray byte in a UTF-8 file would make it read as legacy.
bool ConvertExact(std::string_view S, UINT From, UINT To, std::string& Out) {
  if (From == To) {
    Out.assign(S);
    return !IsUtf8(To) || IsValidUtf8(Out);
  }
  return NarrowExact(WideOf(S, From), To, Out) && (!IsUtf8(To) || IsValidUtf8(Out));
}

// ---- File encodings ----

enum class TEncoding { Legacy, Utf8, Utf16Le, Utf16Be };

// A file as the ini text functions take it: Text is UTF-8 (a UTF-8 byte order mark kept,
// UTF-16 turned into UTF-8 behind one), or for a legacy file its bytes as they are.
struct TIniContent {
  TEncoding Encoding = TEncoding::Utf8;
  std::string Text;
  UINT CodePage() const { return Encoding == TEncoding::Legacy ? LegacyCodePage() : CP_UTF8; }
};

std::wstring Utf16FromBytes(std::string_view Bytes, bool BigEndian) {
  std::wstring W(Bytes.size() / 2, L'\0');
  for (size_t I = 0; I < W.size(); ++I) {
    const unsigned char A = static_cast<unsigned char>(Bytes[2 * I]);
    const unsigned char B = static_cast<unsigned char>(Bytes[2 * I + 1]);
    W[I] = static_cast<wchar_t>(BigEndian ? (A << 8 | B) : (B << 8 | A));
  }
  return W;
}

std::string Utf16ToBytes(std::wstring_view W, bool BigEndian) {
  std::string Bytes;
  Bytes.reserve(W.size() * 2);
  for (const wchar_t C : W) {
    const char Lo = static_cast<char>(C & 0xFF);
    const char Hi = static_cast<char>((C >> 8) & 0xFF);
    Bytes += BigEndian ? Hi : Lo;
    Bytes += BigEndian ? Lo : Hi;
  }
  return Bytes;
}

TIniContent Decode(const std::string& Bytes) {
  TIniContent C;
  const std::string_view B(Bytes);
  if (B.substr(0, 2) == kUtf16LeBom || B.substr(0, 2) == kUtf16BeBom) {
    const bool BigEndian = B.substr(0, 2) == kUtf16BeBom;
    C.Encoding = BigEndian ? TEncoding::Utf16Be : TEncoding::Utf16Le;
    C.Text = std::string(kUtf8Bom) + NarrowOf(Utf16FromBytes(B.substr(2), BigEndian), CP_UTF8);
  } else {
    // A UTF-8 byte order mark is valid UTF-8 itself, and the parser skips it.
    C.Encoding = IsValidUtf8(B) ? TEncoding::Utf8 : TEncoding::Legacy;
    C.Text = Bytes;
  }
  return C;
}

std::string Encode(const TIniContent& C) {
  if (C.Encoding == TEncoding::Legacy || C.Encoding == TEncoding::Utf8) return C.Text;
  const bool BigEndian = C.Encoding == TEncoding::Utf16Be;
  std::string_view Body(C.Text);
  if (Body.substr(0, kUtf8Bom.size()) == kUtf8Bom) Body.remove_prefix(kUtf8Bom.size());
  return std::string(BigEndian ? kUtf16BeBom : kUtf16LeBom) + Utf16ToBytes(WideOf(Body, CP_UTF8), BigEndian);
}

std::string ReadValue(const std::string& Path, const std::string& Section, const std::string& Key,
                      const std::string& Default, size_t BufferSize) {
  std::string Bytes;
  if (!ReadFileBytes(Path, Bytes)) Bytes.clear();  // as the system: a file gone reads as empty
  const TIniContent C = Decode(Bytes);
  // Parsed as UTF-8 always: a legacy double-byte text could hide syntax in its trail bytes.
  const std::string Text = Recode(C.Text, C.CodePage(), CP_UTF8);
  const UINT Caller = CallerCodePage();
  if (IsUtf8(Caller)) {
    // The buffer counts bytes; a character it cuts in two is dropped whole.
    return std::string(Utf8WithoutCutTail(IniReadString(Text, Section, Key, Default, BufferSize)));
  }
  std::string Value;
  if (IniFindValue(Text, Recode(Section, Caller, CP_UTF8), Recode(Key, Caller, CP_UTF8), Value)) {
    return IniBufferValue(Recode(Value, CP_UTF8, Caller), BufferSize);
  }
  return IniBufferValue(IniPrepareDefault(Default), BufferSize);
}

// Sets the value in the file's own encoding: 0 or the error code. A legacy file is edited
// in its own bytes; one that cannot hold the new text becomes UTF-8 as a whole rather
// than lose it.
DWORD SetValue(TIniContent& C, const std::string& Section, const std::string& Key, const std::string& Value) {
  const UINT Caller = CallerCodePage();
  std::string S, K, V;
  const auto ConvertAll = [&](UINT To) {
    return ConvertExact(Section, Caller, To, S) && ConvertExact(Key, Caller, To, K) &&
           ConvertExact(Value, Caller, To, V);
  };
  if (!ConvertAll(C.CodePage())) {
    if (C.Encoding != TEncoding::Legacy || !ConvertAll(CP_UTF8)) return ERROR_NO_UNICODE_TRANSLATION;
    C.Text = Recode(C.Text, C.CodePage(), CP_UTF8);
    C.Encoding = TEncoding::Utf8;
  }
  return IniSetValue(C.Text, S, K, V) ? 0 : ERROR_INVALID_PARAMETER;
}

std::string FolderOf(const std::string& Path) {
  const size_t Slash = Path.find_last_of("\\/");
  return Slash == std::string::npos ? std::string(".") : Path.substr(0, Slash + 1);
}

bool Exists(const char* Path) { return GetFileAttributesA(Path) != INVALID_FILE_ATTRIBUTES; }

// Puts the complete Temp in Path's place. ReplaceFile keeps the old file's attributes,
// security and other streams; where it is refused (no old file, a file system without
// it) a plain move does. The old file goes to a backup name of our own until the new
// one is in place, so a refused replace leaves no file of the system's behind either.
// (Its write-through flag is documented as unsupported: Temp is flushed already.)
bool PutInPlace(const char* Temp, const std::string& Path, DWORD OldAttributes) {
  // Not left to ReplaceFile alone: not every implementation carries them over.
  if (OldAttributes != INVALID_FILE_ATTRIBUTES && (OldAttributes & kKeptAttributes))
    SetFileAttributesA(Temp, OldAttributes & kKeptAttributes);
  char Backup[MAX_PATH] = "";
  if (OldAttributes != INVALID_FILE_ATTRIBUTES && GetTempFileNameA(FolderOf(Path).c_str(), kBackupPrefix, 0, Backup)) {
    DeleteFileA(Backup);  // only the name is wanted
    if (ReplaceFileA(Path.c_str(), Temp, Backup, 0, nullptr, nullptr)) {
      DeleteFileA(Backup);
      return true;
    }
    // Refused, or failed half way with the old file under the backup name: put it back.
    if (!Exists(Path.c_str()) && Exists(Backup)) MoveFileExA(Backup, Path.c_str(), 0);
  }
  const bool Moved = MoveFileExA(Temp, Path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
  const DWORD Error = GetLastError();
  // The old content is dropped only once a file stands at Path again.
  if (*Backup && Exists(Path.c_str())) DeleteFileA(Backup);
  SetLastError(Error);
  return Moved;
}

// The old file is replaced only once the new content is complete on disk.
bool ReplaceFileContent(const std::string& Path, const std::string& Data) {
  const DWORD OldAttributes = GetFileAttributesA(Path.c_str());
  char Temp[MAX_PATH];
  if (!GetTempFileNameA(FolderOf(Path).c_str(), kTempPrefix, 0, Temp)) return false;
  TFileHandle H(CreateFileA(Temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  bool Ok = H.Valid() && WriteFileFn(H.Get(), Data.data(), Data.size()) && FlushFileBuffers(H.Get());
  DWORD Error = Ok ? 0 : GetLastError();
  if (!H.Reset() && Ok) {
    Ok = false;
    Error = GetLastError();
  }
  if (Ok && !PutInPlace(Temp, Path, OldAttributes)) {
    Ok = false;
    Error = GetLastError();
  }
  if (!Ok) {
    // Should no file stand at Path any more, the complete new content stays beside it.
    if (OldAttributes == INVALID_FILE_ATTRIBUTES || Exists(Path.c_str())) DeleteFileA(Temp);
    SetLastError(Error != 0 ? Error : ERROR_WRITE_FAULT);
  }
  return Ok;
}

}  // namespace

void SetIniWriteFileFn(TIniWriteFileFn Fn) { WriteFileFn = Fn ? Fn : WriteAll; }

bool WriteIniString(const std::string& FileName, const std::string& Section, const std::string& Key,
                    const std::string& Value) {
  return WriteIniStrings(FileName, {{Section, Key, Value}});
}

bool WriteIniStrings(const std::string& FileName, const std::vector<TIniChange>& Changes) {
  if (FileName.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (Changes.empty()) return true;
  std::string Old;
  bool Existed = ReadFileBytes(FileName, Old);
  if (!Existed) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;  // never overwrite what we could not read
    Old.clear();
  } else {
    // The system refuses to write a read-only file; a rename would not.
    const DWORD Attributes = GetFileAttributesA(FileName.c_str());
    if (Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_READONLY)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
  }
  TIniContent C = Decode(Old);
  for (const TIniChange& Change : Changes) {
    if (const DWORD Error = SetValue(C, Change.Section, Change.Key, Change.Value)) {
      SetLastError(Error);
      return false;
    }
  }
  const std::string New = Encode(C);
  if (Existed && New == Old) return true;
  return ReplaceFileContent(FileName, New);
}

TIniFile::TIniFile() : ProgramDir(GetProgramDir()) {}

bool TIniFile::IsAbsolutePath(const std::string& Path) {
  return Path.size() >= 2 && (Path[1] == ':' || (Path[0] == '\\' && Path[1] == '\\'));
}

bool TIniFile::Open(const std::string& Name) {
  FileName.clear();
  if (Name.empty()) return false;
  std::string Path;
  if (IsAbsolutePath(Name)) {
    Path = Name;
  } else if (Name[0] == '\\') {
    Path = ProgramDir + "." + Name;
  } else {
    Path = ProgramDir + Name;
  }
  if (!FileExists(Path)) return false;
  FileName = Path;
  return true;
}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Key,
                                 const std::string& Default) const {
  if (FileName.empty()) return Default;
  return ReadValue(FileName, Section, Key, Default, StringBufferSize);
}

std::string TIniFile::ReadPath(const std::string& Section, const std::string& Key,
                               const std::string& Default) const {
  if (FileName.empty()) return Default;
  std::string Value = ReadValue(FileName, Section, Key, Default, PathBufferSize);
  if (IsAbsolutePath(Value)) return Value;
  if (!Value.empty() && Value[0] == '\\') Value.erase(0, 1);
  return ProgramDir + Value;
}

int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Key, int32_t Default) const {
  std::string Text = ReadString(Section, Key, std::string());
  if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) Text.replace(0, 2, "$");
  int32_t Value = 0;
  return TryStrToNum(Text, Value) ? Value : Default;
}

bool TIniFile::WriteString(const std::string& Section, const std::string& Key, const std::string& Value) {
  if (FileName.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return WriteIniString(FileName, Section, Key, Value);
}

bool TIniFile::WriteInteger(const std::string& Section, const std::string& Key, int32_t Value) {
  return WriteString(Section, Key, NumToStr(Value));
}
