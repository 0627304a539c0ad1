// Layout checks of the shared records: a change here breaks the other deliverable.
#include "common/DatShare.h"

#define LUM_FIELD_AT(T, F, Off32, Off64) \
  static_assert(offsetof(T, F) == (sizeof(void*) == 4 ? (Off32) : (Off64)), #T "." #F)

LUM_FIELD_AT(TNetNode, RemoteName, 12, 16);
LUM_FIELD_AT(TNetNode, Next, 24, 40);
LUM_FIELD_AT(TNetNode, InfoMask, 32, 56);
LUM_FIELD_AT(TNetNode, InfoTexts, 36, 64);
LUM_FIELD_AT(TNetNode, Reserved, 40, 72);
LUM_FIELD_AT(TSessionEntry, ClientName, 4, 8);
LUM_FIELD_AT(TSessionEntry, Next, 16, 24);
LUM_FIELD_AT(TFileEntry, PathName, 16, 16);
LUM_FIELD_AT(TFileEntry, Next, 20, 24);
LUM_FIELD_AT(TUserEntry, Next, 12, 24);
LUM_FIELD_AT(TConnInfo, Next, 24, 24);
LUM_FIELD_AT(TConnInfo, Seen, 28, 32);
LUM_FIELD_AT(TScanHost, Progress, 8, 16);
LUM_FIELD_AT(TScanHost, Ports, 16, 24);
LUM_FIELD_AT(TScanHost, Next, 24, 40);
static_assert(sizeof(void*) == 8 || sizeof(TScanHost) == 28, "TScanHost is seven 32-bit fields");
// The eight fixed fields of TConnInfo come first; the additions start right after them.
LUM_FIELD_AT(TConnInfo, Family, 32, 36);
