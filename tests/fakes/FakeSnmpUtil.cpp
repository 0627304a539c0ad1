// Stand-in SNMP utility library: the SNMPAPI exports the program and the fake agent
// use, with the platform's ownership rules (one allocator for every name and value).
#include <windows.h>
#include <snmp.h>

#include <atomic>
#include <cstring>

#include "FakeApi.h"

#define FAKE_EXPORT extern "C" __declspec(dllexport)

namespace {
// The number of blocks from SnmpUtilMemAlloc not yet freed; FakeSnmpUtilOutstanding reports it.
std::atomic<LONG> Outstanding{0};

bool IsOctetType(BYTE Type) {
  return Type == ASN_OCTETSTRING || Type == ASN_IPADDRESS || Type == ASN_OPAQUE || Type == ASN_BITS ||
         Type == ASN_SEQUENCE;
}
}  // namespace

FAKE_EXPORT LPVOID WINAPI SnmpUtilMemAlloc(UINT Bytes) {
  // The block is zero-filled. A request for 0 bytes allocates 1, so a successful call never
  // returns null.
  void* P = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, Bytes ? Bytes : 1);
  if (P) ++Outstanding;
  return P;
}

FAKE_EXPORT void WINAPI SnmpUtilMemFree(LPVOID Mem) {
  // A null pointer is ignored and leaves the count unchanged.
  if (!Mem) return;
  --Outstanding;
  HeapFree(GetProcessHeap(), 0, Mem);
}

FAKE_EXPORT INT WINAPI SnmpUtilOidCpy(AsnObjectIdentifier* Dst, AsnObjectIdentifier* Src) {
  if (!Dst || !Src) return SNMPAPI_ERROR;
  // Dst is emptied first, so it is empty on every failure. A zero-length source gives null ids
  // without allocating.
  Dst->idLength = 0;
  Dst->ids = nullptr;
  if (Src->idLength == 0) return SNMPAPI_NOERROR;
  auto* Ids = static_cast<UINT*>(SnmpUtilMemAlloc(Src->idLength * sizeof(UINT)));
  if (!Ids) return SNMPAPI_ERROR;
  std::memcpy(Ids, Src->ids, Src->idLength * sizeof(UINT));
  Dst->ids = Ids;
  Dst->idLength = Src->idLength;
  return SNMPAPI_NOERROR;
}

FAKE_EXPORT void WINAPI SnmpUtilOidFree(AsnObjectIdentifier* Oid) {
  if (!Oid) return;
  SnmpUtilMemFree(Oid->ids);
  Oid->ids = nullptr;
  Oid->idLength = 0;
}

// Compares the first n sub-identifiers; a shorter identifier that is a prefix sorts first.
FAKE_EXPORT INT WINAPI SnmpUtilOidNCmp(AsnObjectIdentifier* A, AsnObjectIdentifier* B, UINT SubIds) {
  // A null argument compares as equal.
  if (!A || !B) return 0;
  const UINT La = A->idLength < SubIds ? A->idLength : SubIds;
  const UINT Lb = B->idLength < SubIds ? B->idLength : SubIds;
  for (UINT i = 0; i < La && i < Lb; ++i) {
    if (A->ids[i] != B->ids[i]) return A->ids[i] < B->ids[i] ? -1 : 1;
  }
  return La == Lb ? 0 : (La < Lb ? -1 : 1);
}

FAKE_EXPORT INT WINAPI SnmpUtilOidCmp(AsnObjectIdentifier* A, AsnObjectIdentifier* B) {
  if (!A || !B) return 0;
  // Comparing over the longer length compares the whole of both identifiers.
  const UINT Longer = A->idLength > B->idLength ? A->idLength : B->idLength;
  return SnmpUtilOidNCmp(A, B, Longer);
}

FAKE_EXPORT void WINAPI SnmpUtilAsnAnyFree(AsnAny* Any) {
  if (!Any) return;
  if (IsOctetType(Any->asnType)) {
    // A stream that is not dynamic is not freed, only cleared.
    if (Any->asnValue.string.dynamic) SnmpUtilMemFree(Any->asnValue.string.stream);
    Any->asnValue.string.stream = nullptr;
    Any->asnValue.string.length = 0;
    Any->asnValue.string.dynamic = FALSE;
  } else if (Any->asnType == ASN_OBJECTIDENTIFIER) {
    SnmpUtilOidFree(&Any->asnValue.object);
  }
  // The type becomes ASN_NULL, so freeing the same value twice does nothing the second time.
  Any->asnType = ASN_NULL;
}

FAKE_EXPORT void WINAPI SnmpUtilVarBindFree(SnmpVarBind* VarBind) {
  if (!VarBind) return;
  SnmpUtilOidFree(&VarBind->name);
  SnmpUtilAsnAnyFree(&VarBind->value);
}

FAKE_EXPORT LONG WINAPI FakeSnmpUtilOutstanding() { return Outstanding.load(); }

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD Reason, LPVOID) {
  if (Reason == DLL_PROCESS_ATTACH) FakeBumpCounter(kFakeSnmpUtilDll, true);
  if (Reason == DLL_PROCESS_DETACH) FakeBumpCounter(kFakeSnmpUtilDll, false);
  return TRUE;
}
