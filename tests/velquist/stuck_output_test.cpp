// A host whose standard output is a pipe that its parent does not read (a service wrapper, an
// automation tool that stopped draining): the card-swipe server's lines must never hold up a
// recording's start or stop. The host (stuck_output_host) records and reads three times with the
// pipe full; once the test reads the pipe, every line comes out, in order, with those of a
// fourth recording after them. There is no sound server: each recording's lines are
// "Recording...", "Error: 2", "ERROR EXCEPTION: ".
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "handles.h"
#include "registry_snapshot.h"

namespace {

using winbase::File;
using winbase::KernelHandle;

std::wstring EventName(const wchar_t* what) {
  return L"velquist-stuck-output-" + std::to_wstring(GetCurrentProcessId()) + L"-" + what;
}

// The server's lines in `output`, in order.
std::vector<std::string> ServerLines(const std::string& output) {
  static const std::regex server("Recording\\.\\.\\.|Error: .*|ERROR EXCEPTION: .*|Decoded: .*|"
                                 "Recording stopped\\.\\.\\.|Console: .*");
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (std::regex_match(line, server)) lines.push_back(line);
  }
  return lines;
}

TEST(StuckOutput, CallsReturnWhileThePipeIsFullAndNoLineIsLostOnceItIsRead) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
  KernelHandle reader(readEnd), writer(writeEnd);
  SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);
  File nul(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                               0, nullptr));
  const std::wstring names[] = {EventName(L"stuck"), EventName(L"drained"), EventName(L"seen")};
  KernelHandle stuckDone(CreateEventW(nullptr, TRUE, FALSE, names[0].c_str()));
  KernelHandle drained(CreateEventW(nullptr, TRUE, FALSE, names[1].c_str()));
  KernelHandle seen(CreateEventW(nullptr, TRUE, FALSE, names[2].c_str()));
  ASSERT_TRUE(stuckDone && drained && seen);

  std::wstring command = L"\"" + registry_test::WindowsPath(STUCK_OUTPUT_HOST) + L"\" " +
                         names[0] + L" " + names[1] + L" " + names[2];
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = writer.get();
  startup.hStdError = nul.get();
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &info));
  KernelHandle process(info.hProcess), thread(info.hThread);
  writer.Reset();  // the child holds the only write end

  // Nobody reads: the host's three recordings must end all the same.
  HANDLE stuckOrEnded[] = {stuckDone.get(), process.get()};
  const DWORD stuck = WaitForMultipleObjects(2, stuckOrEnded, FALSE, 60000);
  if (stuck == WAIT_TIMEOUT) TerminateProcess(process.get(), 99);
  ASSERT_EQ(stuck, WAIT_OBJECT_0) << "the host's calls did not return with its output stuck";

  std::mutex mutex;
  std::string output;
  std::thread drain([&] {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(reader.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
      std::lock_guard<std::mutex> lock(mutex);
      output.append(buffer, got);
    }
  });
  SetEvent(drained.get());
  const std::vector<std::string> expected = [] {
    std::vector<std::string> lines;
    for (int i = 0; i < 4; ++i)
      for (const char* line : {"Recording...", "Error: 2", "ERROR EXCEPTION: "})
        lines.push_back(line);
    return lines;
  }();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::vector<std::string> lines;
  while (std::chrono::steady_clock::now() < limit) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      lines = ServerLines(output);
    }
    if (lines.size() >= expected.size()) break;
    Sleep(20);
  }
  SetEvent(seen.get());
  const DWORD ended = WaitForSingleObject(process.get(), 30000);
  if (ended != WAIT_OBJECT_0) TerminateProcess(process.get(), 99);
  drain.join();
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  EXPECT_EQ(ended, WAIT_OBJECT_0);
  EXPECT_EQ(code, 0u) << "a call of the host failed";
  EXPECT_EQ(ServerLines(output), expected) << "every line, in order, once the pipe was read";
  EXPECT_GE(output.size(), std::size_t{1} << 20) << "the host's own block came through too";
}

}  // namespace
