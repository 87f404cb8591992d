/*
 * Starts a child with CreateProcessW and hands its process and thread handles to a ChildProcess,
 * retrying up to three times but only while the start fails with ERROR_INTERNAL_ERROR.
 */
#include "process.h"

#include <cstdio>

namespace test_support {

DWORD StartProcess(std::wstring command, bool inheritHandles, ChildProcess& child) {
  constexpr int kTries = 3;
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // The command is taken by value because CreateProcessW may write into its command-line buffer.
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, inheritHandles, 0, nullptr,
                       nullptr, &startup, &info)) {
      child.process.Reset(info.hProcess);
      child.thread.Reset(info.hThread);
      return ERROR_SUCCESS;
    }
    error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR) break;
    std::fprintf(stderr, "the child died before it started (try %d of %d): %ls\n", attempt,
                 kTries, command.c_str());
  }
  return error;
}

}  // namespace test_support
