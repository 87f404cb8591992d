// The card-swipe server's recording: one per process, shared by every control instance and
// outliving each of them. The sound input is the one the InputDevice setting chooses (the
// system's default without it, wave_inputs.h); every buffer is decoded by the Track 2 decoder;
// lines go to the process's standard output, through a queue that never lets a stuck output
// hold up a decode or a stop (console_lines.h).
#pragma once

#include <string>

#include "input_start.h"

namespace swipe {

// Stops a running recording, reads the InputDevice setting, empties the result text and starts
// recording the chosen input in buffers of the low 16 bits of recTime (signed) seconds, 2 when
// that is zero or negative. Returns once the input records, or with the reason it cannot be
// recorded (then nothing records: worker joined, device closed), within two seconds.
StartReport BeginRecording(long recTime);

// What a page can see of the input (IVelquist2).
enum class InputState { idle = 0, hearing = 1, silent = 2, noInput = 3 };
// The input being recorded, or the last one recorded (or asked for); empty before any start.
std::wstring RecordingInputName();
// noInput when the last start could not record; otherwise idle when nothing records, silent when
// every sample of the latest full buffer was zero, hearing while recording otherwise.
InputState RecordingInputState();
// Ends a running recording before it returns (at least 200 ms when one runs); at once otherwise.
// The last buffer, handed back with what it holds, is decoded before it returns.
void StopRecording();
// Returns idle recording bookkeeping to its start; the result text stays. Returns at once: a
// recording under way is every control's and is left running (nothing stopped, nothing
// forgotten), for GetTrack2 or the next start to end.
void ResetRecordingState();
// The result text: the last decoded Track 2 text, or empty. Copied out under the lock that
// keeps it from being read half-written.
std::string ReadTrack2Text();

// Whether a start or stop is under way on the calling thread: a call that arrives now comes
// from inside it (a message delivered to the thread while the device was being stopped) and
// is refused rather than made to wait for the call it interrupted. Never waits.
bool OperationOnThisThread();

// A card-swipe control was made or went. When the last one goes and no recording is under
// way, the result text is emptied, so that a control made later never reads a card that an
// earlier one was handed; a recording that runs on keeps its text. Never waits.
void ControlMade();
void ControlGone();

// Whether a recording's worker exists (or a start or stop is under way, or a device that could
// not be closed still holds buffers): the DLL must stay loaded. Never waits.
bool RecordingInUse();
// The process is ending: the console lines still queued are written, unless the output was in
// the middle of a write (it may be stuck). Never waits.
void WriteQueuedLinesAtProcessEnd();

// Frees the recording's memory (engine, result text, the decoder's reserved room) when nothing
// uses it; leaves it otherwise. Never waits: called as the DLL is unloaded, under the loader lock.
void ReleaseRecorder();

}  // namespace swipe
