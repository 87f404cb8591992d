// The card-swipe server as real hosts treat it, through COM and the registered server, recording
// from the private sound server: an apartment thread that ends while a recording runs, unload
// probes during a recording, a card swiped late in a recording, a good read followed by a
// buffer of silence, and the DLL loaded and unloaded by COM over and over.
//
// The server's console lines are read back from a file that the process's standard output is
// pointed at for the length of a test, so that a test can wait for a buffer's decode. They are
// written by a thread of the server's own, which holds the DLL until it has written them: a
// test waits for the DLL to go rather than look once.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <ole2.h>
#include <sys/stat.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bstr.h"
#include "process_handles.h"
#include "com_ptr.h"
#include "error_object.h"
#include "file_names.h"
#include "handles.h"
#include "line_player.h"
#include "process.h"
#include "settings.h"
#include "swipe_synth.h"
#include "Velquist.h"

namespace {

using activex::ComPtr;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

const wchar_t kDllName[] = L"Velquist.dll";
const std::string kCard = ";4111111111111111=2512101?";

// Polls `done` every 10 ms for at most `limit`.
bool WaitUntil(const std::function<bool()>& done, milliseconds limit = seconds(30)) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    Sleep(10);
  }
  return true;
}

// The DLL is no longer loaded (its console writer, which holds it while it writes, is done too).
bool DllGone() { return GetModuleHandleW(kDllName) == nullptr; }

HRESULT CreateControl(ComPtr<IVelquist>& control) {
  return CoCreateInstance(CLSID_Velquist, nullptr, CLSCTX_INPROC_SERVER, IID_IVelquist,
                          control.put_void());
}

std::string Track2(IVelquist* control) {
  activex::Bstr text;
  EXPECT_EQ(control->get_GetTrack2(text.put()), S_OK);
  std::string narrow;
  for (const wchar_t* c = text.get(); c && *c; ++c) narrow.push_back(static_cast<char>(*c));
  return narrow;
}

// The DLL's own unload probe, called directly; how long it took goes to `took`.
HRESULT ProbeDirectly(milliseconds& took) {
  HMODULE module = GetModuleHandleW(kDllName);
  if (!module) return E_UNEXPECTED;
  auto probe = reinterpret_cast<HRESULT(WINAPI*)()>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  const auto start = Clock::now();
  const HRESULT hr = probe ? probe() : E_UNEXPECTED;
  took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  return hr;
}

// The process's standard output (the server's console lines) goes to a file while this lives;
// its lines can be read at any time. What was written is shown in the test's log at the end.
class Console {
 public:
  Console() {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    wchar_t file[MAX_PATH] = {};
    GetTempFileNameW(folder, L"vqc", 0, file);
    path_ = file;
    std::fflush(stdout);
    saved_ = _dup(1);
    const int fd = _wopen(path_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC, _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      _dup2(fd, 1);
      _close(fd);
    }
  }
  ~Console() {
    std::fflush(stdout);
    _dup2(saved_, 1);
    _close(saved_);
    std::cout << "--- the server's console ---\n";
    for (const std::string& line : Lines()) std::cout << line << "\n";
    std::cout << "---\n";
    DeleteFileW(path_.c_str());
  }

  std::vector<std::string> Lines() const {
    std::ifstream in(path_.c_str());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }
  // The "Decoded: [" lines, one per decoded buffer, in order.
  std::vector<std::string> Decodes() const {
    std::vector<std::string> decodes;
    for (const std::string& line : Lines())
      if (line.rfind("Decoded: [", 0) == 0) decodes.push_back(line);
    return decodes;
  }
  bool WaitForDecodes(std::size_t count, milliseconds limit = seconds(30)) const {
    return WaitUntil([&] { return Decodes().size() >= count; }, limit);
  }

 private:
  std::wstring path_;
  int saved_ = -1;
};

std::string DecodedLine(const std::string& text) { return "Decoded: [" + text + "] "; }

// Plays a clean synthesized swipe of kCard into the sound input; returns when it is over.
void PlaySwipe() {
  swipe::SwipeParams params;
  params.startPeriod = params.endPeriod = 20.0;
  swipe::LinePlayback playback(swipe::SynthesizeSwipe(kCard, params), "lifetime_swipe");
  ASSERT_EQ(playback.Error(), "");
}

class VelquistLifetime : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
  void TearDown() override {
    CoFreeUnusedLibrariesEx(0, 0);
    CoUninitialize();
  }
};

// --- Apartment threads that end -------------------------------------------------------------

// Run in a child process (see below): apartment threads end without CoUninitialize, so their
// apartments are torn down at their exit, under the loader lock, and ask the DLL whether it can
// go. First an idle one, whose recording ended before (the DLL goes, freeing its recording
// there), then one whose recording still runs. The main thread goes on using the control.
TEST_F(VelquistLifetime, ThreadExitChild) {
  if (!std::getenv("VELQUIST_THREAD_EXIT_CHILD")) GTEST_SKIP() << "run by ThreadEndingWhileRecording";
  std::thread idle([] {
    CoInitialize(nullptr);
    ComPtr<IVelquist> control;
    ASSERT_EQ(CreateControl(control), S_OK);
    ASSERT_EQ(control->StartRecording(1), S_OK);
    Track2(control.get());
  });
  idle.join();
  EXPECT_TRUE(WaitUntil(DllGone, seconds(10))) << "an idle apartment's end lets the DLL go";
  std::thread apartment([] {
    CoInitialize(nullptr);
    ComPtr<IVelquist> control;
    ASSERT_EQ(CreateControl(control), S_OK);
    ASSERT_EQ(control->StartRecording(1), S_OK);
    control = nullptr;  // the recording goes on: it is every control's
    // No CoUninitialize: the thread's end tears the apartment down.
  });
  apartment.join();
  ComPtr<IVelquist> control;
  ASSERT_EQ(CreateControl(control), S_OK) << "the main thread's next creation";
  Track2(control.get());  // ends the recording the ended thread started
}

// The process must end by itself within seconds: nothing may wait under the loader lock.
TEST_F(VelquistLifetime, ThreadEndingWhileRecordingLetsTheProcessEnd) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) +
                         L"\" --gtest_filter=VelquistLifetime.ThreadExitChild --gtest_color=no";
  SetEnvironmentVariableW(L"VELQUIST_THREAD_EXIT_CHILD", L"1");
  test_support::ChildProcess child;
  const DWORD started = test_support::StartProcess(command, true, child);
  SetEnvironmentVariableW(L"VELQUIST_THREAD_EXIT_CHILD", nullptr);
  ASSERT_EQ(started, 0u);
  const auto start = Clock::now();
  // A generous safety net; a sound run ends in a few seconds.
  const DWORD waited = WaitForSingleObject(child.process.get(), 60000);
  const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  if (waited != WAIT_OBJECT_0) TerminateProcess(child.process.get(), 99);
  DWORD code = 0;
  GetExitCodeProcess(child.process.get(), &code);
  ASSERT_EQ(waited, WAIT_OBJECT_0) << "the process hung";
  EXPECT_EQ(code, 0u);
  EXPECT_LT(took, seconds(20)) << "took " << took.count() << " ms";
  std::cout << "the child ended after " << took.count() << " ms\n";
}

// --- Unload probes and late reads -----------------------------------------------------------

// A recording of 6-second buffers; a swipe played at the start of a buffer and read before the
// buffer is full: the card is in the partial buffer that GetTrack2's stop hands back. Unload
// probes between the start and the swipe (as browsers and hosts send on their own schedule)
// neither wait nor end the recording, and keep the DLL loaded while it runs, also when no
// control is left.
TEST_F(VelquistLifetime, UnloadProbesAndALateSwipeLeaveTheCardToGetTrack2) {
  enum class Probe { none, liveControl, noControlLeft };
  struct Case {
    const char* name;
    Probe probe;
  } cases[] = {
      {"no probe", Probe::none},
      {"probes while the control lives", Probe::liveControl},
      {"probes once the last control is gone", Probe::noControlLeft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console console;
    ComPtr<IVelquist> control;
    ASSERT_EQ(CreateControl(control), S_OK);
    const auto started = Clock::now();
    ASSERT_EQ(control->StartRecording(6), S_OK);
    if (c.probe == Probe::noControlLeft) control = nullptr;
    if (c.probe != Probe::none) {
      milliseconds took{};
      EXPECT_EQ(ProbeDirectly(took), S_FALSE) << "the recording keeps the DLL";
      EXPECT_LT(took.count(), 50) << "the probe never waits";
      CoFreeUnusedLibrariesEx(0, 0);
      CoFreeUnusedLibraries();
      ASSERT_NE(GetModuleHandleW(kDllName), nullptr) << "unloaded under a running recording";
    }
    // The first buffer's decode says the capture runs and the next buffer has just begun.
    ASSERT_TRUE(console.WaitForDecodes(1)) << "no buffer came back";
    const auto bufferBegun = Clock::now();
    PlaySwipe();
    // The swipe has been played; give the sound server's latency time to bring it into the
    // buffer, which has more than four seconds left.
    Sleep(1500);
    if (!control) {
      ASSERT_EQ(CreateControl(control), S_OK);
    }
    EXPECT_EQ(Track2(control.get()), kCard);
    const auto stoppedBy = Clock::now();
    // The stop's lines are written before GetTrack2 returns, so the host's own output never
    // falls into the middle of them.
    const std::vector<std::string> decodes = console.Decodes();
    const std::vector<std::string> inThePartialBuffer{DecodedLine(""), DecodedLine(kCard)};
    // The input records in real time: two 6-second buffers cannot both have come back full
    // before a stop within 12 seconds of the start, however late their lines reached the console.
    if (stoppedBy - started < milliseconds(12000)) {
      EXPECT_EQ(decodes, inThePartialBuffer)
          << "the card was decoded from the buffer the stop handed back";
    } else {
      // A machine too busy to read within the second 6-second buffer: the swipe's buffer may
      // have come back full before the stop, which then hands back an empty one.
      const std::vector<std::string> inAFullBuffer{DecodedLine(""), DecodedLine(kCard), DecodedLine("")};
      EXPECT_TRUE(decodes == inThePartialBuffer || decodes == inAFullBuffer)
          << "decoded: " << ::testing::PrintToString(decodes);
      std::cout << "read " << std::chrono::duration_cast<milliseconds>(stoppedBy - bufferBegun).count()
                << " ms into the buffer: the late-swipe path was not the one tested\n";
    }
    control = nullptr;
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_TRUE(WaitUntil(DllGone, seconds(10))) << "with nothing running the DLL can go";
  }
}

// With the user's FailedSwipeFolder value set, the buffer in which a swipe framed but gave no
// checked read (here: the first half of a swipe) is written to that folder as a WAV file holding
// the samples as recorded; buffers of silence and good reads are not.
TEST_F(VelquistLifetime, AFailedSwipeIsSavedForSupport) {
  const wchar_t* kKey = winbase::settings::kFailedSwipeFolder.preferenceKey;
  const wchar_t* kValue = winbase::settings::kFailedSwipeFolder.name;
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"velquist_failed_swipes";
  CreateDirectoryW(folder.c_str(), nullptr);
  auto files = [&] { return test_support::FileNames(folder + L"\\*.wav"); };
  for (const std::wstring& name : files()) DeleteFileW((folder + L"\\" + name).c_str());
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_SZ, folder.c_str(),
                            static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);

  swipe::SwipeParams params;
  params.startPeriod = params.endPeriod = 20.0;
  std::vector<std::int16_t> half = swipe::SynthesizeSwipe(kCard, params);
  half.resize(half.size() / 2);  // frames, but never reads
  {
    Console console;
    ComPtr<IVelquist> control;
    ASSERT_EQ(CreateControl(control), S_OK);
    ASSERT_EQ(control->StartRecording(4), S_OK);
    ASSERT_TRUE(console.WaitForDecodes(1)) << "no buffer came back";
    {
      swipe::LinePlayback playback(half, "lifetime_half_swipe");
      ASSERT_EQ(playback.Error(), "");
    }
    ASSERT_TRUE(console.WaitForDecodes(2)) << "the half swipe's buffer";
    EXPECT_EQ(Track2(control.get()), "");
  }
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, kValue);

  const std::vector<std::wstring> saved = files();
  ASSERT_EQ(saved.size(), 1u) << "one buffer framed a swipe; the silent ones are not kept";
  std::ifstream in((folder + L"\\" + saved[0]).c_str(), std::ios::binary);
  const std::vector<unsigned char> wav((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
  in.close();
  ASSERT_EQ(wav.size(), 44u + 4 * 88200u) << "the whole buffer";
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  // The swipe's samples are in it exactly as played (the decoder's writes are not).
  const std::vector<unsigned char> played = swipe::ToBytes(half);
  const auto middle = played.begin() + static_cast<std::ptrdiff_t>(played.size() / 2);
  EXPECT_NE(std::search(wav.begin() + 44, wav.end(), middle, middle + 2000), wav.end());
  for (const std::wstring& name : saved) DeleteFileW((folder + L"\\" + name).c_str());
  RemoveDirectoryW(folder.c_str());
}

// A card read in one buffer stays the result through the next buffer, which holds only silence:
// a host that reads a little late still gets the card.
TEST_F(VelquistLifetime, GoodReadFollowedByAnEmptyBufferIsKept) {
  Console console;
  ComPtr<IVelquist> control;
  ASSERT_EQ(CreateControl(control), S_OK);
  ASSERT_EQ(control->StartRecording(3), S_OK);
  ASSERT_TRUE(console.WaitForDecodes(1)) << "no buffer came back";
  PlaySwipe();
  ASSERT_TRUE(console.WaitForDecodes(3)) << "the swipe's buffer and a silent one after it";
  const std::vector<std::string> decodes = console.Decodes();
  ASSERT_EQ(decodes[1], DecodedLine(kCard));
  ASSERT_EQ(decodes[2], DecodedLine("")) << "a buffer of silence after the card";
  EXPECT_EQ(Track2(control.get()), kCard);
}

// --- A card and the next control -----------------------------------------------------------

// A control reads a card and goes; a control made later in the same process, with the DLL still
// loaded (no unload probe in between), never started, reads nothing: the card was the first's.
TEST_F(VelquistLifetime, AControlMadeAfterTheLastOneWentGetsNoEarlierCard) {
  Console console;
  ComPtr<IVelquist> first;
  ASSERT_EQ(CreateControl(first), S_OK);
  ASSERT_EQ(first->StartRecording(2), S_OK);
  ASSERT_TRUE(console.WaitForDecodes(1)) << "no buffer came back";
  PlaySwipe();
  ASSERT_TRUE(console.WaitForDecodes(2)) << "the swipe's buffer";
  ASSERT_EQ(Track2(first.get()), kCard);
  first = nullptr;
  ASSERT_NE(GetModuleHandleW(kDllName), nullptr) << "nothing has unloaded the DLL";
  ComPtr<IVelquist> next;
  ASSERT_EQ(CreateControl(next), S_OK);
  EXPECT_EQ(Track2(next.get()), "");
}

// --- Calls from messages delivered inside a call --------------------------------------------

// The host's UI: a window on the test's thread whose handler calls the control again, as a page
// script run from a message would. Another thread sends it messages (SendMessage) all the time;
// they are delivered while the test's thread is inside a call that stops the device. There every
// call is refused at once as busy, with an error object saying so; the outer call finishes.
class ReentrantHost {
 public:
  explicit ReentrantHost(IVelquist* control) : control_(control) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &ReentrantHost::Proc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VelquistReentrantHost";
    RegisterClassW(&windowClass);
    window_ = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                              nullptr, windowClass.hInstance, nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    sender_ = std::thread([this] {
      while (!done_) {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(window_, WM_APP, 0, 0, SMTO_NORMAL, 50, &result);
      }
    });
  }
  ~ReentrantHost() {
    done_ = true;
    sender_.join();
    DestroyWindow(window_);
  }
  bool Ok() const { return window_ != nullptr; }

  // Runs `call` with the handler armed: what it does while `call` runs is counted.
  void During(const std::function<void()>& call) {
    armed_ = true;
    call();
    armed_ = false;
  }
  int Calls() const { return calls_; }
  std::vector<std::string> Faults() const { return faults_; }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* host = reinterpret_cast<ReentrantHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_APP && host && host->armed_) {
      host->CallAgain();
      return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }
  void CallAgain() {
    ++calls_;
    const HRESULT busy = HRESULT_FROM_WIN32(ERROR_BUSY);
    auto refused = [&](HRESULT hr, const char* what) {
      const test_support::ErrorObject error = test_support::TakeErrorObject();
      if (hr != busy) faults_.push_back(std::string(what) + " gave " + std::to_string(hr));
      if (error.description.find(L"busy") == std::wstring::npos)
        faults_.push_back(std::string(what) + ": no error object that says busy");
    };
    activex::Bstr text;
    refused(control_->get_GetTrack2(text.put()), "GetTrack2");
    if (text.get()) faults_.push_back("GetTrack2 gave a text");
    refused(control_->StartRecording(1), "StartRecording");
  }

  IVelquist* control_;
  HWND window_ = nullptr;
  std::thread sender_;
  std::atomic<bool> done_{false};
  bool armed_ = false;
  int calls_ = 0;
  std::vector<std::string> faults_;
};

TEST_F(VelquistLifetime, CallsFromMessagesDeliveredInsideAStopAreRefusedAtOnce) {
  Console console;
  ComPtr<IVelquist> control;
  ASSERT_EQ(CreateControl(control), S_OK);
  ReentrantHost host(control.get());
  ASSERT_TRUE(host.Ok());

  // A restart: StartRecording stops the running recording first.
  ASSERT_EQ(control->StartRecording(2), S_OK);
  ASSERT_TRUE(console.WaitForDecodes(1)) << "no buffer came back";
  HRESULT restarted = E_FAIL;
  host.During([&] { restarted = control->StartRecording(2); });
  EXPECT_EQ(restarted, S_OK);
  EXPECT_GT(host.Calls(), 0) << "no message was delivered during the restart's stop";
  const int duringRestart = host.Calls();

  // A read: the card swiped in the restarted recording comes back from the call the messages
  // interrupted.
  // The restarted recording's "Recording..." comes after the lines of the restart's stop (which
  // decoded one buffer too): once it is there, so are they.
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<std::string> lines = console.Lines();
    return std::count(lines.begin(), lines.end(), "Recording...") >= 2;
  })) << "the restarted recording did not begin";
  const std::size_t decoded = console.Decodes().size();
  ASSERT_TRUE(console.WaitForDecodes(decoded + 1)) << "the restarted recording's first buffer";
  PlaySwipe();
  ASSERT_TRUE(console.WaitForDecodes(decoded + 2)) << "the swipe's buffer";
  std::string read;
  host.During([&] { read = Track2(control.get()); });
  EXPECT_EQ(read, kCard);
  // On a busy machine the sender may not be scheduled while that stop runs; more reads (each
  // stops a recording again) give the messages more chances to fall inside one.
  for (int more = 0; more < 5 && host.Calls() == duringRestart; ++more) {
    const std::size_t before = console.Decodes().size();
    ASSERT_EQ(control->StartRecording(2), S_OK);
    ASSERT_TRUE(console.WaitForDecodes(before + 1)) << "a further recording's first buffer";
    host.During([&] { Track2(control.get()); });
  }
  EXPECT_GT(host.Calls(), duringRestart) << "no message was delivered during a read's stop";
  EXPECT_EQ(host.Faults(), std::vector<std::string>{});
  std::cout << host.Calls() << " calls from messages delivered inside the two calls\n";
}

// --- Loading and unloading ------------------------------------------------------------------


// Threads of this process.
int ThreadCount() {
  const winbase::KernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return -1;
  int count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more;
       more = Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  return count;
}

// Waits until the threads that the last cycles started and that end by themselves (the sound
// system's, a little after each recording has stopped) have ended: until no thread has ended for
// half a second. Their stacks count as committed memory while they run.
void WaitForThreadsToSettle() {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int count = ThreadCount();
  auto lastEnd = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < limit &&
         std::chrono::steady_clock::now() - lastEnd < std::chrono::milliseconds(500)) {
    Sleep(20);
    const int now = ThreadCount();
    if (now < count) lastEnd = std::chrono::steady_clock::now();
    count = now;
  }
}

// Growth per cycle over `cycles` runs of `cycle`, after a few to settle, each side measured once
// the threads the cycles started have ended.
double GrowthPerCycle(int cycles, const std::function<void()>& cycle) {
  for (int i = 0; i < 3; ++i) cycle();
  WaitForThreadsToSettle();
  const SIZE_T before = test_support::CommittedPrivateBytes();
  for (int i = 0; i < cycles; ++i) cycle();
  WaitForThreadsToSettle();
  const SIZE_T after = test_support::CommittedPrivateBytes();
  return after > before ? static_cast<double>(after - before) / cycles : 0.0;
}

// COM loads the DLL for a control and unloads it once the control is gone: every cycle must give
// back what the DLL made (its recording, result text and the decoder's room), as a plain
// LoadLibrary and FreeLibrary of the DLL does. Run without Wine's heap checking, which holds
// freed blocks back from reuse and so makes any program's memory grow.
TEST_F(VelquistLifetime, LoadAndUnloadByComFreeWhatTheDllMade) {
  constexpr double kBudget = 50 * 1024;
  wchar_t path[MAX_PATH] = {};
  {
    ComPtr<IVelquist> control;
    ASSERT_EQ(CreateControl(control), S_OK);
    GetModuleFileNameW(GetModuleHandleW(kDllName), path, MAX_PATH);
  }
  CoFreeUnusedLibrariesEx(0, 0);
  ASSERT_EQ(GetModuleHandleW(kDllName), nullptr);

  bool unloaded = true;
  const double plain = GrowthPerCycle(100, [&] {
    const winbase::Module module(LoadLibraryW(path));
  });
  const double control = GrowthPerCycle(100, [&] {
    ComPtr<IVelquist> made;
    EXPECT_EQ(CreateControl(made), S_OK);
    made = nullptr;
    CoFreeUnusedLibrariesEx(0, 0);
    unloaded = unloaded && WaitUntil(DllGone, seconds(10));
  });
  Console console;  // the recordings' lines stay out of the test's log until the end
  const double recording = GrowthPerCycle(50, [&] {
    ComPtr<IVelquist> made;
    EXPECT_EQ(CreateControl(made), S_OK);
    EXPECT_EQ(made->StartRecording(1), S_OK);
    Track2(made.get());  // the stop waits for the worker's start steps, the decoder's room taken
    made = nullptr;
    CoFreeUnusedLibrariesEx(0, 0);
    unloaded = unloaded && WaitUntil(DllGone, seconds(10));
  });
  std::cout << "committed private memory per cycle: LoadLibrary/FreeLibrary " << plain
            << " bytes, a control " << control << " bytes, a control with a recording "
            << recording << " bytes\n";
  EXPECT_TRUE(unloaded) << "COM unloaded the DLL after every cycle";
  EXPECT_LE(plain, kBudget);
  EXPECT_LE(control, kBudget);
  EXPECT_LE(recording, kBudget);
}

}  // namespace
