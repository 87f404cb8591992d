#include "recording.h"

#include <atomic>
#include <mutex>

#include "capture_engine.h"
#include "console_lines.h"
#include "failed_swipe_files.h"
#include "input_start.h"
#include "process_heap_blocks.h"
#include "track2_decode_port.h"
#include "wave_inputs.h"
#include "windows_beeper.h"
#include "winmm_wave_input.h"

namespace swipe {

namespace {

struct Recorder {
  WinmmWaveInput device;
  ProcessHeapBlocks blocks;
  WindowsBeeper beeper;
  ConsoleLines lines;
  Track2DecodePort decoder{lines};
  FailedSwipeFiles failedSwipes{&lines};
  CaptureEngine engine{CapturePorts{device, blocks, beeper, lines, decoder, &failedSwipes}};

  // What the last start chose and how it went.
  std::mutex inputMutex;
  std::wstring inputName;
  bool startFailed = false;
};

// Made on first use; freed when the DLL is unloaded with nothing running. A recording still
// running when the process ends keeps it: its threads must not find the engine gone (nor be
// joined under the loader lock).
std::atomic<Recorder*> recorder{nullptr};

// How long a start or stop waits for its console lines to be written before it returns: long
// enough for an output that is read, short enough that a stuck one delays the call only a little.
constexpr DWORD kLinesWaitMs = 250;
std::mutex making;
std::atomic<long> liveControls{0};

Recorder& TheRecorder() {
  if (Recorder* existing = recorder.load()) return *existing;
  std::lock_guard<std::mutex> lock(making);
  if (!recorder.load()) recorder.store(new Recorder());
  return *recorder.load();
}

}  // namespace

StartReport BeginRecording(long recTime) {
  Recorder& r = TheRecorder();
  const StartReport report =
      StartOnInput(r.engine, r.device, r.lines, recTime, ChooseWaveInput());
  {
    std::lock_guard<std::mutex> lock(r.inputMutex);
    r.inputName = report.input;
    r.startFailed = report.failure != StartReport::Failure::none;
  }
  // Whether the start's lines came out is not looked at: a stuck output only delays them.
  r.lines.WaitWritten(kLinesWaitMs);
  return report;
}

std::wstring RecordingInputName() {
  Recorder* existing = recorder.load();
  if (!existing) return {};
  std::lock_guard<std::mutex> lock(existing->inputMutex);
  return existing->inputName;
}

InputState RecordingInputState() {
  Recorder* existing = recorder.load();
  if (!existing) return InputState::idle;
  {
    std::lock_guard<std::mutex> lock(existing->inputMutex);
    if (existing->startFailed) return InputState::noInput;
  }
  if (!existing->engine.IsRecording()) return InputState::idle;
  return existing->engine.InputSilent() ? InputState::silent : InputState::hearing;
}

void StopRecording() {
  if (Recorder* existing = recorder.load()) {
    existing->engine.StopRecording();
    // As at the start: the stop's lines before the call returns, unless the output is stuck.
    existing->lines.WaitWritten(kLinesWaitMs);
  }
}

void ResetRecordingState() {
  if (Recorder* existing = recorder.load()) existing->engine.ResetRecordingState();
}

std::string ReadTrack2Text() {
  Recorder* existing = recorder.load();
  return existing ? existing->engine.ReadTrack2Text() : std::string();
}

bool OperationOnThisThread() {
  Recorder* existing = recorder.load();
  return existing && existing->engine.OperationOnThisThread();
}

void ControlMade() { ++liveControls; }

void ControlGone() {
  if (--liveControls > 0) return;
  if (Recorder* existing = recorder.load()) existing->engine.ForgetTextWhenIdle();
}

bool RecordingInUse() {
  Recorder* existing = recorder.load();
  return existing && existing->engine.InUse();
}

void WriteQueuedLinesAtProcessEnd() {
  if (Recorder* existing = recorder.load()) existing->lines.WriteRestAtProcessEnd();
}

void ReleaseRecorder() {
  Recorder* existing = recorder.load();
  // In use: a thread or the device may still reach it, so it stays (the DLL should not have
  // been unloaded; the unload probe says so).
  if (!existing || existing->engine.InUse()) return;
  recorder.store(nullptr);
  delete existing;
}

}  // namespace swipe
