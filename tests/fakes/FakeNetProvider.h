// The neighbourhood that the test network provider (fakenp.dll) serves through the
// system's router, once a prefix has it registered (with-test-provider.sh): one
// workgroup with two hosts named so that they resolve to loopback addresses, a
// container that lists itself, and an entry too large for a 16 KiB buffer. The
// provider hands out one entry per call, whatever the caller asks for.
#pragma once

#include <windows.h>
#include <winnetwk.h>

// Key under Services and in ProviderOrder, and the name the router shows for it.
constexpr char kTestProviderKey[] = "LumidexTestNP";
constexpr wchar_t kTestProviderName[] = L"Lumidex Test Network";
constexpr char kTestProviderNameA[] = "Lumidex Test Network";

constexpr char kTestWorkgroup[] = "LUMIDEXNET";
constexpr char kTestLoopContainer[] = "Loop";
constexpr char kTestOversizedName[] = "\\\\localhost\\Oversized";
// Comment length of the oversized entry: larger than a 16 KiB buffer in either form.
constexpr size_t kTestOversizedCommentChars = 20000;

struct TProviderEntry {
  const wchar_t* Container;  // remote name of the container it is listed in; L"" = the top
  DWORD Type;
  DWORD DisplayType;
  DWORD Usage;
  const wchar_t* RemoteName;
  const wchar_t* Comment;  // nil for the oversized entry, whose comment is generated
};

// In listing order within each container.
constexpr TProviderEntry kTestNeighbourhood[] = {
    {L"", RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_DOMAIN, RESOURCEUSAGE_CONTAINER, L"LUMIDEXNET", L"Test workgroup"},
    {L"LUMIDEXNET", RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_SERVER, RESOURCEUSAGE_CONTAINER, L"\\\\localhost",
     L"Loopback host"},
    {L"LUMIDEXNET", RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_SERVER, RESOURCEUSAGE_CONTAINER, L"\\\\127.0.0.2", L""},
    {L"LUMIDEXNET", RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_GENERIC, RESOURCEUSAGE_CONTAINER, L"Loop",
     L"Lists itself"},
    {L"LUMIDEXNET", RESOURCETYPE_DISK, RESOURCEDISPLAYTYPE_SHARE, RESOURCEUSAGE_CONNECTABLE,
     L"\\\\localhost\\Oversized", nullptr},
    {L"\\\\localhost", RESOURCETYPE_DISK, RESOURCEDISPLAYTYPE_SHARE, RESOURCEUSAGE_CONNECTABLE,
     L"\\\\localhost\\Public", L"Public files"},
    {L"\\\\127.0.0.2", RESOURCETYPE_DISK, RESOURCEDISPLAYTYPE_SHARE, RESOURCEUSAGE_CONNECTABLE,
     L"\\\\127.0.0.2\\Docs", L""},
    {L"\\\\127.0.0.2", RESOURCETYPE_PRINT, RESOURCEDISPLAYTYPE_SHARE, RESOURCEUSAGE_CONNECTABLE,
     L"\\\\127.0.0.2\\Printer", L"Laser"},
    {L"Loop", RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_GENERIC, RESOURCEUSAGE_CONTAINER, L"Loop", L"Lists itself"},
};
