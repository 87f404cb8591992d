' Reads one card, then starts an enrollment on the fingerprint scanner and prints what every
' finger placed on it gives, for 20 seconds.
' usage: cscript //nologo card-and-finger.vbs
' Needs Windows Script Host: WScript.Sleep (to wait) and WScript.ConnectObject (for the
' fingerprint control's events). A host without them (Wine's) ends with an error.
Sub Fail(text)
  WScript.Echo text & ": error " & Hex(Err.Number) & " " & Err.Description
  If IsObject(finger) Then finger.Destroy
  WScript.Quit 1
End Sub
Sub finger_OnSuccess()
  WScript.Echo "image ok, template " & Len(finger.ExtractCode) & " characters"
End Sub
Sub finger_OnFailure()
  WScript.Echo "image not usable, place the finger again"
End Sub

On Error Resume Next
Set reader = CreateObject("Velquist.Velquist")
If Err.Number <> 0 Then Fail "The card-swipe control could not be created"
WScript.Echo "Swipe the card now."
reader.StartRecording 4
WScript.Sleep 6000
If Err.Number <> 0 Then Fail "This script host cannot wait (WScript.Sleep)"
WScript.Echo "Track 2: [" & reader.GetTrack2 & "]"

Set finger = CreateObject("QuorvaneBiometric.MyControl")
If Err.Number <> 0 Then Fail "The fingerprint control could not be created (is the fingerprint SDK installed?)"
finger.StartEnroll
If Err.Number = 0 Then finger.Start
If Err.Number <> 0 Then Fail "The enrollment could not start"
WScript.ConnectObject finger, "finger_"
If Err.Number <> 0 Then Fail "This script host cannot deliver the control's events (WScript.ConnectObject)"
WScript.Sleep 20000  ' events arrive while the script host waits
finger.Destroy
