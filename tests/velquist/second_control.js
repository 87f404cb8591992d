// A card is read, then another control is created while the recording still runs (its class
// object is asked for again) and reads the text: the recording is the same for every control,
// so the second one must get the card the first one recorded.
// usage: cscript second_control.js WAIT_FILE GATE (as read_card.js: the caller makes GATE once the
// first buffer has been decoded)
function waitForCaller() {
  var shell = new ActiveXObject("WScript.Shell");
  var code = shell.Run('"' + WScript.Arguments(0) + '" "' + WScript.Arguments(1) + '" 120', 0, true);
  if (code != 0) WScript.Echo("the caller never said the buffer was decoded (wait_file: " + code + ")");
}
var first = new ActiveXObject("Velquist.Velquist");
WScript.Echo("starting the recording");
first.StartRecording(4);
waitForCaller();
var second = new ActiveXObject("Velquist.Velquist");
WScript.Echo("Track 2: [" + second.GetTrack2 + "]");
