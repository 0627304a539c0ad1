// The IP ports scanner window's texts.
#include "uilib/windows/scanner/HostIPPortsTexts.h"

#include <iterator>

#include "common/DatShare.h"
#include "common/VelStrUtils.h"
#include "common/VelWinShell.h"
#include "uilib/frame/LangFiles.h"
#include "uilib/windows/scanner/HostIPPortsFm.h"

namespace HostIPPortsTexts {

namespace {

// Defaults until ReadTexts replaces them from the language file. Text indexes this array by the tx
// enum, so entries must stay in the enum's order.
TLangText Texts[] = {
    {"13100", "IP ports scanner"},
    {"131011", "Start scanning"},
    {"131012", "Stop scanning"},
    {"13102", "Add hostname"},
    {"13103", "HostName"},
    {"13104", "Delete hostname"},
    {"131071", "Scanning in progress..."},
    {"131072", "Scanning stopped"},
    {"13201", "Some hosts are already scanned. Scan all hosts however?"},
    {"13202", "Host is already in the list."},
    {"13203", "Not a valid address range."},
    {"13204", "More than 65536 hosts in one range."},
    {"13205", "Same address as %s"},
    {"13206", "Name not found"},
    {"131051", "Hostname"},
    {"131052", "IP address"},
    {"131053", "Progress"},
    {"1310531", "ready"},
    {"1310532", "port"},
    {"1310533", "scanned"},
    {"131061", "Port number"},
    {"131062", "Service"},
    {"131073", "Starting..."},
};
// Stops the build when an entry is added to or removed from only one of the table and the enum.
static_assert(std::size(Texts) == txCount);

}  // namespace

// Index is not checked and must be below txCount.
const std::string& Text(size_t Index) {
  return Texts[Index].Text;
}

void ReadTexts(TIniFile& Lang) {
  ReadLangTexts(Lang, HostIPPortsLangSection, Texts);
}

std::string ErrorText(DWORD Code) {
  // A failed name lookup shows the window's own "Name not found" instead of the system's text for
  // these codes.
  if (Code == WSAHOST_NOT_FOUND || Code == WSANO_DATA) return Text(txNameNotFound);
  return GetSysErrorText(Code);
}

std::string ProgressText(int32_t Progress, const std::string& IP) {
  // psReady and psScanned are tested first, so their values are never read as a port or an error
  // code.
  if (Progress == psReady) return Text(txReady);
  if (Progress == psScanned) return Text(txScanned);
  if (Progress < 0) {
    // Negative progress holds a negated error code, so -5 gives code 5. The value is widened to 64
    // bits before negating so that INT32_MIN negates without overflow.
    const auto Code = static_cast<DWORD>(-static_cast<int64_t>(Progress));
    return Code == SameAddressCode ? FormatMsg(Text(txSameAddress), {IP}) : ErrorText(Code);
  }
  // Any other value is the port being probed: 80 gives "port: 80" with the default texts.
  return Text(txPort) + ": " + NumToStr(Progress);
}

}  // namespace HostIPPortsTexts
