/*
 * Starts a recording on the input ChooseWaveInput picked and reports the result as a StartReport
 * plus console lines. StartOnInput points the WinmmWaveInput at the chosen device, has the engine
 * begin, and waits up to kStartLimit. Any stage other than recording or pending stops the engine
 * again and is sorted into one failure kind. StartFailureText later turns that report into one
 * sentence naming the input and who named it.
 */
#include "input_start.h"

namespace swipe {

namespace {

// The multimedia API's bad-device-ID code, so an absent input prints the same error lines as
// opening a device that does not exist.
constexpr DeviceResult kNoSuchDevice = MMSYSERR_BADDEVICEID;

}  // namespace

StartReport StartOnInput(CaptureEngine& engine, WinmmWaveInput& device, LineSink& lines,
                         long recTime, const InputChoice& choice) {
  StartReport report;
  report.input = choice.name;
  report.origin = choice.setting.origin;
  if (choice.kind == InputChoice::Kind::absent) {
    // Nothing to open: the running recording ends as at any start, and nothing else is touched.
    engine.StopRecording();
    lines.WriteLine("Recording...");
    lines.WriteLine("Error: " + std::to_string(kNoSuchDevice));
    lines.WriteLine("ERROR EXCEPTION: ");
    lines.WriteLine("Input not present: " + Utf8(choice.name));
    // report.code stays kDeviceOk for an absent input; the absent sentence in StartFailureText
    // does not use it.
    report.failure = StartReport::Failure::absent;
    return report;
  }
  // Must come before BeginRecording: Open reads the device number when the engine opens the input.
  device.UseDevice(choice.device);
  engine.BeginRecording(recTime);
  const StartOutcome outcome = engine.WaitForStart(kStartLimit);
  using Stage = StartOutcome::Stage;
  // Still starting after the limit: taken as under way; a later failure says so on the console.
  if (outcome.stage == Stage::recording || outcome.stage == Stage::pending) {
    lines.WriteLine("Recording from: " + Utf8(choice.name));
    return report;
  }
  // After this the engine is idle, so the report can be filled without racing a worker.
  engine.StopRecording();  // joins the failed worker and closes what it opened
  report.code = outcome.code;
  // With no inputs at all, a failed open is reported as noInputs and no "Input not recorded" line
  // follows, since there is no input to name; a failure after a successful open still counts as
  // cannotStart.
  if (choice.kind == InputChoice::Kind::noInputs && outcome.stage == Stage::openFailed) {
    report.failure = StartReport::Failure::noInputs;
  } else {
    report.failure = outcome.stage == Stage::openFailed ? StartReport::Failure::cannotOpen
                                                        : StartReport::Failure::cannotStart;
  }
  if (report.failure != StartReport::Failure::noInputs)
    lines.WriteLine("Input not recorded: " + Utf8(choice.name));
  return report;
}

std::wstring StartFailureText(const StartReport& report) {
  const std::wstring code = std::to_wstring(report.code);
  // none yields an empty string; the return after the switch covers any value outside the listed
  // ones.
  switch (report.failure) {
    case StartReport::Failure::none:
      return {};
    case StartReport::Failure::noInputs:
      return L"no sound input device is present (error " + code + L").";
    case StartReport::Failure::absent:
      return L"no sound input named \"" + report.input +
             L"\" is present (" +
             (report.origin == InputSetting::Origin::asked
                  ? std::wstring(L"asked for on the command line")
                  : L"the InputDevice setting of " + OriginText(report.origin)) +
             L").";
    case StartReport::Failure::cannotOpen:
      return L"the sound input \"" + report.input +
             L"\" could not be opened (error " + code + L").";
    case StartReport::Failure::cannotStart:
      return L"the sound input \"" + report.input +
             L"\" could not be started (error " + code + L").";
  }
  return {};
}

}  // namespace swipe
