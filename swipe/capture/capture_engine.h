// Capture engine of the card-swipe server: records the sound input on a worker thread in three
// rotating buffers and decodes every buffer the device hands back into the result text.
//
// Threads:
//   - the control's thread: BeginRecording, StopRecording, ResetRecordingState, ReadTrack2Text,
//     ForgetTextWhenIdle (one control operation runs at a time, whatever thread calls it). A
//     start or stop may let the system deliver messages to its thread while it talks to the
//     device; a start or stop asked for from there (the same thread, inside the one under way)
//     is refused at once instead of waiting for the call it interrupted (OperationOnThisThread
//     tells the caller beforehand);
//   - the worker: RecordThreadProc opens the device, queues the buffers, starts the input and
//     polls the recording flag every poll interval;
//   - the device's callback thread: WaveInCallback decodes, stores the text, beeps, re-queues.
//     A buffer whose decode gives no text leaves the stored text as it is; a text replaces the
//     stored one, except that a text that did not pass every check never replaces one that did.
//     The text is emptied only when a recording begins.
//     A device may also hand a buffer back on the thread that stops it while another callback
//     is still running; the decode lock keeps the decoder to one buffer at a time all the same.
//
// What a stop guarantees: when StopRecording returns, the worker has ended, the device is closed,
// no callback is running or pending, and no buffer was freed while the device or a callback still
// held it. Buffers still queued at the stop are taken back without being decoded; the buffer the
// device was filling comes back with what it holds and is decoded like any other.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "beeper.h"
#include "block_allocator.h"
#include "failed_swipe_store.h"
#include "line_sink.h"
#include "track2_decoder.h"
#include "wave_input_device.h"

namespace swipe {

// The decoder as the engine uses it. The engine calls it one buffer at a time, never from two
// threads at once.
class DecodePort {
 public:
  virtual ~DecodePort() = default;
  // Makes room for buffers of up to `byteCount` bytes, so that Decode on them takes no memory;
  // throws std::bad_alloc when it cannot. A recording does this in its start steps.
  virtual void Reserve(std::int32_t byteCount) = 0;
  // Turns one buffer of 16-bit mono samples (`byteCount` bytes, two per sample) into the Track 2
  // text, or the empty text, and says whether the text passed every check. May write into the
  // buffer. The text stays valid until the next call.
  virtual Track2Result Decode(unsigned char* samples, std::int32_t byteCount) = 0;
};

// What the engine talks to. Everything must outlive the engine.
struct CapturePorts {
  WaveInputDevice& device;
  BlockAllocator& blocks;
  Beeper& beeper;
  LineSink& lines;
  DecodePort& decoder;
  // Optional: where buffers that framed a swipe but gave no checked read are kept. When its
  // Begin says yes, a recording takes a block for a copy of one buffer in its start steps and
  // copies every buffer there before the decoder writes into it.
  FailedSwipeStore* failedSwipes = nullptr;
};

struct CaptureTiming {
  std::chrono::milliseconds poll{100};          // the worker's look at the recording flag
  std::chrono::milliseconds stopPause{100};     // each of the two pauses of a stop
  std::chrono::milliseconds takeBackWait{100};  // for queued buffers after each device reset
  int takeBackAttempts = 20;  // resets before buffers the device keeps are left to it
};

// How the start steps of the latest BeginRecording ended, as WaitForStart reports it.
struct StartOutcome {
  enum class Stage {
    pending,      // still in its start steps when the wait ended
    recording,    // the input was opened, given its buffers and started
    openFailed,   // the input could not be opened (code: the device's error)
    startFailed,  // opened, but a later start step failed (code: the error; 0 when unknown)
    noWorker,     // no worker thread could be made: nothing records
  };
  Stage stage = Stage::pending;
  DeviceResult code = kDeviceOk;
};

class CaptureEngine final : private WaveInputListener {
 public:
  static constexpr std::size_t kTrack2TextSize = 262144;
  static constexpr std::size_t kBufferCount = 3;
  static constexpr std::uint32_t kSampleRate = 44100;
  static constexpr std::uint32_t kBytesPerSecond = 88200;
  static constexpr std::int16_t kDefaultSeconds = 2;
  static constexpr unsigned kBeepHz = 500;
  static constexpr unsigned kBeepMs = 200;

  explicit CaptureEngine(const CapturePorts& ports, const CaptureTiming& timing = {});
  // Stops a running recording.
  ~CaptureEngine();
  CaptureEngine(const CaptureEngine&) = delete;
  CaptureEngine& operator=(const CaptureEngine&) = delete;

  // Stops a running recording, empties the text and starts a worker that records buffers of
  // RecSecondsFor(recTime) seconds. Returns at once. Does nothing when called from inside a
  // start or stop under way on the same thread (see OperationOnThisThread).
  void BeginRecording(long recTime);
  // Waits up to `limit` for the start steps of the latest BeginRecording to end, and says how
  // they ended. A failed start's lines are written before it is reported; its worker and device
  // are still there for a stop to clean up, as after any failed start.
  StartOutcome WaitForStart(std::chrono::milliseconds limit) const;
  // Ends the recording: at least two stop pauses when a worker runs, at once when none does.
  // Does nothing when called from inside a start or stop under way on the same thread.
  void StopRecording();
  // Whether a start or stop is under way on the calling thread: a call made now comes from
  // inside it (a message the system delivered while the device was stopped) and must not wait
  // for it. Never waits.
  bool OperationOnThisThread() const;
  // Empties the text when no recording is under way (nothing starting, running, failed or
  // being stopped); a recording keeps its text for whoever reads it next. Never waits.
  void ForgetTextWhenIdle();
  // Back to idle bookkeeping when no recording is under way; the text is kept. Returns at once
  // and calls no device: a recording that has a worker (starting, running, or failed with its
  // device possibly still open) belongs to every control alike and is left as it is, for its
  // stop to end.
  void ResetRecordingState();
  // A copy of the result text, taken under the same lock as every write to it.
  std::string ReadTrack2Text() const;
  // Whether the engine's code and memory are still in use by a thread or a device: a worker
  // exists (starting, running, or failed and waiting for its stop), a start or stop is under
  // way, or a device that could not be closed still holds its buffers. Never waits, so it may
  // be asked under a loader lock.
  bool InUse() const;

  // The low 16 bits of recTime as a signed number; 2 when that is zero or negative.
  static std::int16_t RecSecondsFor(long recTime);

  std::int16_t RecSeconds() const;
  bool IsRecording() const { return isRecording_.load(); }
  // Whether every sample of the latest full buffer of this recording was zero (an input muted or
  // blocked by the system delivers such buffers). False before the first full buffer.
  bool InputSilent() const { return inputSilent_.load(); }
  bool HasWorker() const;

 private:
  // Thrown by a start step that failed, once its error line is written.
  struct StartFailure {};
  class Operation;

  enum class BufferState { idle, queued, processing };

  void StopLocked();
  void ForgetRecordingState();
  void CloseDevice();
  void CloseLeftOverDevice();
  void RecordThreadProc();
  void OpenWaveInput();
  void QueueWaveBuffers();
  void WaveInCallback(WaveMessage message, const ReturnedBuffer& returned) override;
  void ProcessRecordedBuffer(CaptureBuffer& header, const ReturnedBuffer& returned);
  void DecodeIntoResult(unsigned char* samples, std::int32_t byteCount);
  void Requeue(CaptureBuffer& header);
  void ReleaseWaveBuffers();
  void TakeSwipeCopy(std::uint32_t length);
  void FreeSwipeCopy();
  bool QuietLocked() const;
  [[noreturn]] void Fail(DeviceResult code);
  void SetStartOutcome(StartOutcome::Stage stage, DeviceResult code);
  void NoteSilence(const CaptureBuffer& header);

  CapturePorts ports_;
  CaptureTiming timing_;

  // One BeginRecording, StopRecording or ResetRecordingState at a time.
  mutable std::mutex controlMutex_;
  // The thread of the start or stop that holds controlMutex_ (none otherwise).
  std::atomic<std::thread::id> operationThread_{};

  // Recording bookkeeping. The worker handle and the device state are touched by the control
  // operations (under controlMutex_) and by the worker, which the control joins before it looks.
  std::atomic<bool> isRecording_{false};
  std::thread recordThread_;
  std::atomic<std::int16_t> recSeconds_{kDefaultSeconds};
  bool deviceOpen_ = false;  // also after a stop whose close failed: the next start retries it
  WaveFormat waveFormat_;
  std::array<CaptureBuffer, kBufferCount> waveHeaders_{};
  std::array<bool, kBufferCount> prepared_{};

  // Who holds each buffer, shared with the callback.
  mutable std::mutex bufferMutex_;
  std::condition_variable bufferChanged_;
  std::array<BufferState, kBufferCount> bufferState_{};
  int callbacksRunning_ = 0;
  bool takingBack_ = false;  // the stop is taking the queued buffers back: no re-queue

  // One decode at a time, held from the decode until its line is written (no device call is
  // made under it). Lock order: decodeMutex_, then textMutex_.
  std::mutex decodeMutex_;
  std::string decodedLine_;  // made once: the callback takes no memory for its lines
  // The copy of the buffer being decoded, for the failed-swipe store (under decodeMutex_).
  unsigned char* swipeCopy_ = nullptr;
  std::uint32_t swipeCopyLength_ = 0;
  const std::string stoppedLine_{"Recording stopped..."};
  const std::string silentLine_{
      "Input silent: every sample of the last buffer was zero (muted, or blocked by the system)"};

  // The start steps' outcome, set by the worker, read by WaitForStart.
  mutable std::mutex startMutex_;
  mutable std::condition_variable startEnded_;
  StartOutcome startOutcome_;
  DeviceResult failCode_ = kDeviceOk;  // the code Fail last wrote (worker only)
  std::atomic<bool> inputSilent_{false};  // set and cleared by the callbacks

  mutable std::mutex textMutex_;
  char track2Text_[kTrack2TextSize] = {};
  bool textChecked_ = false;  // the stored text passed every check
};

}  // namespace swipe
