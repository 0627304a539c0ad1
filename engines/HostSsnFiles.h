// TSessionsFiles: the sessions and open files monitor, polling one host's sessions and
// open files, logging what is new, and closing sessions on request or by its list.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/ConnList.h"
#include "common/DatShare.h"
#include "common/SessionList.h"
#include "engines/PollingTask.h"

class TIniFile;
class TModuleMessages;

// The poll interval when the settings name none.
constexpr int32_t SessionsDefaultUpdateInterval = 400;

// ConnListType values; any other acts as ctNone.
constexpr int32_t ctNone = 0;
constexpr int32_t ctCloseMatching = 1;
constexpr int32_t ctCloseOthers = 2;

// An enumeration's batches per poll: beyond this it counts as cut short.
constexpr unsigned SessionsMaxBatches = 1u << 20;
// The connection list file is read whole up to this size; a larger one is not read.
constexpr DWORD MaxConnListFileSize = 16u * 1024 * 1024;

// Log messages: language keys and built-in texts.
constexpr int MsgMonitoringStarted = 1101;
constexpr int MsgMonitoringStopped = 1102;
constexpr int MsgUserConnected = 1103;
constexpr int MsgSessionOpened = 1104;
constexpr int MsgFileOpened = 1105;
constexpr int MsgPollFailed = 1106;
constexpr int MsgPollResumed = 1107;
constexpr int MsgConnListUnread = 1108;
constexpr char DefaultMsgMonitoringStarted[] = "Monitoring started. Host: %s";
constexpr char DefaultMsgMonitoringStopped[] = "Monitoring stopped. Host: %s";
constexpr char DefaultMsgUserConnected[] = "User connected: \"%s\"";
constexpr char DefaultMsgSessionOpened[] = "Session opened. User: \"%s\". Host: %s";
constexpr char DefaultMsgFileOpened[] = "File opened: \"%s\". User: \"%s\"";
constexpr char DefaultMsgPollFailed[] = "Polling failed. Host: %s. %s";
constexpr char DefaultMsgPollResumed[] = "Polling resumed. Host: %s";
constexpr char DefaultMsgConnListUnread[] = "Connection list not read: \"%s\". %s";

// The monitor's message table (language section SectionSessionsFiles).
TModuleMessages& HostSsnMessages();
// Replaces the monitor's messages from the language file, each key keeping the text in
// use when it is missing. False when no file is open.
bool LoadHostSsnMessages(TIniFile& LanguageFile);

// A name as the records hold it: the system's wide text in the ANSI code page, with no
// look-alike put in for a character the code page lacks; nil for an empty name.
char* NarrowNameText(std::u16string_view Wide);

class TSessionsFiles : public TLumidexModule<IHostSessionsFiles, TPollingTask> {
 public:
  TSessionsFiles();

  LUMIDEX_SESSIONSFILES_METHODS(LUMIDEX_DECLARE_OVERRIDE)

  // One poll: reads every batch of the host's sessions and open files, merges them
  // into the list, logs what is new and closes sessions by the connection list. Failed
  // when the session read failed (the list stays as it was, the code in PollError);
  // Stopped when a stop cut it short. Any thread; a run's checkpoints only on the worker.
  TPollOutcome Poll();
  // The first user of the list; the worker changes it under the data lock.
  TUserEntry* Users() const { return FList.First(); }

  // The monitored host, upper-case with two leading backslashes; nil = the local
  // computer. Changed only by the user-interface thread.
  PChar HostName = nullptr;
  wchar_t* HostNameW = nullptr;
  std::atomic<int32_t> ConnListType{ctNone};
  // The connection list; the worker takes a copy of its matching form for each poll.
  TConnRules ConnRules;

 protected:
  ~TSessionsFiles() override;
  // Empties the list; tells the window of the start only when the library is there.
  void AnnounceRunStart() override;
  std::string RunStartedLogLine() override;
  std::string RunEndedLogLine() override;
  void ReadSettings(const TIniFile& Ini) override;
  // After the log settings: a list that cannot be read is logged.
  void ReadLoggedSettings(const TIniFile& Ini) override;
  TPollOutcome PollOnce() override { return Poll(); }
  WPARAM PolledList() override { return reinterpret_cast<WPARAM>(FList.First()); }
  std::string PollFailedLogLine(DWORD Code) override;
  std::string PollResumedLogLine() override;

 private:
  static DWORD Monitor(TLumidexTask* Task);
  // Reads the connection list file; an unreadable one keeps the rules of the last good
  // read and, while closing by the list is on, is logged and its code kept for the
  // window's every list.
  void LoadConnListFile(const std::string& Path);
  bool GoOn();
  // Every batch of one enumeration; Stopped set when a stop came between batches.
  template <class TCall, class TEach>
  DWORD ReadBatches(TCall Call, TEach Each, bool& Stopped);
  void FreeBatches();
  void LogEvents();
  // Closes the poll's sessions that the rules pick; false when a stop came between.
  bool CloseByRules(const wchar_t* Host, const std::vector<TWideConnRule>& Rules, int32_t ListType);
  void CloseSessions(const char* UserName, const char* ClientName, bool OneClient);

  TSessionList FList;
  std::vector<TWideConnRule> FWideRules;  // data lock
  uint32_t FHostGeneration = 0;           // data lock; changes with the host
  // A list was read or set: until then nothing is closed by the list (data lock).
  bool FConnListKnown = false;
  // Why the list file was last not read (0: it was); reported while it lasts.
  std::atomic<DWORD> FConnListError{0};
  // The last poll's host and its generation (the poller).
  std::string FPollHost;
  uint32_t FPollGeneration = 0;
  bool FNetApiHeld = false;
  // A poll's buffers and the rows viewing them, kept between polls for their capacity.
  std::vector<LPBYTE> FBatches;
  std::vector<TSessionRow> FSessionRows;
  std::vector<TFileRow> FFileRows;
};
