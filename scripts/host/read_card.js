// Reads a card through the sound input: StartRecording with 4-second buffers, wait until the
// first buffer (which holds the swipe) has been decoded, then GetTrack2.
// usage: cscript read_card.js WAIT_FILE GATE
//   WAIT_FILE: the wait_file program (tools/waitfile); GATE: a file the caller makes once the
//   control's console shows the first buffer decoded. The script waits for it without taking
//   the processor (Wine's WScript.Sleep ends the script, and a busy loop would starve the
//   recording beside it).
function waitForCaller() {
  var shell = new ActiveXObject("WScript.Shell");
  var code = shell.Run('"' + WScript.Arguments(0) + '" "' + WScript.Arguments(1) + '" 120', 0, true);
  if (code != 0) WScript.Echo("the caller never said the buffer was decoded (wait_file: " + code + ")");
}
var control = new ActiveXObject("Velquist.Velquist");
// Said before the start: once the worker runs, its console lines may fall between the parts of
// this script's own output.
WScript.Echo("starting the recording");
control.StartRecording(4);
waitForCaller();
WScript.Echo("Track 2: [" + control.GetTrack2 + "]");
