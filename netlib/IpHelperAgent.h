// The program's own SNMP extension agent over IP Helper: MIB-II tcpConnTable and udpTable,
// for systems whose own agent is missing or lists no TCP connections. Asked to, it reads
// the extended IPv4 tables where the system has them, so the owners come with the rows.
#pragma once

#include "netlib/VelNetLib.h"

#include <iphlpapi.h>

#include <cstdint>
#include <vector>

#include "netlib/ConnTables.h"

// All six entry points are bound; names and values it hands out are allocated and freed by its
// own utility functions (never mix them with SNMPAPI.DLL's).
const TSnmpEntries& IpHelperAgentEntries();

// True when IP Helper lists at least one TCP row (the engine's switch test).
bool IpHelperListsTcpRows();

// Whether the calling thread's next walks read the extended tables, with the owners (where
// the system has them), or the plain ones; plain until asked.
void IpHelperAgentReadOwners(bool Read);
// The owners of the rows the calling thread's last walks of both tables read, in index
// order; false when they came from the plain tables (no owners known) or nothing was read.
bool IpHelperAgentOwners(std::vector<TConnOwner>& Owners);

// Test seam: the two plain table reads (nil restores GetTcpTable/GetUdpTable). While one is
// set, the agent reads the plain tables even where the extended ones exist.
using TIpHelperTcpRead = DWORD(WINAPI*)(PMIB_TCPTABLE Table, PULONG Size, BOOL Order);
using TIpHelperUdpRead = DWORD(WINAPI*)(PMIB_UDPTABLE Table, PULONG Size, BOOL Order);
void IpHelperAgentSetTableReaders(TIpHelperTcpRead Tcp, TIpHelperUdpRead Udp);

// Test hook: blocks the agent's utility functions handed out and not yet freed.
int64_t IpHelperAgentOutstandingBlocks();
