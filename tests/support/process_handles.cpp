/*
 * Lists this process's handles by asking ntdll's NtQuerySystemInformation for the system-wide
 * handle table and keeping the records whose process id matches this one. OwnHandles does the
 * listing; ProcessHandleCount counts it, and ProcessHandlesByType passes each handle value to
 * NtQueryObject for its type's name. CommittedPrivateBytes stands apart and walks the address
 * space with VirtualQuery.
 */
#include "process_handles.h"

#include <windows.h>
#include <winternl.h>

#include <vector>

namespace test_support {

namespace {

// The system's records of open handles (SystemHandleInformation), as ntdll gives them.
struct HandleEntry {
  USHORT processId;
  USHORT creatorBackTraceIndex;
  UCHAR objectTypeIndex;
  UCHAR attributes;
  USHORT handle;
  PVOID object;
  ULONG grantedAccess;
};
struct HandleList {
  ULONG count;
  HandleEntry entries[1];
};

constexpr int kSystemHandleInformation = 16;

using QuerySystem = NTSTATUS(NTAPI*)(int, PVOID, ULONG, PULONG);
using QueryObject = NTSTATUS(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);

FARPROC Ntdll(const char* name) { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name); }

// This process's handles; false when the system would not list them.
bool OwnHandles(std::vector<HANDLE>& handles) {
  auto query = reinterpret_cast<QuerySystem>(reinterpret_cast<void*>(Ntdll("NtQuerySystemInformation")));
  if (!query) return false;
  // The buffer starts at 1 MiB and doubles on each length mismatch (1, 2, 4 MiB and so on) until
  // the whole table fits; the size the call reports in `needed` is not used.
  std::vector<unsigned char> buffer(1 << 20);
  for (;;) {
    ULONG needed = 0;
    const NTSTATUS status = query(kSystemHandleInformation, buffer.data(),
                                  static_cast<ULONG>(buffer.size()), &needed);
    if (status == static_cast<NTSTATUS>(0xC0000004L)) {  // STATUS_INFO_LENGTH_MISMATCH
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (status < 0) return false;
    break;
  }
  const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
  // The record keeps 16 bits of the process id and of the handle's value.
  const USHORT self = static_cast<USHORT>(GetCurrentProcessId());
  handles.clear();
  for (ULONG i = 0; i < list->count; ++i) {
    if (list->entries[i].processId == self)
      handles.push_back(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(list->entries[i].handle)));
  }
  return true;
}

}  // namespace

long ProcessHandleCount() {
  std::vector<HANDLE> handles;
  // -1 tells a failed listing apart from a process that holds no handles.
  return OwnHandles(handles) ? static_cast<long>(handles.size()) : -1;
}

std::map<std::wstring, long> ProcessHandlesByType() {
  std::map<std::wstring, long> byType;
  std::vector<HANDLE> handles;
  auto query = reinterpret_cast<QueryObject>(reinterpret_cast<void*>(Ntdll("NtQueryObject")));
  if (!query || !OwnHandles(handles)) return byType;
  for (HANDLE handle : handles) {
    alignas(8) unsigned char info[1024];
    // ObjectTypeInformation (2) begins with the type's name.
    if (query(handle, 2, info, sizeof info, nullptr) < 0) {
      // A handle whose type cannot be read is still counted, under "?", so every listed handle
      // lands in exactly one bucket.
      ++byType[L"?"];
      continue;
    }
    const auto* name = reinterpret_cast<const UNICODE_STRING*>(info);
    // UNICODE_STRING's Length counts bytes, so dividing by the character size gives the name's
    // length in characters; the name need not end in a null.
    ++byType[std::wstring(name->Buffer, name->Length / sizeof(wchar_t))];
  }
  return byType;
}

unsigned long long CommittedPrivateBytes() {
  unsigned long long total = 0;
  MEMORY_BASIC_INFORMATION info;
  const char* at = nullptr;
  // Each region's end is the next query's start, beginning at address 0; past the last region
  // VirtualQuery returns less than the structure's size, which ends the walk, and a next address
  // that does not advance stops a wrap at the top.
  while (VirtualQuery(at, &info, sizeof info) == sizeof info) {
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
    const char* next = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
    if (next <= at) break;
    at = next;
  }
  return total;
}

}  // namespace test_support
