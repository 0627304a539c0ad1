// Stand-in network-management library: the NETAPI32 exports the program binds,
// serving scripted servers with the platform's buffer, batching and status contracts.
#include "FakeNetApiState.h"

using namespace fakenet;

// ---- The platform's exports ----

// Their work, under the fake's lock.
static NET_API_STATUS SessionEnum(TState& S, LMSTR ServerName, LMSTR UncClientName, LMSTR UserName, DWORD Level,
                                  LPBYTE* BufPtr, DWORD PrefMaxLen, LPDWORD EntriesRead, LPDWORD TotalEntries,
                                  LPDWORD Resume);
static NET_API_STATUS SessionDel(TState& S, LMSTR ServerName, LMSTR UncClientName, LMSTR UserName);
static NET_API_STATUS FileEnum(TState& S, LMSTR ServerName, LMSTR BasePath, LMSTR UserName, DWORD Level,
                               LPBYTE* BufPtr, DWORD PrefMaxLen, LPDWORD EntriesRead, LPDWORD TotalEntries,
                               PDWORD_PTR Resume);
static NET_API_STATUS FileClose(TState& S, LMSTR ServerName, DWORD FileId);

// AllocBuffer both allocates and registers the block in S.Buffers, which is what lets
// NetApiBufferFree accept it later; a request for zero bytes still yields a distinct one-byte
// block, so success always comes with a non-null pointer.
FAKE_EXPORT NET_API_STATUS WINAPI NetApiBufferAllocate(DWORD ByteCount, LPVOID* Buffer) {
  if (!Buffer) return ERROR_INVALID_PARAMETER;
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  *Buffer = AllocBuffer(S, ByteCount);
  return *Buffer ? NERR_Success : ERROR_NOT_ENOUGH_MEMORY;
}

// A null pointer is accepted as a no-op. Only addresses registered in S.Buffers are given back to
// the heap; anything else is counted in BadFrees and refused, so a test can check that every
// buffer handed out was freed exactly once.
FAKE_EXPORT NET_API_STATUS WINAPI NetApiBufferFree(LPVOID Buffer) {
  if (!Buffer) return NERR_Success;
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  if (S.Buffers.erase(Buffer) == 0) {
    ++S.BadFrees;  // not ours, or freed twice
    return ERROR_INVALID_PARAMETER;
  }
  // The address leaves S.Buffers before the heap gets it back, so the set never holds freed
  // memory.
  HeapFree(GetProcessHeap(), 0, Buffer);
  return NERR_Success;
}

FAKE_EXPORT NET_API_STATUS WINAPI NetServerGetInfo(LMSTR ServerName, DWORD Level, LPBYTE* BufPtr) {
  // The wait happens before the lock is taken, so several threads querying at once are delayed
  // side by side rather than one after another.
  QueryDelay();
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  // The call is recorded before the parameter checks, so a test also sees calls that are rejected.
  Record(S, "NetServerGetInfo", ServerName).Level = Level;
  if (!BufPtr) return ERROR_INVALID_PARAMETER;
  *BufPtr = nullptr;
  TServer* Srv = nullptr;
  // A non-zero status is returned unchanged: either a forced status for this server and function,
  // or ERROR_BAD_NETPATH for a remote name that was never scripted.
  if (const NET_API_STATUS St = FindServer(S, "NetServerGetInfo", ServerName, Srv)) return St;
  std::wstring Name = ServerKey(ServerName);
  // A null name, "" and a name of only backslashes all give the empty key of the local computer,
  // which is reported by this fixed name.
  if (Name.empty()) Name = L"LOCALHOST";
  if (Level == 100) {
    // One block holds the record followed by its string, and the caller frees it with
    // NetApiBufferFree. For example, "PC1" adds 4 wide characters, which is 8 bytes, after the
    // SERVER_INFO_100.
    auto* Buf = static_cast<BYTE*>(AllocBuffer(S, sizeof(SERVER_INFO_100) + Bytes(Name)));
    auto* I = reinterpret_cast<SERVER_INFO_100*>(Buf);
    TPacker P(Buf + sizeof(*I));
    I->sv100_platform_id = Srv->Info.PlatformId;
    I->sv100_name = P.Put(Name);
    *BufPtr = Buf;
    return NERR_Success;
  }
  if (Level == 101) {
    // The size sums name and comment in the same order that the packer writes them below, so the
    // comment ends exactly at the end of the block.
    auto* Buf = static_cast<BYTE*>(AllocBuffer(S, sizeof(SERVER_INFO_101) + Bytes(Name) + Bytes(Srv->Comment)));
    auto* I = reinterpret_cast<SERVER_INFO_101*>(Buf);
    TPacker P(Buf + sizeof(*I));
    I->sv101_platform_id = Srv->Info.PlatformId;
    I->sv101_name = P.Put(Name);
    I->sv101_version_major = Srv->Info.VersionMajor;
    I->sv101_version_minor = Srv->Info.VersionMinor;
    I->sv101_type = Srv->Info.Type;
    I->sv101_comment = P.Put(Srv->Comment);
    *BufPtr = Buf;
    return NERR_Success;
  }
  return ERROR_INVALID_LEVEL;
}

FAKE_EXPORT NET_API_STATUS WINAPI NetWkstaUserEnum(LMSTR ServerName, DWORD Level, LPBYTE* BufPtr, DWORD PrefMaxLen,
                                                   LPDWORD EntriesRead, LPDWORD TotalEntries, LPDWORD Resume) {
  QueryDelay();
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  FakeNetCall& C = Record(S, "NetWkstaUserEnum", ServerName);
  C.Level = Level;
  C.PrefMaxLen = PrefMaxLen;
  C.HasResume = Resume != nullptr;
  if (!BufPtr || !EntriesRead || !TotalEntries) return ERROR_INVALID_PARAMETER;
  // From here on, every failure leaves a null buffer and zero counts, because the outputs are
  // cleared before the server lookup.
  ClearOut(BufPtr, EntriesRead, TotalEntries);
  TServer* Srv = nullptr;
  if (const NET_API_STATUS St = FindServer(S, "NetWkstaUserEnum", ServerName, Srv)) return St;
  // Enumerate sizes each entry with the first lambda and fills it with the second, so both must
  // cover the same strings or the packed text overruns the block.
  if (Level == 0)
    return Enumerate<WKSTA_USER_INFO_0>(
        S, Srv->Users, BufPtr, PrefMaxLen, EntriesRead, TotalEntries, Resume,
        [](const TUserRec& R) { return Bytes(R.UserName); },
        [](WKSTA_USER_INFO_0& I, const TUserRec& R, TPacker& P) { I.wkui0_username = P.Put(R.UserName); });
  if (Level == 1)
    return Enumerate<WKSTA_USER_INFO_1>(
        S, Srv->Users, BufPtr, PrefMaxLen, EntriesRead, TotalEntries, Resume,
        [](const TUserRec& R) {
          // Each term includes its terminator, so four empty strings still take 4 wide characters.
          return Bytes(R.UserName) + Bytes(R.LogonDomain) + Bytes(R.OtherDomains) + Bytes(R.LogonServer);
        },
        [](WKSTA_USER_INFO_1& I, const TUserRec& R, TPacker& P) {
          I.wkui1_username = P.Put(R.UserName);
          I.wkui1_logon_domain = P.Put(R.LogonDomain);
          I.wkui1_oth_domains = P.Put(R.OtherDomains);
          I.wkui1_logon_server = P.Put(R.LogonServer);
        });
  return ERROR_INVALID_LEVEL;
}

FAKE_EXPORT NET_API_STATUS WINAPI NetShareEnum(LMSTR ServerName, DWORD Level, LPBYTE* BufPtr, DWORD PrefMaxLen,
                                               LPDWORD EntriesRead, LPDWORD TotalEntries, LPDWORD Resume) {
  QueryDelay();
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  FakeNetCall& C = Record(S, "NetShareEnum", ServerName);
  C.Level = Level;
  C.PrefMaxLen = PrefMaxLen;
  C.HasResume = Resume != nullptr;
  if (!BufPtr || !EntriesRead || !TotalEntries) return ERROR_INVALID_PARAMETER;
  ClearOut(BufPtr, EntriesRead, TotalEntries);
  TServer* Srv = nullptr;
  if (const NET_API_STATUS St = FindServer(S, "NetShareEnum", ServerName, Srv)) return St;
  if (Level == 0)
    return Enumerate<SHARE_INFO_0>(
        S, Srv->Shares, BufPtr, PrefMaxLen, EntriesRead, TotalEntries, Resume,
        [](const TShareRec& R) { return Bytes(R.NetName); },
        [](SHARE_INFO_0& I, const TShareRec& R, TPacker& P) { I.shi0_netname = P.Put(R.NetName); });
  if (Level == 1)
    return Enumerate<SHARE_INFO_1>(
        S, Srv->Shares, BufPtr, PrefMaxLen, EntriesRead, TotalEntries, Resume,
        [](const TShareRec& R) { return Bytes(R.NetName) + Bytes(R.Remark); },
        [](SHARE_INFO_1& I, const TShareRec& R, TPacker& P) {
          I.shi1_netname = P.Put(R.NetName);
          // The type is a plain number, which is why the size lambda counts only the two strings.
          I.shi1_type = R.Type;
          I.shi1_remark = P.Put(R.Remark);
        });
  return ERROR_INVALID_LEVEL;
}

FAKE_EXPORT NET_API_STATUS WINAPI NetSessionEnum(LMSTR ServerName, LMSTR UncClientName, LMSTR UserName, DWORD Level,
                                                 LPBYTE* BufPtr, DWORD PrefMaxLen, LPDWORD EntriesRead,
                                                 LPDWORD TotalEntries, LPDWORD Resume) {
  // The scripted delay waits under its own lock before the main lock is taken, so delayed calls
  // overlap and a test can release them together.
  CallDelay("NetSessionEnum");
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  // Reloading here, under the lock and before the lookup, means that a script edited between calls
  // takes effect on the next call to these four functions.
  LoadScript(S);
  const NET_API_STATUS Status =
      SessionEnum(S, ServerName, UncClientName, UserName, Level, BufPtr, PrefMaxLen, EntriesRead, TotalEntries, Resume);
  // The journal line carries the raw server text (shown as "(nil)" when null), the level and the
  // status, whatever path produced it.
  Journal(L"NetSessionEnum|" + JournalText(ServerName) + L"|" + std::to_wstring(Level) + L"|" + std::to_wstring(Status));
  return Status;
}

NET_API_STATUS SessionEnum(TState& S, LMSTR ServerName, LMSTR UncClientName, LMSTR UserName, DWORD Level,
                           LPBYTE* BufPtr, DWORD PrefMaxLen, LPDWORD EntriesRead, LPDWORD TotalEntries,
                           LPDWORD Resume) {
  FakeNetCall& C = Record(S, "NetSessionEnum", ServerName);
  C.Level = Level;
  C.PrefMaxLen = PrefMaxLen;
  C.HasResume = Resume != nullptr;
  // Arg1 and Arg2 keep the text along with a nil flag, so a test can tell a null argument from an
  // empty one.
  CopyText(C.Arg1, C.Arg1Nil, UncClientName);
  CopyText(C.Arg2, C.Arg2Nil, UserName);
  if (!BufPtr || !EntriesRead || !TotalEntries) return ERROR_INVALID_PARAMETER;
  ClearOut(BufPtr, EntriesRead, TotalEntries);
  TServer* Srv = nullptr;
  if (const NET_API_STATUS St = FindServer(S, "NetSessionEnum", ServerName, Srv)) return St;
  // The client filter strips leading backslashes and upper-cases both sides, so "\\pc1" selects a
  // record named "PC1". A null client or user filter selects every record on that field.
  std::vector<TSessionRec> Sel;
  for (const TSessionRec& R : Srv->Sessions)
    if ((!UncClientName || ClientKey(R.ClientName) == ServerKey(UncClientName)) && Matches(R.UserName, UserName))
      Sel.push_back(R);
  if (Level == 0)
    return Enumerate<SESSION_INFO_0>(
        S, Sel, BufPtr, PrefMaxLen, EntriesRead, TotalEntries, Resume,
        [](const TSessionRec& R) { return Bytes(R.ClientName); },
        [](SESSION_INFO_0& I, const TSessionRec& R, TPacker& P) { I.sesi0_cname = P.Put(R.ClientName); });
  if (Level == 10)
    return Enumerate<SESSION_INFO_10>(
        S, Sel, BufPtr, PrefMaxLen, EntriesRead, TotalEntries, Resume,
        [](const TSessionRec& R) { return Bytes(R.ClientName) + Bytes(R.UserName); },
        [](SESSION_INFO_10& I, const TSessionRec& R, TPacker& P) {
          I.sesi10_cname = P.Put(R.ClientName);
          I.sesi10_username = P.Put(R.UserName);
          // The times are copied as scripted numbers and take no string space.
          I.sesi10_time = R.Time;
          I.sesi10_idle_time = R.IdleTime;
        });
  return ERROR_INVALID_LEVEL;
}

FAKE_EXPORT NET_API_STATUS WINAPI NetSessionDel(LMSTR ServerName, LMSTR UncClientName, LMSTR UserName) {
  CallDelay("NetSessionDel");
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  LoadScript(S);
  const NET_API_STATUS Status = SessionDel(S, ServerName, UncClientName, UserName);
  Journal(L"NetSessionDel|" + JournalText(ServerName) + L"|" + JournalText(UncClientName) + L"|" +
          JournalText(UserName) + L"|" + std::to_wstring(Status));
  return Status;
}

NET_API_STATUS SessionDel(TState& S, LMSTR ServerName, LMSTR UncClientName, LMSTR UserName) {
  FakeNetCall& C = Record(S, "NetSessionDel", ServerName);
  CopyText(C.Arg1, C.Arg1Nil, UncClientName);
  CopyText(C.Arg2, C.Arg2Nil, UserName);
  TServer* Srv = nullptr;
  // The server lookup comes before the argument checks, so a forced status or an unknown server
  // wins over ERROR_INVALID_PARAMETER.
  if (const NET_API_STATUS St = FindServer(S, "NetSessionDel", ServerName, Srv)) return St;
  if (!UncClientName && !UserName) return ERROR_INVALID_PARAMETER;
  // The client must be given as two backslashes and a name; "pc1" or a bare "\\" fails as an
  // unknown client rather than as a bad parameter.
  if (UncClientName && !ProtocolClient(UncClientName)) return NERR_ClientNameNotFound;
  const std::wstring Key = ServerKey(ServerName);
  bool Found = false;
  // i advances only on a mismatch, because RemoveClosed erases the matching session, along with
  // any other session of the same client and user, from this same vector.
  for (size_t i = 0; i < Srv->Sessions.size();) {
    const TSessionRec& R = Srv->Sessions[i];
    if ((UncClientName && ClientKey(R.ClientName) != ServerKey(UncClientName)) || !Matches(R.UserName, UserName)) {
      ++i;
      continue;
    }
    Found = true;
    // The closure is kept with its server key so that LoadScript applies it again after a reread
    // of the script brings the session back.
    S.ClosedSessions.push_back({Key, ClientKey(R.ClientName), Upper(R.UserName)});
    // Removes this session (so i is the next one) and the files it had open.
    RemoveClosed(S, Key, S.ClosedSessions.back());
  }
  // A call that matches nothing fails the same way whether it filtered by client, by user or by
  // both.
  return Found ? NERR_Success : NERR_ClientNameNotFound;
}

FAKE_EXPORT NET_API_STATUS WINAPI NetFileEnum(LMSTR ServerName, LMSTR BasePath, LMSTR UserName, DWORD Level,
                                              LPBYTE* BufPtr, DWORD PrefMaxLen, LPDWORD EntriesRead,
                                              LPDWORD TotalEntries, PDWORD_PTR Resume) {
  CallDelay("NetFileEnum");
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  LoadScript(S);
  const NET_API_STATUS Status =
      FileEnum(S, ServerName, BasePath, UserName, Level, BufPtr, PrefMaxLen, EntriesRead, TotalEntries, Resume);
  Journal(L"NetFileEnum|" + JournalText(ServerName) + L"|" + std::to_wstring(Level) + L"|" + std::to_wstring(Status));
  return Status;
}

NET_API_STATUS FileEnum(TState& S, LMSTR ServerName, LMSTR BasePath, LMSTR UserName, DWORD Level, LPBYTE* BufPtr,
                        DWORD PrefMaxLen, LPDWORD EntriesRead, LPDWORD TotalEntries, PDWORD_PTR Resume) {
  FakeNetCall& C = Record(S, "NetFileEnum", ServerName);
  C.Level = Level;
  C.PrefMaxLen = PrefMaxLen;
  C.HasResume = Resume != nullptr;
  CopyText(C.Arg1, C.Arg1Nil, BasePath);
  CopyText(C.Arg2, C.Arg2Nil, UserName);
  if (!BufPtr || !EntriesRead || !TotalEntries) return ERROR_INVALID_PARAMETER;
  ClearOut(BufPtr, EntriesRead, TotalEntries);
  TServer* Srv = nullptr;
  if (const NET_API_STATUS St = FindServer(S, "NetFileEnum", ServerName, Srv)) return St;
  std::vector<TFileRec> Sel;
  // A null BasePath gives an empty prefix that matches every path. The match ignores case, so
  // "C:\DATA" selects "c:\data\a.txt", and a path shorter than the prefix never matches.
  const std::wstring Base = Upper(Text(BasePath));
  for (const TFileRec& R : Srv->Files)
    if (Upper(R.PathName).compare(0, Base.size(), Base) == 0 && Matches(R.UserName, UserName)) Sel.push_back(R);
  // FILE_INFO_2 holds no strings, so each entry costs exactly sizeof(FILE_INFO_2) against
  // PrefMaxLen.
  if (Level == 2)
    return Enumerate<FILE_INFO_2>(
        S, Sel, BufPtr, PrefMaxLen, EntriesRead, TotalEntries, Resume, [](const TFileRec&) { return size_t{0}; },
        [](FILE_INFO_2& I, const TFileRec& R, TPacker&) { I.fi2_id = R.Id; });
  if (Level == 3)
    return Enumerate<FILE_INFO_3>(
        S, Sel, BufPtr, PrefMaxLen, EntriesRead, TotalEntries, Resume,
        [](const TFileRec& R) { return Bytes(R.PathName) + Bytes(R.UserName); },
        [](FILE_INFO_3& I, const TFileRec& R, TPacker& P) {
          I.fi3_id = R.Id;
          I.fi3_permissions = R.Permissions;
          I.fi3_num_locks = R.NumLocks;
          I.fi3_pathname = P.Put(R.PathName);
          I.fi3_username = P.Put(R.UserName);
        });
  return ERROR_INVALID_LEVEL;
}

FAKE_EXPORT NET_API_STATUS WINAPI NetFileClose(LMSTR ServerName, DWORD FileId) {
  CallDelay("NetFileClose");
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  LoadScript(S);
  const NET_API_STATUS Status = FileClose(S, ServerName, FileId);
  Journal(L"NetFileClose|" + JournalText(ServerName) + L"|" + std::to_wstring(FileId) + L"|" + std::to_wstring(Status));
  return Status;
}

NET_API_STATUS FileClose(TState& S, LMSTR ServerName, DWORD FileId) {
  Record(S, "NetFileClose", ServerName).Number = FileId;
  TServer* Srv = nullptr;
  if (const NET_API_STATUS St = FindServer(S, "NetFileClose", ServerName, Srv)) return St;
  // Only the first record with this id is erased. The closure is then remembered by server key and
  // id so that a later script reload does not reopen the file.
  for (size_t i = 0; i < Srv->Files.size(); ++i) {
    if (Srv->Files[i].Id == FileId) {
      Srv->Files.erase(Srv->Files.begin() + static_cast<std::ptrdiff_t>(i));
      S.ClosedFiles.push_back({ServerKey(ServerName), FileId});
      return NERR_Success;
    }
  }
  return NERR_FileIdNotFound;
}

FAKE_EXPORT UCHAR WINAPI Netbios(PNCB Ncb) {
  // A null NCB is refused before anything is recorded.
  if (!Ncb) return NRC_INVADDRESS;
  // Only adapter-status queries are slowed; resets and refused commands return at once.
  if (Ncb->ncb_command == NCBASTAT) QueryDelay();
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  FakeNetCall& C = Record(S, "Netbios", nullptr);
  C.NcbCommand = Ncb->ncb_command;
  C.NcbLana = Ncb->ncb_lana_num;
  C.NcbLength = Ncb->ncb_length;
  // The call name is copied byte for byte, all 16 bytes, because it need not be terminated.
  std::memcpy(C.NcbCallName, Ncb->ncb_callname, sizeof(C.NcbCallName));
  // NcbCommands keeps every command in order, while Calls holds only the latest Netbios call.
  S.NcbCommands.push_back(Ncb->ncb_command);

  UCHAR Ret = NRC_ILLCMD;
  // Any command with the asynchronous bit set is refused, whatever the base command is.
  if (Ncb->ncb_command & kNcbAsyncFlag) {
    Ret = NRC_ILLCMD;  // only waiting calls are served
  } else if (Ncb->ncb_command == NCBRESET) {
    Ret = NRC_GOODRET;
  } else if (Ncb->ncb_command == NCBASTAT) {
    if (Ncb->ncb_lana_num != 0) {
      Ret = NRC_BRIDGE;
    } else if (!Ncb->ncb_buffer || Ncb->ncb_length < sizeof(ADAPTER_STATUS)) {
      Ret = NRC_BUFLEN;
    } else {
      Ret = NRC_CMDTMO;  // nobody answers that name
      for (const TAdapter& A : S.Adapters) {
        // The whole 16-byte name is compared, padding included, so a call name that differs only
        // in its padding finds no adapter.
        if (std::memcmp(A.Name, Ncb->ncb_callname, sizeof(A.Name)) != 0) continue;
        ADAPTER_STATUS St{};
        std::memcpy(St.adapter_address, A.Address, sizeof(St.adapter_address));
        St.name_count = 1;  // a node names itself: a reply without names is no answer
        NAME_BUFFER Own{};
        std::memcpy(Own.name, A.Name, sizeof(Own.name));
        const bool NameFits = Ncb->ncb_length >= sizeof(St) + sizeof(Own);
        std::memcpy(Ncb->ncb_buffer, &St, sizeof(St));
        if (NameFits) std::memcpy(Ncb->ncb_buffer + sizeof(St), &Own, sizeof(Own));
        // For example, a buffer exactly sizeof(ADAPTER_STATUS) long gets only the status, still
        // with name_count 1, and ncb_length stays at that size.
        Ncb->ncb_length = static_cast<WORD>(sizeof(St) + (NameFits ? sizeof(Own) : 0));
        Ret = NRC_GOODRET;
        break;
      }
    }
  }
  // The result is stored in both NCB fields as well as returned, so callers reading any of the
  // three see the same code.
  Ncb->ncb_retcode = Ret;
  Ncb->ncb_cmd_cplt = Ret;
  return Ret;
}
