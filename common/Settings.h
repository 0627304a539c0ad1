// The program's names and the sections and keys of Lumidex.ini, written once for the
// shell, the engines and the window library.
#pragma once

#include <cstdint>

constexpr char ProgramTitle[] = "Lumidex";  // window title and every message box's caption
constexpr char SettingsFileName[] = "Lumidex.ini";

// Sections; the engines' sections also hold their messages in a language file.
constexpr char SectionStartup[] = "Startup";
constexpr char SectionCommon[] = "Common";
constexpr char SectionInterface[] = "Interface";
constexpr char SectionNetworkTree[] = "NetworkTree";
constexpr char SectionSessionsFiles[] = "HostSessionsFiles";
constexpr char SectionSNMPConn[] = "HostSNMPConn";
constexpr char SectionIPPorts[] = "HostIPPorts";

// Startup
constexpr char KeyAllowMultipleRun[] = "AllowMultipleRun";
constexpr char KeyTrayIcon[] = "TrayIcon";
// Common
constexpr char KeyLogFilesPath[] = "LogFilesPath";
constexpr char KeyLangFilesPath[] = "LangFilesPath";
// Kilobytes a log file may reach before it moves to <name>.old and starts anew; 0: no bound.
constexpr char KeyLogMaxSize[] = "LogMaxSize";
constexpr int32_t DefaultLogMaxSize = 10240;
// Interface
constexpr char KeyLanguageFile[] = "LanguageFile";
// Every engine's section
constexpr char KeyLogEnabled[] = "LogEnabled";
constexpr char KeyLogFileName[] = "LogFileName";
// The two monitors
constexpr char KeyRunAuto[] = "RunAuto";
constexpr char KeyUpdateTimeInterval[] = "UpdateTimeInterval";
// The connections window: rows that came, went or changed state in the last poll shown
// in colours (0: off)
constexpr char KeyHighlightChanges[] = "HighlightChanges";
// The sessions monitor and the port scanner
constexpr char KeyDefaultHostName[] = "DefaultHostName";
// The sessions monitor
constexpr char KeyConnListType[] = "ConnListType";
constexpr char KeyConnListFile[] = "ConnListFile";
constexpr char DefaultConnListFile[] = "HSFConn.txt";
// The network tree
constexpr char KeyGetHiddenShares[] = "GetHiddenShares";
constexpr char KeyGetHostIP[] = "GetHostIP";
constexpr char KeyGetHostMAC[] = "GetHostMAC";
constexpr char KeyGetHostOS[] = "GetHostOS";
constexpr char KeyGetHostCurUsers[] = "GetHostCurUsers";
constexpr char KeyHostInfoThreads[] = "HostInfoThreads";
// The port scanner
constexpr char KeyPortNumStart[] = "PortNumStart";
constexpr char KeyPortNumEnd[] = "PortNumEnd";
constexpr char KeyParallelConnects[] = "ParallelConnects";
// Connects in flight per scanned host: what the scanner takes and the Options window offers.
constexpr int32_t DefaultParallelConnects = 256;
constexpr int32_t MinParallelConnects = 1;
constexpr int32_t MaxParallelConnects = 1024;
// How long a probe may go unanswered (ms): the limit itself without adaptation, the
// most an adapted limit reaches with it.
constexpr char KeyProbeTimeout[] = "ProbeTimeout";
constexpr int32_t DefaultProbeTimeout = 1000;
constexpr int32_t MinProbeTimeout = 100;
constexpr int32_t MaxProbeTimeout = 10000;
// Tries after the first for a port that stayed silent.
constexpr char KeyProbeRetries[] = "ProbeRetries";
constexpr int32_t DefaultProbeRetries = 2;
constexpr int32_t MinProbeRetries = 0;
constexpr int32_t MaxProbeRetries = 5;
// Limits, retries and the window follow what the host's answers show (0: off).
constexpr char KeyAdaptiveTiming[] = "AdaptiveTiming";
constexpr int32_t DefaultAdaptiveTiming = 1;

// The engines' Boolean keys count as set when the low eight bits are not 0.
constexpr bool EngineFlagSet(int32_t Value) {
  return (Value & 0xFF) != 0;
}
