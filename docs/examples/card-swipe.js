// Reads one card: records the sound input in 4-second buffers, lets the card be swiped within
// the first one, and prints its Track 2 text.
// usage: cscript //nologo card-swipe.js
// Waits with WScript.Sleep; a script host without it (Wine's) has the clock watched instead.
function wait(ms) {
  try {
    WScript.Sleep(ms);
  } catch (e) {
    var end = new Date().getTime() + ms;
    while (new Date().getTime() < end) {}
  }
}

var reader;
try {
  reader = new ActiveXObject("Velquist.Velquist");
} catch (e) {
  WScript.Echo("The card-swipe control could not be created (is Velquist.dll registered?): " + e.description);
  WScript.Quit(1);
}
WScript.Echo("Swipe the card now.");
reader.StartRecording(4);
wait(6000);
var track2 = reader.GetTrack2;  // the last buffer's text; reading it stops the recording
if (track2 == "") {
  WScript.Echo("No card was read.");
  WScript.Quit(2);
}
WScript.Echo("Track 2: [" + track2 + "]");
