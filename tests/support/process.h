// Child processes started by the tests and their tools (the line player).
#pragma once

#include <windows.h>

#include <string>

#include "handles.h"

namespace test_support {

struct ChildProcess {
  winbase::KernelHandle process;
  winbase::KernelHandle thread;
};

// CreateProcessW of `command`; 0 or the error of the last try. On a loaded machine Wine now and
// then loses a new process before any of its own code runs, and CreateProcess fails with
// ERROR_INTERNAL_ERROR; since nothing of the child ran, such a start is tried again (and said so).
DWORD StartProcess(std::wstring command, bool inheritHandles, ChildProcess& child);

}  // namespace test_support
