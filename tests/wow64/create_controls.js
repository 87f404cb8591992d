// Creates both controls by ProgID in the architecture of the script host that runs it, and
// says what it got, one line each:
//   arch <x86|AMD64>
//   velquist ok [<GetTrack2>]          or  velquist failed <HRESULT>
//   fingerprint ok <LibraryInstance>   or  fingerprint failed <HRESULT>
var shell = new ActiveXObject("WScript.Shell");
WScript.Echo("arch " + shell.Environment("PROCESS")("PROCESSOR_ARCHITECTURE"));

function hex(e) { return (e.number >>> 0).toString(16); }

try {
  var card = new ActiveXObject("Velquist.Velquist");
  WScript.Echo("velquist ok [" + card.GetTrack2 + "]");
} catch (e) {
  WScript.Echo("velquist failed " + hex(e));
}

try {
  var finger = new ActiveXObject("QuorvaneBiometric.MyControl");
  var instance = finger.LibraryInstance;
  finger.Destroy();
  WScript.Echo("fingerprint ok " + instance);
} catch (e) {
  WScript.Echo("fingerprint failed " + hex(e));
}
