// The IP ports scanner window's texts (its section of the language file), and the texts
// it makes of a host's progress and of a scan's errors.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

class TIniFile;

namespace HostIPPortsTexts {

// The window's texts, in the order the language file is read.
enum : size_t {
  txTitle,
  txScanStart,
  txScanStop,
  txHostAdd,
  txHostName,
  txHostDel,
  txScanning,
  txStopped,
  txRescan,
  txHostListed,
  txBadRange,
  txTooManyHosts,
  txSameAddress,
  txNameNotFound,
  txHostHeader,
  txAddressHeader,
  txProgressHeader,
  txReady,
  txPort,
  txScanned,
  txPortHeader,
  txServiceHeader,
  txStarting,
  txCount
};

const std::string& Text(size_t Index);
// Reads the texts from the open language file.
void ReadTexts(TIniFile& Lang);

// A scan's error in words: a name lookup's own codes read as nothing a user knows.
std::string ErrorText(DWORD Code);
// The progress cell of a host: ready, scanned, the port in scan, or why the scan
// ended before every port was probed (IP: the host's address, empty when none).
std::string ProgressText(int32_t Progress, const std::string& IP);

// Between a host's name and its address in a cell, and between the header's captions.
constexpr char LineBreak[] = "\r\n";
// Inside a host cell's frame, at 96 DPI.
constexpr int CellPadding = 2;

// The scanner's codes for a refused range entry (the system's texts for them are not
// about ranges).
constexpr DWORD BadRangeCode = ERROR_INVALID_DATA;
constexpr DWORD TooManyHostsCode = ERROR_NOT_ENOUGH_QUOTA;
// The scanner's progress code of a name refused for the address of another listed host.
constexpr DWORD SameAddressCode = ERROR_ALREADY_EXISTS;

}  // namespace HostIPPortsTexts
