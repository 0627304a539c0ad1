// The program's own SNMP extension agent over IP Helper: MIB-II tcpConnTable and udpTable,
// for systems whose own agent is missing or lists no TCP connections.
#pragma once

#include "netlib/VelNetLib.h"

#include <iphlpapi.h>

#include <cstdint>

// All six entry points are bound; names and values it hands out are allocated and freed by its
// own utility functions (never mix them with SNMPAPI.DLL's).
const TSnmpEntries& IpHelperAgentEntries();

// True when IP Helper lists at least one TCP row (the engine's switch test).
bool IpHelperListsTcpRows();

// Test seam: the two table reads (nil restores GetTcpTable/GetUdpTable).
using TIpHelperTcpRead = DWORD(WINAPI*)(PMIB_TCPTABLE Table, PULONG Size, BOOL Order);
using TIpHelperUdpRead = DWORD(WINAPI*)(PMIB_UDPTABLE Table, PULONG Size, BOOL Order);
void IpHelperAgentSetTableReaders(TIpHelperTcpRead Tcp, TIpHelperUdpRead Udp);

// Test hook: blocks the agent's utility functions handed out and not yet freed.
int64_t IpHelperAgentOutstandingBlocks();
