// TSessionsFiles: settings, host name, connection list, the poll with its batches,
// the merge's log lines, and the closes.
#include "engines/HostSsnFiles.h"

#include <lm.h>

#include <cstdlib>
#include <new>
#include <set>
#include <utility>

#include "common/Handles.h"
#include "common/ModuleMessages.h"
#include "common/Settings.h"
#include "common/TextCodes.h"
#include "common/VelIniFiles.h"
#include "common/VelStrUtils.h"
#include "common/VelWinShell.h"
#include "netlib/VelNetLib.h"

// ---- Messages ----

LUMIDEX_MODULE_MESSAGES(HostSsnMessages, SectionSessionsFiles,
                        {{MsgMonitoringStarted, DefaultMsgMonitoringStarted},
                         {MsgMonitoringStopped, DefaultMsgMonitoringStopped},
                         {MsgUserConnected, DefaultMsgUserConnected},
                         {MsgSessionOpened, DefaultMsgSessionOpened},
                         {MsgFileOpened, DefaultMsgFileOpened},
                         {MsgPollFailed, DefaultMsgPollFailed},
                         {MsgPollResumed, DefaultMsgPollResumed},
                         {MsgConnListUnread, DefaultMsgConnListUnread}})

bool LoadHostSsnMessages(TIniFile& LanguageFile) {
  return HostSsnMessages().Load(LanguageFile);
}

// ---- Names ----

namespace {

constexpr DWORD SessionInfoLevel = 10;
constexpr DWORD FileInfoLevel = 3;

std::u16string_view View(const wchar_t* W) {
  return W ? std::u16string_view(reinterpret_cast<const char16_t*>(W)) : std::u16string_view();
}

const wchar_t* WideData(const std::u16string& S) {
  return reinterpret_cast<const wchar_t*>(S.c_str());
}

int ClampedLength(size_t Size) {
  return Size > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(Size);
}

std::u16string WideOf(std::string_view Narrow) {
  const std::wstring W = AnsiToWide(Narrow);
  return std::u16string(reinterpret_cast<const char16_t*>(W.data()), W.size());
}

std::u16string UpperWide(std::u16string_view S) {
  std::u16string U(S);
  if (!U.empty()) CharUpperBuffW(reinterpret_cast<wchar_t*>(U.data()), static_cast<DWORD>(ClampedLength(U.size())));
  return U;
}

// The protocol's form of a client name: exactly two leading backslashes.
std::u16string UncClient(std::u16string_view Client) {
  return u"\\\\" + std::u16string(WithoutLeadingBackslashes(Client));
}

bool SameWide(const wchar_t* A, const wchar_t* B) {
  return View(A) == View(B);
}

// The whole file as text up to its first NUL; the system's code when it cannot be read.
DWORD ReadTextFile(const std::string& Path, std::string& Text) {
  TFileHandle File(CreateFileA(Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!File.Valid()) return GetLastError();
  LARGE_INTEGER Size{};
  if (!GetFileSizeEx(File.Get(), &Size)) return GetLastError();
  if (Size.QuadPart > MaxConnListFileSize) return ERROR_FILE_TOO_LARGE;
  Text.assign(static_cast<size_t>(Size.QuadPart), '\0');
  DWORD Read = 0;
  if (!Text.empty() && !ReadFile(File.Get(), Text.data(), static_cast<DWORD>(Text.size()), &Read, nullptr))
    return GetLastError();
  Text.resize(Read);
  if (const size_t Nul = Text.find('\0'); Nul != std::string::npos) Text.resize(Nul);
  return 0;
}

bool ClosesByList(int32_t ListType) {
  return ListType == ctCloseMatching || ListType == ctCloseOthers;
}

// The monitor's form of a host name: trimmed, upper-case, exactly two leading
// backslashes; nil (the local computer) when nothing is left.
PChar MonitorHostName(const char* Name) {
  std::string_view Text = Name ? Name : "";
  const auto Blank = [](char C) { return C == ' ' || C == '\t'; };
  while (!Text.empty() && (Blank(Text.front()) || Text.front() == '\\')) Text.remove_prefix(1);
  while (!Text.empty() && Blank(Text.back())) Text.remove_suffix(1);
  if (Text.empty()) return nullptr;
  return StrUpperCase(StrDup("\\\\" + std::string(Text)), true);
}

}  // namespace

char* NarrowNameText(std::u16string_view Wide) {
  // Never a best-fit look-alike: it could name another user or file.
  return StrDup(WideToAnsi(std::wstring_view(reinterpret_cast<const wchar_t*>(Wide.data()), Wide.size())));
}

// ---- Engine ----

TSessionsFiles::TSessionsFiles() : TLumidexModule(SessionsDefaultUpdateInterval), FList(&NarrowNameText) {
  ThreadProc = &Monitor;
  SettingsSection = SectionSessionsFiles;
  FNetApiHeld = NetApiAcquire() > 0;
}

TSessionsFiles::~TSessionsFiles() {
  FList.Clear();
  FreeBatches();
  StrFree(HostName);
  WideFree(HostNameW);
  if (FNetApiHeld) NetApiRelease();
}

// Under the data lock, which guards the host name.
std::string TSessionsFiles::RunStartedLogLine() {
  return HostSsnMessages().Format(MsgMonitoringStarted, {std::string(HostName ? HostName : "")});
}

std::string TSessionsFiles::RunEndedLogLine() {
  return HostSsnMessages().Format(MsgMonitoringStopped, {std::string(HostName ? HostName : "")});
}

void TSessionsFiles::ReadSettings(const TIniFile& Ini) {
  SetHostName(Ini.ReadString(SectionSessionsFiles, KeyDefaultHostName, "").c_str());
  ReadUpdateInterval(Ini, SectionSessionsFiles);
  ConnListType = Ini.ReadInteger(SectionSessionsFiles, KeyConnListType, ctNone);
}

void TSessionsFiles::ReadLoggedSettings(const TIniFile& Ini) {
  LoadConnListFile(Ini.ReadPath(SectionSessionsFiles, KeyConnListFile, DefaultConnListFile));
}

void TSessionsFiles::LoadConnListFile(const std::string& Path) {
  std::string Text;
  const DWORD Error = ReadTextFile(Path, Text);
  if (Error == 0) {
    SetConnList(Text.c_str());
    FConnListError = 0;
    return;
  }
  // The rules of the last good read stay; without one nothing is closed by the list.
  if (!ClosesByList(ConnListType.load())) return;
  LastError = static_cast<int>(Error);
  FConnListError = Error;
  // Once per read of the settings, which starts the log anew; the polls add nothing.
  WriteLog(HostSsnMessages().Format(MsgConnListUnread, {PrintableText(Path.c_str()), ErrorLogText(Error)}));
}

char* STDMETHODCALLTYPE TSessionsFiles::GetHostName() {
  return HostName;
}

void STDMETHODCALLTYPE TSessionsFiles::SetHostName(const char* Name) {
  try {
    const int Old = State.load();
    if (Old == tsRunning) TLumidexModule::SetState(tsSuspended);
    PChar NewName = MonitorHostName(Name);
    wchar_t* NewWide = StrToWide(NewName);
    bool Changed;
    {
      TDataLock Lock(*this);
      // A poll of the old host that ends after this keeps nothing of it.
      Changed = !SameWide(NewWide, HostNameW);
      if (Changed) ++FHostGeneration;
      StrFree(HostName);
      WideFree(HostNameW);
      HostName = NewName;
      HostNameW = NewWide;
    }
    if (IniFileName) WriteIniString(IniFileName, SectionSessionsFiles, KeyDefaultHostName, HostName ? HostName : "");
    // A back-off for the old host must not delay the new one's first poll.
    if (Changed) FPacer.Wake();
    if (Old == tsRunning) Resume();  // never a new run: one that ended meanwhile stays ended
  } catch (...) {
    LastError = ERROR_NOT_ENOUGH_MEMORY;
  }
}

int STDMETHODCALLTYPE TSessionsFiles::GetConnListType() {
  return ConnListType.load();
}

void STDMETHODCALLTYPE TSessionsFiles::SetConnListType(int Value) {
  ConnListType = Value;
}

char* STDMETHODCALLTYPE TSessionsFiles::GetConnList() {
  try {
    std::string Text;
    {
      TDataLock Lock(*this);
      Text = ConnListText(ConnRules, HostName ? HostName : "");
    }
    return StrDup(Text);
  } catch (...) {
    LastError = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
}

void STDMETHODCALLTYPE TSessionsFiles::SetConnList(const char* Text) {
  try {
    const int Old = State.load();
    if (Old == tsRunning) TLumidexModule::SetState(tsSuspended);
    TConnRules Rules = ParseConnList(Text ? Text : "");
    std::vector<TWideConnRule> Wide;
    Wide.reserve(Rules.size());
    for (const TConnRule& R : Rules)
      Wide.push_back({UpperWide(WideOf(R.UserName)), UpperWide(WithoutLeadingBackslashes(WideOf(R.ClientName)))});
    {
      TDataLock Lock(*this);
      ConnRules = std::move(Rules);
      FWideRules = std::move(Wide);
      FConnListKnown = true;
    }
    if (Old == tsRunning) Resume();
  } catch (...) {
    LastError = ERROR_NOT_ENOUGH_MEMORY;
  }
}

// ---- Closes ----

void STDMETHODCALLTYPE TSessionsFiles::CloseSession(const char*, const char* UserName, const char* ClientName) {
  CloseSessions(UserName, ClientName, true);
}

void STDMETHODCALLTYPE TSessionsFiles::CloseUserSessions(const char*, const char* UserName) {
  CloseSessions(UserName, nullptr, false);
}

// The window passes back the 8-bit texts it was shown: they stand for the wide names
// of the current list. Several names behind one text cannot be told apart, and an
// empty user would end every user's sessions from that client.
void TSessionsFiles::CloseSessions(const char* UserName, const char* ClientName, bool OneClient) {
  try {
    if (!FNetApiHeld || !NetApi.NetSessionDel) {
      LastError = ERROR_NOT_SUPPORTED;
      return;
    }
    if (!UserName || !*UserName || (OneClient && (!ClientName || !*ClientName))) {
      LastError = ERROR_INVALID_PARAMETER;
      return;
    }
    std::u16string User, Client, Host;
    {
      TDataLock Lock(*this);
      TNameMatch Match = FList.FindUser(UserName, User);
      if (Match == TNameMatch::None) User = WideOf(UserName);
      if (Match != TNameMatch::Several && OneClient) {
        Match = FList.FindClient(User, ClientName, Client);
        if (Match == TNameMatch::None) Client = WideOf(ClientName);
      }
      if (Match == TNameMatch::Several) {
        LastError = ERROR_NO_UNICODE_TRANSLATION;
        return;
      }
      Host = View(HostNameW);
    }
    const std::u16string Unc = UncClient(Client);
    LastError = static_cast<int>(NetApi.NetSessionDel(Host.empty() ? nullptr : const_cast<LPWSTR>(WideData(Host)),
                                                      OneClient ? const_cast<LPWSTR>(WideData(Unc)) : nullptr,
                                                      const_cast<LPWSTR>(WideData(User))));
  } catch (...) {
    LastError = ERROR_NOT_ENOUGH_MEMORY;
  }
}

void STDMETHODCALLTYPE TSessionsFiles::CloseOpenFile(const char*, int FileId) {
  if (!FNetApiHeld || !NetApi.NetFileClose) {
    LastError = ERROR_NOT_SUPPORTED;
    return;
  }
  // The identifier is the system's unsigned one, passed through the integer unchanged.
  LastError = static_cast<int>(NetApi.NetFileClose(HostNameW, static_cast<DWORD>(FileId)));
}

// ---- Worker ----

void TSessionsFiles::AnnounceRunStart() {
  FList.Clear();
  if (FNetApiHeld) PostNotify(0, MN_RUN_STARTED);
}

DWORD TSessionsFiles::Monitor(TLumidexTask* Task) {
  auto* Self = static_cast<TSessionsFiles*>(Task);
  if (Self && Self->FNetApiHeld) Self->RunPolls();
  return 0;
}

std::string TSessionsFiles::PollFailedLogLine(DWORD Code) {
  return HostSsnMessages().Format(MsgPollFailed, {PrintableText(FPollHost.c_str()), ErrorLogText(Code)});
}

std::string TSessionsFiles::PollResumedLogLine() {
  return HostSsnMessages().Format(MsgPollResumed, {PrintableText(FPollHost.c_str())});
}

// Between batches and closes: the run's checkpoint on the worker; elsewhere nothing stops.
bool TSessionsFiles::GoOn() {
  return GetCurrentThreadId() != ThreadId || Checkpoint();
}

template <class TCall, class TEach>
DWORD TSessionsFiles::ReadBatches(TCall Call, TEach Each, bool& Stopped) {
  Stopped = false;
  for (unsigned Batch = 1;; ++Batch) {
    // The system's library may write nothing at all, success included.
    LPBYTE Buffer = nullptr;
    DWORD Read = 0;
    DWORD Total = 0;
    const DWORD Status = Call(&Buffer, &Read, &Total);
    if (Buffer) FBatches.push_back(Buffer);
    if (Status != NERR_Success && Status != ERROR_MORE_DATA) return Status;
    if (Buffer) Each(Buffer, Read);
    if (Status == NERR_Success) return Status;
    // More data, yet nothing read, or no end in sight: the read is cut short.
    if (Read == 0 || !Buffer || Batch >= SessionsMaxBatches) return ERROR_MORE_DATA;
    if (!GoOn()) {
      Stopped = true;
      return ERROR_MORE_DATA;
    }
  }
}

void TSessionsFiles::FreeBatches() {
  for (LPBYTE Buffer : FBatches)
    if (NetApi.NetApiBufferFree) NetApi.NetApiBufferFree(Buffer);
  FBatches.clear();
}

TSessionsFiles::TPollOutcome TSessionsFiles::Poll() {
  std::u16string Host;
  std::vector<TWideConnRule> Rules;
  uint32_t Generation;
  const int32_t ListType = ConnListType.load();
  bool ByList;
  {
    TDataLock Lock(*this);
    Host = View(HostNameW);
    FPollHost = HostName ? HostName : "";
    // Until a list was read, none is known: closing "every other session" would close all.
    ByList = ClosesByList(ListType) && FConnListKnown;
    if (ByList) Rules = FWideRules;
    Generation = FHostGeneration;
  }
  // Another host starts afresh: the old one's failures are no longer news.
  if (Generation != FPollGeneration) FPacer.Reset();
  FPollGeneration = Generation;
  if (!FNetApiHeld || !NetApi.NetSessionEnum) {
    NotePoll(ERROR_PROC_NOT_FOUND);
    return TPollOutcome::Failed;
  }
  auto* Server = Host.empty() ? nullptr : const_cast<LPWSTR>(WideData(Host));

  struct TBatchesGuard {
    TSessionsFiles& Self;
    ~TBatchesGuard() {
      Self.FreeBatches();
      Self.FSessionRows.clear();
      Self.FFileRows.clear();
    }
  } Guard{*this};

  bool Stopped = false;
  DWORD SessionResume = 0;
  const DWORD SessionStatus = ReadBatches(
      [&](LPBYTE* Buffer, DWORD* Read, DWORD* Total) {
        return NetApi.NetSessionEnum(Server, nullptr, nullptr, SessionInfoLevel, Buffer, MAX_PREFERRED_LENGTH, Read,
                                     Total, &SessionResume);
      },
      [this](LPBYTE Buffer, DWORD Read) {
        const auto* Info = reinterpret_cast<const SESSION_INFO_10*>(Buffer);
        for (DWORD i = 0; i < Read; ++i)
          FSessionRows.push_back({View(Info[i].sesi10_username), View(Info[i].sesi10_cname), Info[i].sesi10_time,
                                  Info[i].sesi10_idle_time});
      },
      Stopped);
  if (Stopped) return TPollOutcome::Stopped;
  if (SessionStatus != NERR_Success) {
    {
      TDataChange Change(*this);
      if (!Change) return TPollOutcome::Stopped;
      if (Generation != FHostGeneration) {
        // The failure was the old host's; the new one is polled next.
        FList.Clear();
        return TPollOutcome::Done;
      }
    }
    // The list stays as the last good poll left it: a read that failed saw nothing go.
    LastError = static_cast<int>(SessionStatus);
    NotePoll(SessionStatus);
    return TPollOutcome::Failed;
  }

  bool FilesRead = false;
  if (NetApi.NetFileEnum) {
    DWORD_PTR FileResume = 0;
    const DWORD FileStatus = ReadBatches(
        [&](LPBYTE* Buffer, DWORD* Read, DWORD* Total) {
          return NetApi.NetFileEnum(Server, nullptr, nullptr, FileInfoLevel, Buffer, MAX_PREFERRED_LENGTH, Read, Total,
                                    &FileResume);
        },
        [this](LPBYTE Buffer, DWORD Read) {
          const auto* Info = reinterpret_cast<const FILE_INFO_3*>(Buffer);
          for (DWORD i = 0; i < Read; ++i)
            FFileRows.push_back({Info[i].fi3_id, Info[i].fi3_permissions, Info[i].fi3_num_locks,
                                 View(Info[i].fi3_pathname), View(Info[i].fi3_username)});
        },
        Stopped);
    if (Stopped) return TPollOutcome::Stopped;
    // A failed read leaves the files as they were; its code waits for the window.
    if (FileStatus != NERR_Success) LastError = static_cast<int>(FileStatus);
    FilesRead = FileStatus == NERR_Success;
  }
  // A list file that cannot be read stays in view while closing by the list is on.
  if (FilesRead && ClosesByList(ListType))
    if (const DWORD ListError = FConnListError.load()) LastError = static_cast<int>(ListError);

  {
    TDataChange Change(*this);
    if (!Change) return TPollOutcome::Stopped;
    if (Generation != FHostGeneration) {
      // The host changed while this poll read the old one.
      FList.Clear();
      return TPollOutcome::Done;
    }
    FList.Merge(FSessionRows, FilesRead ? &FFileRows : nullptr);
  }
  // A recovery is told before what the poll found.
  NotePoll(0);
  // Only the worker changes the list, so it reads its own records without the lock.
  LogEvents();
  if (ByList && !CloseByRules(Server, Rules, ListType))
    return TPollOutcome::Stopped;
  return TPollOutcome::Done;
}

void TSessionsFiles::LogEvents() {
  if (!LogEnabled) return;
  TModuleMessages& Messages = HostSsnMessages();
  for (const TListEvent& E : FList.Events()) {
    const std::string User = PrintableText(E.User->UserName);
    switch (E.Kind) {
      case TListEvent::leUser:
        WriteLog(Messages.Format(MsgUserConnected, {User}));
        break;
      case TListEvent::leSession:
        WriteLog(Messages.Format(MsgSessionOpened, {User, PrintableText(E.Session->ClientName)}));
        break;
      case TListEvent::leFile:
        WriteLog(Messages.Format(MsgFileOpened, {PrintableText(E.File->PathName), User}));
        break;
    }
  }
}

bool TSessionsFiles::CloseByRules(const wchar_t* Host, const std::vector<TWideConnRule>& Rules, int32_t ListType) {
  if (!NetApi.NetSessionDel) return true;
  std::set<std::pair<std::u16string_view, std::u16string_view>> Closed;
  for (const TSessionRow& Row : FSessionRows) {
    if (Row.UserName.empty()) continue;
    const bool Matches =
        ConnRulesMatch(Rules, UpperWide(Row.UserName), UpperWide(WithoutLeadingBackslashes(Row.ClientName)));
    if (Matches != (ListType == ctCloseMatching)) continue;
    if (!Closed.insert({Row.UserName, Row.ClientName}).second) continue;
    if (!GoOn()) return false;
    const std::u16string User(Row.UserName);
    const std::u16string Unc = UncClient(Row.ClientName);
    const NET_API_STATUS Status = NetApi.NetSessionDel(const_cast<LPWSTR>(Host), const_cast<LPWSTR>(WideData(Unc)),
                                                       const_cast<LPWSTR>(WideData(User)));
    // Only a failure is kept: a close that worked must not hide an unread code.
    if (Status != NERR_Success) LastError = static_cast<int>(Status);
  }
  return true;
}
