// The module contract shared by Lumidex.exe and LumUiLib.dll: interfaces, GUIDs,
// run states, window types and the two messages engines and windows exchange.
#pragma once

#include <windows.h>
#include <unknwn.h>

// Interface types on the contract.
using TLumBool = BYTE;  // one byte: 0 false, anything else true

// Run states.
constexpr int tsStopped = 0;
constexpr int tsRunning = 1;
constexpr int tsSuspended = 2;

// Messages: engine -> module window, and between the windows and the main window.
constexpr UINT WM_MODULE_NOTIFY = WM_USER + 0xF0;  // 0x4F0
constexpr UINT WM_WINDOW_NOTIFY = WM_USER + 0xF1;  // 0x4F1
static_assert(WM_MODULE_NOTIFY == 0x4F0 && WM_WINDOW_NOTIFY == 0x4F1);

// WM_MODULE_NOTIFY lParam values with wParam 0.
constexpr LPARAM MN_RUN_STARTED = -1;
constexpr LPARAM MN_RUN_ENDED = -2;
// A monitor's poll failed (sent; wParam the error code): the last list stays as it was.
constexpr LPARAM MN_POLL_FAILED = -3;
// WM_WINDOW_NOTIFY lParam values.
constexpr LPARAM WN_CLOSED = 1;
constexpr LPARAM WN_LANGUAGE = 2;

// Window types of CreateLumidexWindow.
constexpr DWORD wtOptions = 1;
constexpr DWORD wtNetTree = 10;
constexpr DWORD wtHostSessionsFiles = 11;
constexpr DWORD wtHostSNMPConn = 12;
constexpr DWORD wtIPPorts = 13;

// Interface identifiers (declared as plain GUIDs: __uuidof does not link with mingw).
extern const GUID IID_INetTree;            // {8B927FC5-0909-4EF4-8987-1A7242CB46DE}
extern const GUID IID_IHostSessionsFiles;  // {0D75CCE6-5679-4140-AC2C-17E7CE2774BF}
extern const GUID IID_IHostSNMPConn;       // {B7F2A683-8977-427A-A747-5F6E78326345}
extern const GUID IID_IIPPorts;            // {D1B588D4-C184-42C9-95C7-4F24FA5901AC}

struct TNetNode;
struct TUserEntry;
struct TConnInfo;
struct TScanHost;

// Each method list is written once, as M(result, name, (parameters), (argument names)),
// and expanded both for the pure declarations and for forwarders, so that the slot
// order of a declaration and of its implementations cannot drift apart.
// Slots 3-6.
#define LUMIDEX_TASK_METHODS(M)                       \
  M(TLumBool, LoadSettings, (), ())                   \
  M(int, GetState, (), ())                            \
  M(void, SetState, (int NewState), (NewState))       \
  M(int, GetLastErrorCode, (), ())

// INetTree, slots 7-8.
#define LUMIDEX_NETTREE_METHODS(M)                    \
  M(TNetNode*, GetNodeList, (), ())                   \
  M(int, GetHostInfoMask, (), ())

// IHostSessionsFiles, slots 7-15.
#define LUMIDEX_SESSIONSFILES_METHODS(M)                                              \
  M(char*, GetHostName, (), ())                                                       \
  M(void, SetHostName, (const char* HostName), (HostName))                            \
  M(int, GetConnListType, (), ())                                                     \
  M(void, SetConnListType, (int Value), (Value))                                      \
  M(char*, GetConnList, (), ())                                                       \
  M(void, SetConnList, (const char* Text), (Text))                                    \
  M(void, CloseSession, (const char* HostName, const char* UserName,                  \
                         const char* ClientName), (HostName, UserName, ClientName))   \
  M(void, CloseUserSessions, (const char* HostName, const char* UserName),            \
    (HostName, UserName))                                                             \
  M(void, CloseOpenFile, (const char* HostName, int FileId), (HostName, FileId))

// IHostSNMPConn, slot 7.
#define LUMIDEX_SNMPCONN_METHODS(M)                   \
  M(TConnInfo*, GetConnectionList, (), ())

// IIPPorts, slots 7-12.
#define LUMIDEX_IPPORTS_METHODS(M)                             \
  M(int, GetPortNumStart, (), ())                              \
  M(int, GetPortNumEnd, (), ())                                \
  M(TScanHost*, GetHostList, (), ())                           \
  M(TLumBool, AddHost, (const char* HostName), (HostName))     \
  M(TLumBool, DeleteHost, (const char* HostName), (HostName))  \
  M(TLumBool, ClearResults, (), ())

#define LUMIDEX_DECLARE_PURE(R, N, P, A) virtual R STDMETHODCALLTYPE N P = 0;
#define LUMIDEX_DECLARE_OVERRIDE(R, N, P, A) R STDMETHODCALLTYPE N P override;

// The base interface of every module (IInterface = IUnknown).
struct ILumidexTask : public IUnknown {
  LUMIDEX_TASK_METHODS(LUMIDEX_DECLARE_PURE)
};

struct INetTree : public ILumidexTask {
  LUMIDEX_NETTREE_METHODS(LUMIDEX_DECLARE_PURE)
};

struct IHostSessionsFiles : public ILumidexTask {
  LUMIDEX_SESSIONSFILES_METHODS(LUMIDEX_DECLARE_PURE)
};

struct IHostSNMPConn : public ILumidexTask {
  LUMIDEX_SNMPCONN_METHODS(LUMIDEX_DECLARE_PURE)
};

struct IIPPorts : public ILumidexTask {
  LUMIDEX_IPPORTS_METHODS(LUMIDEX_DECLARE_PURE)
};

// The identifier each module interface answers to.
template <class I> struct TModuleIID;
template <> struct TModuleIID<INetTree> { static const GUID& Get() { return IID_INetTree; } };
template <> struct TModuleIID<IHostSessionsFiles> {
  static const GUID& Get() { return IID_IHostSessionsFiles; }
};
template <> struct TModuleIID<IHostSNMPConn> { static const GUID& Get() { return IID_IHostSNMPConn; } };
template <> struct TModuleIID<IIPPorts> { static const GUID& Get() { return IID_IIPPorts; } };
