// A card is read, then another control is created while the recording still runs (its class
// object is asked for again) and reads the text: the recording is the same for every control,
// so the second one must get the card the first one recorded.
// usage: cscript second_control.js WAIT_MS
function wait(ms) {  // Wine's WScript.Sleep ends the script; a busy wait stands in for it
  var end = new Date().getTime() + ms;
  while (new Date().getTime() < end) {}
}
var first = new ActiveXObject("Velquist.Velquist");
WScript.Echo("starting the recording");
first.StartRecording(4);
wait(parseInt(WScript.Arguments(0), 10));
var second = new ActiveXObject("Velquist.Velquist");
WScript.Echo("Track 2: [" + second.GetTrack2 + "]");
