// The input a page sees through IVelquist2, by late binding, on the tree's sound server with its
// two inputs ("Monitor of BuiltInMic", the default, and "Monitor of CardReader"), nothing played:
// the name and state before any recording, for an input the setting names but no one has, while
// recording silence, after GetTrack2, and with the policy beating the preference.
// usage: cscript input_state.js WAIT_FILE   (the wait_file program, used to pause)
var failures = 0;
function check(what, got, want) {
  if (got !== want) {
    WScript.Echo("FAIL " + what + ": got [" + got + "] want [" + want + "]");
    failures++;
  }
}
var shell = new ActiveXObject("WScript.Shell");
// Waits about a second without taking the processor from the recording.
function pause() {
  shell.Run('"' + WScript.Arguments(0) + '" "C:\\never-made" 1', 0, true);
}
var preferenceKey = "HKCU\\Software\\Velquist";
var policyKey = "HKLM\\SOFTWARE\\Policies\\Fingerprint and Card-Swipe Controls";
var preference = preferenceKey + "\\InputDevice";
var policy = policyKey + "\\InputDevice";
// Every recording reads the setting: it must not outlive the test. (Wine's RegDelete leaves a
// value of HKEY_CURRENT_USER in place; reg.exe removes it.)
function forget(key) {
  shell.Run('reg delete "' + key + '" /v InputDevice /f', 0, true);
}
function forgotten(value) {
  try { shell.RegRead(value); } catch (e) { return true; }
  return false;
}
var visIdle = 0, visHearing = 1, visSilent = 2, visNoInput = 3;

try {
  var control = new ActiveXObject("Velquist.Velquist");
  check("InputName before any recording", control.InputName, "");
  check("InputState before any recording", control.InputState, visIdle);

  // A name no input has: the start fails with the reason and nothing records.
  shell.RegWrite(preference, "NoSuchReader", "REG_SZ");
  var description = "(no error)";
  try {
    control.StartRecording(1);
  } catch (e) {
    description = e.description;
  }
  WScript.Echo("absent input: " + description);
  check("the failure names the input", description.indexOf('"NoSuchReader"') >= 0, true);
  check("the failure names the preference", description.indexOf("the user's preference") >= 0, true);
  check("InputState after the failed start", control.InputState, visNoInput);
  check("InputName after the failed start", control.InputName, "NoSuchReader");
  check("GetTrack2 after the failed start", control.GetTrack2, "");

  // Part of the name, in another case: the reader's input, silent (nothing is played into it).
  shell.RegWrite(preference, "cardREADER", "REG_SZ");
  control.StartRecording(1);
  check("InputName while recording", control.InputName, "Monitor of CardReader");
  var state = control.InputState;
  check("InputState right after the start", state === visHearing || state === visSilent, true);
  for (var i = 0; i < 15 && state !== visSilent; i++) {
    pause();
    state = control.InputState;
  }
  check("InputState of an input that delivers zeros", state, visSilent);
  check("GetTrack2 of silence", control.GetTrack2, "");
  check("InputState after GetTrack2", control.InputState, visIdle);
  check("InputName after GetTrack2", control.InputName, "Monitor of CardReader");

  // The machine policy wins over the user's preference.
  shell.RegWrite(policy, "BuiltInMic", "REG_SZ");
  control.StartRecording(1);
  check("InputName under the policy", control.InputName, "Monitor of BuiltInMic");
  control.GetTrack2;
} finally {
  forget(policyKey);
  forget(preferenceKey);
}
check("the policy is gone", forgotten(policy), true);
check("the preference is gone", forgotten(preference), true);

WScript.Echo(failures ? "velquist input state: FAILED" : "velquist input state: ok");
WScript.Quit(failures ? 1 : 0);
