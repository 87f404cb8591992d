#include "console_lines.h"

#include <algorithm>

#include "handles.h"

namespace swipe {

namespace {

// Writes to the current standard output; false when it takes nothing (none, closed, broken).
bool WriteOut(const char* bytes, std::size_t count) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return false;
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 20));
  DWORD written = 0;
  return WriteFile(output, bytes, chunk, &written, nullptr) && written == chunk;
}

}  // namespace

void ConsoleLines::WriteLine(const std::string& line) {
  AcquireSRWLockExclusive(&lock_);
  queue_.Put(line);
  if (!writerRuns_) StartWriterLocked();
  ReleaseSRWLockExclusive(&lock_);
}

// A writer that cannot be started leaves the lines queued for the next line's attempt.
void ConsoleLines::StartWriterLocked() {
  if (queue_.Empty()) return;
  // The writer's reference to the DLL, handed to the writer once it runs (it lets it go with
  // FreeLibraryAndExitThread).
  winbase::Module module;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&ConsoleLines::Writer), module.put())) {
    return;
  }
  writerModule_ = module.get();
  const winbase::KernelHandle thread(CreateThread(nullptr, 0, &ConsoleLines::Writer, this, 0, nullptr));
  if (!thread) {
    writerModule_ = nullptr;
    return;
  }
  module.Detach();
  writerRuns_ = true;  // it ends by itself; its handle is not needed
}

// Writes the queue out until it is empty, then lets the DLL go and ends. Only the writer takes
// bytes out, so WriteLine leaves the bytes alone while the writer writes them unlocked.
DWORD WINAPI ConsoleLines::Writer(void* self) {
  auto& lines = *static_cast<ConsoleLines*>(self);
  AcquireSRWLockExclusive(&lines.lock_);
  const HMODULE module = lines.writerModule_;
  lines.writerModule_ = nullptr;
  for (;;) {
    std::size_t count = 0;
    const char* bytes = lines.queue_.Readable(count);
    if (count == 0) break;
    lines.inWrite_ = true;
    ReleaseSRWLockExclusive(&lines.lock_);
    // An output that takes nothing loses these bytes, as a failed write of the runtime would.
    WriteOut(bytes, count);
    AcquireSRWLockExclusive(&lines.lock_);
    lines.inWrite_ = false;
    lines.queue_.Consume(count);
    WakeAllConditionVariable(&lines.written_);
  }
  lines.writerRuns_ = false;
  ReleaseSRWLockExclusive(&lines.lock_);
  // Nothing of `lines` is touched from here: the DLL (and with it the queue) may go now.
  FreeLibraryAndExitThread(module, 0);
}

bool ConsoleLines::WaitWritten(DWORD limitMs) {
  const ULONGLONG end = GetTickCount64() + limitMs;
  AcquireSRWLockExclusive(&lock_);
  bool written = false;
  for (;;) {
    written = queue_.Empty() && !inWrite_;
    const ULONGLONG now = GetTickCount64();
    if (written || now >= end) break;
    SleepConditionVariableSRW(&written_, &lock_, static_cast<DWORD>(end - now), 0);
  }
  ReleaseSRWLockExclusive(&lock_);
  return written;
}

void ConsoleLines::WriteRestAtProcessEnd() {
  // A lock held by a thread that the process's end stopped stays held: then nothing is written.
  if (!TryAcquireSRWLockExclusive(&lock_)) return;
  if (!inWrite_) {
    for (;;) {
      std::size_t count = 0;
      const char* bytes = queue_.Readable(count);
      if (count == 0 || !WriteOut(bytes, count)) break;
      queue_.Consume(count);
    }
  }
  ReleaseSRWLockExclusive(&lock_);
}

}  // namespace swipe
