#include "capture_engine.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <utility>

namespace swipe {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatRecordSize = 18;

std::string ErrorLine(DeviceResult code) { return "Error: " + std::to_string(code); }

}  // namespace

CaptureEngine::CaptureEngine(const CapturePorts& ports, const CaptureTiming& timing)
    : ports_(ports), timing_(timing) {
  decodedLine_.reserve(kTrack2TextSize + 16);
}

// Holds controlMutex_ for one start or stop and says on which thread it runs.
class CaptureEngine::Operation {
 public:
  explicit Operation(CaptureEngine& engine) : engine_(engine), lock_(engine.controlMutex_) {
    engine_.operationThread_.store(std::this_thread::get_id());
  }
  ~Operation() { engine_.operationThread_.store(std::thread::id()); }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

 private:
  CaptureEngine& engine_;
  std::lock_guard<std::mutex> lock_;
};

CaptureEngine::~CaptureEngine() {
  Operation operation(*this);
  StopLocked();
}

std::int16_t CaptureEngine::RecSecondsFor(long recTime) {
  const auto low = static_cast<std::uint16_t>(static_cast<unsigned long>(recTime) & 0xFFFFu);
  const auto seconds = static_cast<std::int16_t>(low);
  return seconds <= 0 ? kDefaultSeconds : seconds;
}

std::int16_t CaptureEngine::RecSeconds() const { return recSeconds_.load(); }

bool CaptureEngine::HasWorker() const {
  std::lock_guard<std::mutex> control(controlMutex_);
  return recordThread_.joinable();
}

bool CaptureEngine::InUse() const {
  std::unique_lock<std::mutex> control(controlMutex_, std::try_to_lock);
  if (!control.owns_lock()) return true;  // a start or stop is under way on another thread
  return recordThread_.joinable() || deviceOpen_;
}

bool CaptureEngine::OperationOnThisThread() const {
  // Only this thread stores its own id: a value seen equal to it is current.
  return operationThread_.load() == std::this_thread::get_id();
}

void CaptureEngine::ForgetTextWhenIdle() {
  std::unique_lock<std::mutex> control(controlMutex_, std::try_to_lock);
  if (!control.owns_lock()) return;  // a start or stop is under way: its recording's text
  if (recordThread_.joinable() || deviceOpen_) return;
  std::lock_guard<std::mutex> text(textMutex_);
  track2Text_[0] = '\0';
  textChecked_ = false;
}

std::string CaptureEngine::ReadTrack2Text() const {
  std::lock_guard<std::mutex> text(textMutex_);
  return std::string(track2Text_);
}

// --- Control operations ---------------------------------------------------------------------

void CaptureEngine::BeginRecording(long recTime) {
  if (OperationOnThisThread()) return;  // would wait for itself
  Operation operation(*this);
  // A worker left from a failed start has to be joined too, or its handle would be lost.
  if (isRecording_.load() || recordThread_.joinable()) StopLocked();
  recSeconds_.store(RecSecondsFor(recTime));
  {
    std::lock_guard<std::mutex> text(textMutex_);
    track2Text_[0] = '\0';
    textChecked_ = false;
  }
  ForgetRecordingState();
  inputSilent_.store(false);
  SetStartOutcome(StartOutcome::Stage::pending, kDeviceOk);
  isRecording_.store(true);
  try {
    recordThread_ = std::thread(&CaptureEngine::RecordThreadProc, this);
  } catch (const std::system_error&) {
    // No worker: nothing records; WaitForStart says so, and the next start begins afresh.
    SetStartOutcome(StartOutcome::Stage::noWorker, kDeviceOk);
  }
}

StartOutcome CaptureEngine::WaitForStart(std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(startMutex_);
  startEnded_.wait_for(lock, limit,
                       [this] { return startOutcome_.stage != StartOutcome::Stage::pending; });
  return startOutcome_;
}

void CaptureEngine::SetStartOutcome(StartOutcome::Stage stage, DeviceResult code) {
  {
    std::lock_guard<std::mutex> lock(startMutex_);
    startOutcome_ = StartOutcome{stage, code};
  }
  startEnded_.notify_all();
}

void CaptureEngine::StopRecording() {
  if (OperationOnThisThread()) return;  // the stop under way ends the recording
  Operation operation(*this);
  StopLocked();
}

void CaptureEngine::ResetRecordingState() {
  // Never waits. A start or stop under way on another thread leaves the bookkeeping as a reset
  // would find it: that of a recording, left alone, or idle.
  std::unique_lock<std::mutex> control(controlMutex_, std::try_to_lock);
  if (!control.owns_lock()) return;
  if (recordThread_.joinable()) return;
  isRecording_.store(false);
  ForgetRecordingState();
}

void CaptureEngine::StopLocked() {
  if (!recordThread_.joinable()) return;
  isRecording_.store(false);
  std::this_thread::sleep_for(timing_.stopPause);
  // The worker ends by itself at its next look at the flag. Joining it also waits for a worker
  // still in its start steps, so the device is never released under it.
  recordThread_.join();
  std::this_thread::sleep_for(timing_.stopPause);
  // A close that fails here is not reported: the next start tries again before it opens.
  if (deviceOpen_) CloseDevice();
}

void CaptureEngine::CloseDevice() {
  ReleaseWaveBuffers();
  if (ports_.device.Close() == kDeviceOk) {
    deviceOpen_ = false;
    FreeSwipeCopy();  // no callback can come any more
  }
}

// The failed-swipe store's copy of one buffer, when the store wants this recording's failed
// swipes. Without memory for it the recording goes on without keeping them.
void CaptureEngine::TakeSwipeCopy(std::uint32_t length) {
  FreeSwipeCopy();
  if (!ports_.failedSwipes || !ports_.failedSwipes->Begin()) return;
  unsigned char* copy = ports_.blocks.AllocateZeroed(length);
  std::lock_guard<std::mutex> decode(decodeMutex_);
  swipeCopy_ = copy;
  swipeCopyLength_ = copy ? length : 0;
}

void CaptureEngine::FreeSwipeCopy() {
  unsigned char* copy = nullptr;
  {
    std::lock_guard<std::mutex> decode(decodeMutex_);
    copy = std::exchange(swipeCopy_, nullptr);
    swipeCopyLength_ = 0;
  }
  if (copy) ports_.blocks.Free(copy);
}

// A device that an earlier stop could not close may still hold buffers, and with them the
// headers they were prepared with: it has to be closed before a device is opened again and
// those headers prepared anew.
void CaptureEngine::CloseLeftOverDevice() {
  if (!deviceOpen_) return;
  ReleaseWaveBuffers();
  const DeviceResult closed = ports_.device.Close();
  if (closed != kDeviceOk) Fail(closed);
  deviceOpen_ = false;
  FreeSwipeCopy();
  ForgetRecordingState();
}

void CaptureEngine::ForgetRecordingState() {
  // The bookkeeping of a device left open is kept until that device is closed.
  if (deviceOpen_) return;
  waveFormat_ = WaveFormat{};
  waveHeaders_.fill(CaptureBuffer{});
  prepared_.fill(false);
  std::lock_guard<std::mutex> lock(bufferMutex_);
  bufferState_.fill(BufferState::idle);
  takingBack_ = false;
}

// --- Worker ---------------------------------------------------------------------------------

void CaptureEngine::RecordThreadProc() {
  failCode_ = kDeviceOk;
  try {
    ports_.lines.WriteLine("Recording...");
    CloseLeftOverDevice();
    OpenWaveInput();
    QueueWaveBuffers();
    const DeviceResult started = ports_.device.Start();
    if (started != kDeviceOk) Fail(started);
  } catch (...) {
    // Reported once its lines are out, so a caller that waits for the outcome finds them.
    struct Report {
      CaptureEngine& engine;
      ~Report() {
        engine.SetStartOutcome(engine.deviceOpen_ ? StartOutcome::Stage::startFailed
                                                  : StartOutcome::Stage::openFailed,
                               engine.failCode_);
      }
    } report{*this};
    // A step that failed (StartFailure, its code already written) or anything else (no memory
    // for a line, say) ends the start the same way, and must not end the host's process.
    // Whatever was opened or queued stays for the next stop to clean up.
    try {
      ports_.lines.WriteLine("ERROR EXCEPTION: ");
    } catch (...) {
    }
    return;
  }
  SetStartOutcome(StartOutcome::Stage::recording, kDeviceOk);
  while (isRecording_.load()) std::this_thread::sleep_for(timing_.poll);
}

void CaptureEngine::Fail(DeviceResult code) {
  failCode_ = code;
  ports_.lines.WriteLine(ErrorLine(code));
  throw StartFailure{};
}

void CaptureEngine::OpenWaveInput() {
  waveFormat_.formatTag = kFormatPcm;
  waveFormat_.channels = 1;
  waveFormat_.samplesPerSec = kSampleRate;
  waveFormat_.avgBytesPerSec = kBytesPerSecond;
  waveFormat_.blockAlign = 2;
  waveFormat_.bitsPerSample = 16;
  waveFormat_.cbSize = kFormatRecordSize;
  const DeviceResult opened = ports_.device.Open(waveFormat_, *this);
  if (opened != kDeviceOk) Fail(opened);
  deviceOpen_ = true;
}

void CaptureEngine::QueueWaveBuffers() {
  // The length is a 32-bit signed number: 24348 seconds or more would not fit.
  const std::int64_t length =
      static_cast<std::int64_t>(recSeconds_.load()) * waveFormat_.avgBytesPerSec;
  const bool representable = length > 0 && length <= std::numeric_limits<std::int32_t>::max();
  if (representable) {
    // The decoder's room for a full buffer, taken now so that the callback never allocates.
    std::lock_guard<std::mutex> decode(decodeMutex_);
    try {
      ports_.decoder.Reserve(static_cast<std::int32_t>(length));
    } catch (const std::bad_alloc&) {
      Fail(kDeviceNoMemory);
    }
  }
  if (representable) TakeSwipeCopy(static_cast<std::uint32_t>(length));
  for (std::size_t i = 0; i < kBufferCount; ++i) {
    CaptureBuffer& header = waveHeaders_[i];
    unsigned char* block =
        representable ? ports_.blocks.AllocateZeroed(static_cast<std::size_t>(length)) : nullptr;
    if (!block) Fail(kDeviceNoMemory);
    header.data = block;
    header.length = static_cast<std::uint32_t>(length);
    header.bytesRecorded = 0;
    header.index = i;

    const DeviceResult prepared = ports_.device.Prepare(header);
    if (prepared != kDeviceOk) Fail(prepared);
    prepared_[i] = true;

    {
      std::lock_guard<std::mutex> lock(bufferMutex_);
      bufferState_[i] = BufferState::queued;
    }
    const DeviceResult added = ports_.device.Add(header);
    if (added != kDeviceOk) {
      {
        std::lock_guard<std::mutex> lock(bufferMutex_);
        bufferState_[i] = BufferState::idle;
      }
      bufferChanged_.notify_all();
      Fail(added);
    }
  }
}

// --- Device callback ------------------------------------------------------------------------

void CaptureEngine::WaveInCallback(WaveMessage message, const ReturnedBuffer& returned) {
  if (message != WaveMessage::data || returned.index >= kBufferCount) return;
  const std::size_t i = returned.index;
  bool takenBack = false;
  {
    std::lock_guard<std::mutex> lock(bufferMutex_);
    if (bufferState_[i] != BufferState::queued) return;  // not a buffer the device was given
    bufferState_[i] = BufferState::processing;
    ++callbacksRunning_;
    // Queued buffers that the stop takes back never held anything; they are not decoded.
    takenBack = takingBack_ && returned.bytesRecorded == 0;
  }
  // Whatever happens below, the buffer is out of this callback when it ends.
  struct Finish {
    CaptureEngine& engine;
    std::size_t index;
    ~Finish() {
      std::lock_guard<std::mutex> lock(engine.bufferMutex_);
      if (engine.bufferState_[index] == BufferState::processing) {
        engine.bufferState_[index] = BufferState::idle;
      }
      --engine.callbacksRunning_;
      engine.bufferChanged_.notify_all();
    }
  } finish{*this, i};
  if (takenBack) return;
  ProcessRecordedBuffer(waveHeaders_[i], returned);
  ports_.lines.WriteLine(stoppedLine_);
}

void CaptureEngine::ProcessRecordedBuffer(CaptureBuffer& header, const ReturnedBuffer& returned) {
  if (!returned.done) return;
  // Never trust the device with more than the buffer holds.
  header.bytesRecorded = std::min(returned.bytesRecorded, header.length);
  NoteSilence(header);
  DecodeIntoResult(header.data, static_cast<std::int32_t>(header.bytesRecorded));
  Requeue(header);
}

// Only a full buffer tells: the short last buffer of a stop may hold a moment of quiet. The
// line is written when the input turns silent, not for every silent buffer after it.
void CaptureEngine::NoteSilence(const CaptureBuffer& header) {
  if (header.length == 0 || header.bytesRecorded != header.length) return;
  const bool zero = std::all_of(header.data, header.data + header.length,
                                [](unsigned char b) { return b == 0; });
  if (!zero) {
    inputSilent_.store(false);
  } else if (!inputSilent_.exchange(true)) {
    ports_.lines.WriteLine(silentLine_);
  }
}

void CaptureEngine::Requeue(CaptureBuffer& header) {
  {
    std::lock_guard<std::mutex> lock(bufferMutex_);
    if (takingBack_) return;  // the stop frees it once this callback is over
    bufferState_[header.index] = BufferState::queued;
  }
  const DeviceResult added = ports_.device.Add(header);
  if (added == kDeviceOk) return;
  {
    std::lock_guard<std::mutex> lock(bufferMutex_);
    bufferState_[header.index] = BufferState::processing;  // out of the queue for good
  }
  ports_.lines.WriteLine(ErrorLine(added));
}

void CaptureEngine::DecodeIntoResult(unsigned char* samples, std::int32_t byteCount) {
  // The decoder is not reentrant and its text lasts until its next call, while a device may
  // hand a buffer back on the stopping thread as another callback is still decoding.
  std::lock_guard<std::mutex> decode(decodeMutex_);
  // The samples as recorded, before the decoder writes into them.
  const bool copied = swipeCopy_ && byteCount > 0 &&
                      static_cast<std::uint32_t>(byteCount) <= swipeCopyLength_;
  if (copied) std::memcpy(swipeCopy_, samples, static_cast<std::size_t>(byteCount));
  const Track2Result result = ports_.decoder.Decode(samples, byteCount);
  // A swipe was there but no read passed every check: kept for support.
  if (copied && result.framed && !result.checked) ports_.failedSwipes->Save(swipeCopy_, byteCount);
  const char* text = result.text ? result.text : "";
  std::size_t length = 0;
  while (length < kTrack2TextSize - 1 && text[length] != '\0') ++length;
  {
    // A buffer without a card (silence after the swipe, the short last buffer of a stop) keeps
    // the card read before it; an unchecked text never displaces a checked one.
    std::lock_guard<std::mutex> lock(textMutex_);
    if (length > 0 && (result.checked || !textChecked_)) {
      std::memcpy(track2Text_, text, length);
      track2Text_[length] = '\0';
      textChecked_ = result.checked;
    }
  }
  // The line names what this buffer gave, whether or not it was kept.
  decodedLine_.assign("Decoded: [");
  decodedLine_.append(text, length);
  ports_.beeper.Beep(kBeepHz, kBeepMs);
  decodedLine_.append("] ");
  ports_.lines.WriteLine(decodedLine_);
}

// --- Releasing the device -------------------------------------------------------------------

bool CaptureEngine::QuietLocked() const {
  return callbacksRunning_ == 0 &&
         std::all_of(bufferState_.begin(), bufferState_.end(),
                     [](BufferState s) { return s == BufferState::idle; });
}

void CaptureEngine::ReleaseWaveBuffers() {
  if (!deviceOpen_) return;
  // The buffer being filled comes back with what it holds and is decoded (and re-queued).
  ports_.device.Stop();
  {
    std::lock_guard<std::mutex> lock(bufferMutex_);
    takingBack_ = true;
  }
  // Take the queued buffers back. A callback that was re-queueing its buffer just as the reset
  // went out leaves that buffer in the device: reset again when nothing has moved for a while.
  // Only quiet time counts towards giving up; a callback in progress always ends.
  const int attempts = std::max(timing_.takeBackAttempts, 1);
  ports_.device.Reset();
  int resets = 1;
  std::array<BufferState, kBufferCount> state;
  {
    std::unique_lock<std::mutex> lock(bufferMutex_);
    while (!QuietLocked()) {
      if (callbacksRunning_ > 0) {
        bufferChanged_.wait(lock);
        continue;
      }
      const bool moved = bufferChanged_.wait_for(lock, timing_.takeBackWait, [this] {
        return QuietLocked() || callbacksRunning_ > 0;
      });
      if (moved) continue;
      if (resets == attempts) break;  // the device keeps them: they stay its own
      lock.unlock();
      ports_.device.Reset();
      ++resets;
      lock.lock();
    }
    state = bufferState_;
  }
  for (std::size_t i = 0; i < kBufferCount; ++i) {
    CaptureBuffer& header = waveHeaders_[i];
    if (!header.data) continue;
    // A buffer the device never gave back stays allocated: it is the device's to write into.
    if (state[i] != BufferState::idle) continue;
    if (prepared_[i]) ports_.device.Unprepare(header);
    ports_.blocks.Free(header.data);
    header = CaptureBuffer{};
    prepared_[i] = false;
  }
}

}  // namespace swipe
