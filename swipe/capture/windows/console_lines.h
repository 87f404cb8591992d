// The card-swipe server's lines on the process's standard output, written so that an output
// that stops taking them (a pipe its reader no longer drains) never holds up the thread that
// writes a line: the line goes into a queue (LineQueue) and a writer thread of the server's own
// writes the queue out. Lines that find the queue full while the output is stuck are dropped and
// counted; the count is written once the output takes lines again. With an output that takes
// its lines, every line is written, in order, ended by CR LF as the C runtime's text mode ends
// them.
//
// The writer writes to the standard output handle itself, never through the C runtime's stream,
// whose lock it would otherwise hold while stuck (and with it the host's own output and its
// exit). It runs only while there are lines to write and holds a reference on the DLL while it
// runs (it ends through FreeLibraryAndExitThread): the DLL is never unloaded under it, and a
// writer stuck on an output nobody reads keeps the DLL loaded for as long as it is stuck. When
// the process ends, the lines still queued are written by WriteRestAtProcessEnd unless the
// writer was stopped in the middle of a write (the output may be stuck: nothing waits for it).
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "line_queue.h"
#include "line_sink.h"

namespace swipe {

class ConsoleLines final : public LineSink {
 public:
  // Room for every line of several decodes at their longest.
  static constexpr std::size_t kQueueBytes = 1024 * 1024;

  ConsoleLines() = default;
  ConsoleLines(const ConsoleLines&) = delete;
  ConsoleLines& operator=(const ConsoleLines&) = delete;

  // Never waits for the output.
  void WriteLine(const std::string& line) override;
  // Waits until every line queued so far has been written, or until `limitMs` has passed (the
  // output may be stuck: the caller then goes on, and the lines follow when they can). A call
  // of the host that waits here returns after its own lines, as when they were written on its
  // thread, so they never fall into the middle of what the host writes next. Returns whether
  // they were written.
  bool WaitWritten(DWORD limitMs);
  // Called as the process ends (its other threads are gone): writes what is still queued when
  // the output was not in the middle of a write. Never waits for a lock.
  void WriteRestAtProcessEnd();

 private:
  static DWORD WINAPI Writer(void* self);
  void StartWriterLocked();

  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE written_ = CONDITION_VARIABLE_INIT;  // the writer took bytes out
  LineQueue queue_{kQueueBytes, "\r\n"};
  bool writerRuns_ = false;
  bool inWrite_ = false;            // the writer is in a write to the output
  HMODULE writerModule_ = nullptr;  // the writer's reference, handed to it as it starts
};

}  // namespace swipe
