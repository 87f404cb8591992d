// Starting a recording on the chosen input and waiting for its outcome: what the control's
// StartRecording and swipecheck's record share. A start that cannot record leaves the engine
// idle (its worker joined, the device closed) and says why.
#pragma once

#include <chrono>
#include <string>

#include "capture_engine.h"
#include "line_sink.h"
#include "wave_inputs.h"
#include "winmm_wave_input.h"

namespace swipe {

struct StartReport {
  enum class Failure {
    none,         // recording
    noInputs,     // the system has no sound input
    absent,       // the setting (or the name asked for) names no present input
    cannotOpen,   // the input could not be opened
    cannotStart,  // opened, but it could not be given its buffers or started
  };
  Failure failure = Failure::none;
  std::wstring input;  // the input recorded (or asked for, when it is absent)
  InputSetting::Origin origin = InputSetting::Origin::none;  // who named the input
  DeviceResult code = kDeviceOk;  // the device's error, for cannotOpen and cannotStart
};

// How long a start may take before it is taken as under way: a start's outcome is known well
// within two seconds.
constexpr std::chrono::milliseconds kStartLimit{1500};

// Ends the engine's running recording and starts one on `choice`'s input, as
// CaptureEngine::BeginRecording does, then waits for the start's outcome. Writes
// "Recording from: NAME" once the input records; on a failure, the engine's error lines (for an
// absent input the same three lines as for a device that does not exist) and one line naming
// the input asked for.
StartReport StartOnInput(CaptureEngine& engine, WinmmWaveInput& device, LineSink& lines,
                         long recTime, const InputChoice& choice);

// Why the input cannot be recorded, naming it (and the setting that named it): a sentence.
std::wstring StartFailureText(const StartReport& report);

}  // namespace swipe
