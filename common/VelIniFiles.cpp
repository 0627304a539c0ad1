// TIniFile: settings and language files, read through our own parser and written safely.
#include "common/VelIniFiles.h"

#include <windows.h>

#include <string_view>

#include "common/IniText.h"
#include "common/VelFileUtils.h"
#include "common/VelStrUtils.h"

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";
constexpr char kTempPrefix[] = "lmx";
constexpr DWORD kIoChunk = 64 * 1024;

class TFileHandle {
 public:
  explicit TFileHandle(HANDLE H) : FHandle(H) {}
  ~TFileHandle() { Close(); }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  HANDLE Get() const { return FHandle; }
  bool Valid() const { return FHandle != INVALID_HANDLE_VALUE; }
  bool Close() {
    if (!Valid()) return true;
    const bool Ok = CloseHandle(FHandle) != 0;
    FHandle = INVALID_HANDLE_VALUE;
    return Ok;
  }

 private:
  HANDLE FHandle;
};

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

std::wstring Widen(std::string_view S, UINT CodePage) {
  if (S.empty()) return std::wstring();
  const int Len = MultiByteToWideChar(CodePage, 0, S.data(), static_cast<int>(S.size()), nullptr, 0);
  std::wstring W(Len > 0 ? Len : 0, L'\0');
  if (Len > 0) MultiByteToWideChar(CodePage, 0, S.data(), static_cast<int>(S.size()), W.data(), Len);
  return W;
}

std::string Narrow(std::wstring_view W, UINT CodePage) {
  if (W.empty()) return std::string();
  const int Len =
      WideCharToMultiByte(CodePage, 0, W.data(), static_cast<int>(W.size()), nullptr, 0, nullptr, nullptr);
  std::string S(Len > 0 ? Len : 0, '\0');
  if (Len > 0) {
    WideCharToMultiByte(CodePage, 0, W.data(), static_cast<int>(W.size()), S.data(), Len, nullptr, nullptr);
  }
  return S;
}

std::string AnsiToUtf8(std::string_view S) { return Narrow(Widen(S, CP_ACP), CP_UTF8); }
std::string Utf8ToAnsi(std::string_view S) { return Narrow(Widen(S, CP_UTF8), CP_ACP); }

enum class TEncoding { Ansi, Utf8, Utf16Le, Utf16Be };

// A file as the ini text functions take it: ANSI and UTF-8 as they are, UTF-16 turned into
// UTF-8 with its byte order mark. The system reads all of these, marked by their byte order mark.
struct TIniContent {
  TEncoding Encoding = TEncoding::Ansi;
  std::string Text;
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
  if (B.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    C.Encoding = TEncoding::Utf8;
    C.Text = Bytes;
  } else if (B.substr(0, 2) == kUtf16LeBom || B.substr(0, 2) == kUtf16BeBom) {
    const bool BigEndian = B.substr(0, 2) == kUtf16BeBom;
    C.Encoding = BigEndian ? TEncoding::Utf16Be : TEncoding::Utf16Le;
    C.Text = std::string(kUtf8Bom) + Narrow(Utf16FromBytes(B.substr(2), BigEndian), CP_UTF8);
  } else {
    C.Text = Bytes;
  }
  return C;
}

std::string Encode(const TIniContent& C) {
  if (C.Encoding == TEncoding::Ansi || C.Encoding == TEncoding::Utf8) return C.Text;
  const bool BigEndian = C.Encoding == TEncoding::Utf16Be;
  std::string_view Body(C.Text);
  if (Body.substr(0, kUtf8Bom.size()) == kUtf8Bom) Body.remove_prefix(kUtf8Bom.size());
  return std::string(BigEndian ? kUtf16BeBom : kUtf16LeBom) + Utf16ToBytes(Widen(Body, CP_UTF8), BigEndian);
}

std::string ReadValue(const std::string& Path, const std::string& Section, const std::string& Key,
                      const std::string& Default, size_t BufferSize) {
  std::string Bytes;
  if (!ReadFileBytes(Path, Bytes)) Bytes.clear();  // as the system: a file gone reads as empty
  const TIniContent C = Decode(Bytes);
  if (C.Encoding == TEncoding::Ansi) return IniReadString(C.Text, Section, Key, Default, BufferSize);
  // Marked files hold Unicode text; callers get the ANSI code page, as from the system.
  std::string Value;
  if (IniFindValue(C.Text, AnsiToUtf8(Section), AnsiToUtf8(Key), Value)) {
    return IniBufferValue(Utf8ToAnsi(Value), BufferSize);
  }
  return IniBufferValue(IniPrepareDefault(Default), BufferSize);
}

std::string FolderOf(const std::string& Path) {
  const size_t Slash = Path.find_last_of("\\/");
  return Slash == std::string::npos ? std::string(".") : Path.substr(0, Slash + 1);
}

// The old file is replaced only once the new content is complete on disk.
bool ReplaceFileContent(const std::string& Path, const std::string& Data) {
  char Temp[MAX_PATH];
  if (!GetTempFileNameA(FolderOf(Path).c_str(), kTempPrefix, 0, Temp)) return false;
  TFileHandle H(CreateFileA(Temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  bool Ok = H.Valid() && WriteFileFn(H.Get(), Data.data(), Data.size()) && FlushFileBuffers(H.Get());
  DWORD Error = Ok ? 0 : GetLastError();
  if (!H.Close() && Ok) {
    Ok = false;
    Error = GetLastError();
  }
  if (Ok && !MoveFileExA(Temp, Path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Ok = false;
    Error = GetLastError();
  }
  if (!Ok) {
    DeleteFileA(Temp);
    SetLastError(Error != 0 ? Error : ERROR_WRITE_FAULT);
  }
  return Ok;
}

}  // namespace

void SetIniWriteFileFn(TIniWriteFileFn Fn) { WriteFileFn = Fn ? Fn : WriteAll; }

bool WriteIniString(const std::string& FileName, const std::string& Section, const std::string& Key,
                    const std::string& Value) {
  if (FileName.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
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
  const bool Set = C.Encoding == TEncoding::Ansi
                       ? IniSetValue(C.Text, Section, Key, Value)
                       : IniSetValue(C.Text, AnsiToUtf8(Section), AnsiToUtf8(Key), AnsiToUtf8(Value));
  if (!Set) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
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
