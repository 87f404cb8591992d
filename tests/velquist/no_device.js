// The card-swipe control created by both ProgIDs, driven with no sound input device.
var failures = 0;
function check(what, got, want) {
  if (got !== want) {
    WScript.Echo("FAIL " + what + ": got [" + got + "] want [" + want + "]");
    failures++;
  }
}

var control = new ActiveXObject("Velquist.Velquist");
var versioned = new ActiveXObject("Velquist.Velquist.1");
check("GetTrack2 before any recording", control.GetTrack2, "");
check("GetTrack2 of the versioned control", versioned.GetTrack2, "");

// Every start fails with the reason, within two seconds, and leaves nothing recording.
var recTimes = [0, -5, 32768, 65536, 65537];
for (var i = 0; i < recTimes.length; i++) {
  var what = "StartRecording(" + recTimes[i] + ")";
  var description = "(no error)";
  var began = new Date().getTime();
  try {
    control.StartRecording(recTimes[i]);
  } catch (e) {
    description = e.description;
  }
  check(what + " fails and says why",
        description.indexOf("no sound input device is present") >= 0, true);
  check(what + " returns within two seconds", new Date().getTime() - began < 2000, true);
  check("InputState after " + what, control.InputState, 3);
  check("GetTrack2 after " + what, control.GetTrack2, "");
}
WScript.Echo(failures ? "velquist no-device: FAILED" : "velquist no-device: ok");
WScript.Quit(failures ? 1 : 0);
