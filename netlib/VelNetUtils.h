// The local computer name and the small text helpers of the network layer that need
// no run-time binding; both deliverables compile this unit (the window library only
// for the computer name).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "common/VelStrUtils.h"

// Upper-case computer name from the registry, read on the first call (from any thread)
// and kept for the life of the process: nil when the key cannot be opened, an empty
// text when the value cannot be read.
const char* LocalComputerName();

constexpr char kComputerNameKey[] = "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
constexpr char kComputerNameValue[] = "ComputerName";

// The reading of Root\SubKey's "ComputerName" value, upper-cased in place; the caller owns it.
PChar ReadComputerNameKey(HKEY Root, const char* SubKey);

// Name without its leading backslashes ("\\host" -> "host"); nil stays nil.
const char* SkipBackslashes(const char* Name);

constexpr size_t kNetbiosNameSize = 16;
// A NetBIOS call name: the first 16 characters of Name, blank-padded, case kept.
void MakeNetbiosName(const char* Name, unsigned char (&Out)[kNetbiosNameSize]);

// Six bytes as two upper-case hex digits each, separated by single blanks.
std::string FormatMacAddress(const unsigned char* Address);

// Share kinds of the network-management share type (compared whole, so special
// shares are skUnknown) and of a network resource's dwType.
int32_t ShareKindOfNetType(uint32_t NetType);
int32_t ShareKindOfResourceType(uint32_t ResourceType);
