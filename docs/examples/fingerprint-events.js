// Starts an enrollment on the fingerprint scanner and prints what every finger placed on it
// gives, for 20 seconds.
// usage: cscript //nologo fingerprint-events.js
// Needs a script host that delivers a control's events (Windows Script Host:
// WScript.ConnectObject) and pumps them while it waits (WScript.Sleep). A host without them
// ends with an error after the enrollment has started.
var finger;
try {
  finger = new ActiveXObject("QuorvaneBiometric.MyControl");
} catch (e) {
  WScript.Echo("The fingerprint control could not be created (are QuorvaneBiometric.dll and the " +
               "fingerprint SDK installed?): 0x" + (e.number >>> 0).toString(16) + " " + e.description);
  WScript.Quit(1);
}
try {
  finger.StartEnroll();
  finger.Start();
} catch (e) {
  WScript.Echo("failed: 0x" + (e.number >>> 0).toString(16) + " " + e.description);
  finger.Destroy();
  WScript.Quit(1);
}
WScript.Echo("Enrollment started (IsEnroll " + finger.IsEnroll + "); place a finger on the scanner.");

function finger_OnSuccess() {
  WScript.Echo("image ok, IsEnroll " + finger.IsEnroll + ", template " + finger.ExtractCode.length + " characters");
}
function finger_OnFailure() {
  WScript.Echo("image not usable, place the finger again");
}
try {
  WScript.ConnectObject(finger, "finger_");
  WScript.Sleep(20000);  // events arrive while the script host waits
} catch (e) {
  WScript.Echo("This script host cannot deliver the control's events (WScript.ConnectObject and " +
               "WScript.Sleep): 0x" + (e.number >>> 0).toString(16));
  finger.Destroy();
  WScript.Quit(1);
}
finger.Destroy();
