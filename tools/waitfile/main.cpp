// wait_file: waits until a file exists, without taking the processor while it waits.
//   wait_file PATH SECONDS
// Exits 0 once PATH exists, 1 when SECONDS pass first, 2 on a wrong command line. A script host
// that cannot sleep (Wine's WScript.Sleep ends the script) runs it to wait for whatever its
// caller makes the file for.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "handles.h"

namespace {

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t* end = nullptr;
  const long seconds = argc == 3 ? std::wcstol(argv[2], &end, 10) : -1;
  if (argc != 3 || *end != L'\0' || seconds < 0) {
    std::fprintf(stderr, "usage: wait_file PATH SECONDS\n");
    return 2;
  }
  const std::wstring path = argv[1];
  std::wstring folder = path.substr(0, path.find_last_of(L"\\/") + 1);
  if (folder.empty()) folder = L".";

  // Woken by every change of a name in the folder; a look every 250 ms besides, should a
  // change go unreported.
  const winbase::ChangeWatch change(
      FindFirstChangeNotificationW(folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME));
  const ULONGLONG limit = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
  while (!Exists(path)) {
    const ULONGLONG now = GetTickCount64();
    if (now >= limit) return 1;
    const DWORD wait = static_cast<DWORD>(limit - now < 250 ? limit - now : 250);
    if (change) {
      if (WaitForSingleObject(change.get(), wait) == WAIT_OBJECT_0) FindNextChangeNotification(change.get());
    } else {
      Sleep(wait);
    }
  }
  return 0;
}
