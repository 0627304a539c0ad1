// A sessions and open files module without threads or a network: the test scripts the
// user list and sends it to the window as the engine does (synchronous WM_MODULE_NOTIFY);
// the module records what the window asks of it.
#pragma once

#include <windows.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/DatShare.h"
#include "ScriptedModule.h"

class TScriptedSessions : public TScriptedModule<IHostSessionsFiles> {
 public:
  struct TSession {
    std::string Client;
    uint32_t Time = 0;
    uint32_t IdleTime = 0;
  };
  struct TFile {
    uint32_t Id = 0;
    std::string Path;
    uint32_t Permissions = 0;
    uint32_t Locks = 0;
  };
  struct TUser {
    std::string Name;
    std::vector<TSession> Sessions;
    std::vector<TFile> Files;
    bool Nil = false;  // UserName nil
  };
  using TList = std::vector<TUser>;

  // One close the window asked for.
  struct TClose {
    std::string Op;  // "session", "user" or "file"
    std::string Host;
    std::string User;
    std::string Client;
    int FileId = 0;
    bool operator==(const TClose&) const = default;
  };

  // Makes the records of List (the previous ones are freed); nil for an empty list.
  TUserEntry* Build(const TList& List) {
    FUsers.clear();
    FSessions.clear();
    FFiles.clear();
    FTexts.clear();
    TUserEntry* Prev = nullptr;
    for (const TUser& U : List) {
      FUsers.emplace_back();
      TUserEntry& Rec = FUsers.back();
      Rec = {};
      Rec.UserName = U.Nil ? nullptr : Own(U.Name);
      TSessionEntry* PrevSession = nullptr;
      for (const TSession& S : U.Sessions) {
        FSessions.emplace_back();
        TSessionEntry& SRec = FSessions.back();
        SRec = {};
        SRec.Seen = 1;
        SRec.ClientName = Own(S.Client);
        SRec.Time = S.Time;
        SRec.IdleTime = S.IdleTime;
        (PrevSession ? PrevSession->Next : Rec.Sessions) = &SRec;
        PrevSession = &SRec;
      }
      TFileEntry* PrevFile = nullptr;
      for (const TFile& F : U.Files) {
        FFiles.emplace_back();
        TFileEntry& FRec = FFiles.back();
        FRec = {};
        FRec.Seen = 1;
        FRec.FileId = F.Id;
        FRec.Permissions = F.Permissions;
        FRec.NumLocks = F.Locks;
        FRec.PathName = Own(F.Path);
        (PrevFile ? PrevFile->Next : Rec.Files) = &FRec;
        PrevFile = &FRec;
      }
      if (Prev) Prev->Next = &Rec;
      Prev = &Rec;
    }
    return First();
  }
  TUserEntry* First() { return FUsers.empty() ? nullptr : &FUsers.front(); }
  // The list's notice, sent as the engine sends it (from any thread).
  void Send() { SendMessageA(NotifyWnd.load(), WM_MODULE_NOTIFY, reinterpret_cast<WPARAM>(First()), 0); }
  void Show(const TList& List) {
    Build(List);
    Send();
  }
  void PostRunStarted() const { PostMessageA(NotifyWnd.load(), WM_MODULE_NOTIFY, 0, MN_RUN_STARTED); }
  void PostRunEnded() {
    State = tsStopped;
    PostMessageA(NotifyWnd.load(), WM_MODULE_NOTIFY, 0, MN_RUN_ENDED);
  }
  // Overwrites every text and number of the records, as a monitor that reuses them would.
  void Poison() {
    for (std::string& Text : FTexts) std::memset(Text.data(), 'X', Text.size());
    for (TSessionEntry& S : FSessions) S.Time = S.IdleTime = 0xDEADBEEF;
    for (TFileEntry& F : FFiles) F.FileId = F.Permissions = F.NumLocks = 0xDEADBEEF;
  }

  // Scripted answers.
  void SetHost(const char* Name) { Host = Name ? std::make_unique<std::string>(Name) : nullptr; }
  int CloseError = 0;  // LastError after a close

  // What the window asked.
  std::vector<std::string> HostsSet;  // "(nil)" for nil
  std::vector<TClose> Closes;

  char* STDMETHODCALLTYPE GetHostName() override { return Host ? Host->data() : nullptr; }
  void STDMETHODCALLTYPE SetHostName(const char* Name) override {
    HostsSet.push_back(Name ? Name : "(nil)");
    // As the engine keeps it: upper case with two leading backslashes.
    if (!Name || !*Name) return SetHost(nullptr);
    std::string Upper = CharUpperName(Name);
    SetHost((Upper.rfind("\\\\", 0) == 0 ? Upper : "\\\\" + Upper).c_str());
  }
  int STDMETHODCALLTYPE GetConnListType() override { return 0; }
  void STDMETHODCALLTYPE SetConnListType(int) override {}
  char* STDMETHODCALLTYPE GetConnList() override { return nullptr; }
  void STDMETHODCALLTYPE SetConnList(const char*) override {}
  void STDMETHODCALLTYPE CloseSession(const char* HostName, const char* UserName, const char* ClientName) override {
    Closes.push_back({"session", Str(HostName), Str(UserName), Str(ClientName), 0});
    LastError = CloseError;
  }
  void STDMETHODCALLTYPE CloseUserSessions(const char* HostName, const char* UserName) override {
    Closes.push_back({"user", Str(HostName), Str(UserName), "", 0});
    LastError = CloseError;
  }
  void STDMETHODCALLTYPE CloseOpenFile(const char* HostName, int FileId) override {
    Closes.push_back({"file", Str(HostName), "", "", FileId});
    LastError = CloseError;
  }

 private:
  static std::string Str(const char* S) { return S ? S : "(nil)"; }
  static std::string CharUpperName(const char* Name) {
    std::string Upper = Name;
    CharUpperBuffA(Upper.data(), static_cast<DWORD>(Upper.size()));
    return Upper;
  }
  char* Own(const std::string& Text) {
    FTexts.push_back(Text);
    return FTexts.back().data();
  }

  std::unique_ptr<std::string> Host;
  // Deques: records and texts keep their addresses while more are added.
  std::deque<TUserEntry> FUsers;
  std::deque<TSessionEntry> FSessions;
  std::deque<TFileEntry> FFiles;
  std::deque<std::string> FTexts;
};
