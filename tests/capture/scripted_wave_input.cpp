#include "scripted_wave_input.h"

#include <algorithm>
#include <cstring>

namespace capture_test {

using swipe::CaptureBuffer;
using swipe::DeviceResult;
using swipe::ReturnedBuffer;
using swipe::WaveMessage;

// thread_ is the last member, so everything CallbackThread reads has been initialised before the
// thread starts.
ScriptedWaveInput::ScriptedWaveInput(Delivery delivery)
    : delivery_(delivery), thread_(&ScriptedWaveInput::CallbackThread, this) {}

ScriptedWaveInput::~ScriptedWaveInput() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so the callback thread sees it at its next loop check; it then leaves
    // the loop and join can return.
    shutdown_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

// --- Script ---------------------------------------------------------------------------------

void ScriptedWaveInput::FailCall(const std::string& call, int nth, DeviceResult code) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only one failure is kept per call name, so a later FailCall for the same call replaces the
  // earlier one.
  failures_[call] = {nth, code};
}

void ScriptedWaveInput::SetOpenDelay(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(mutex_);
  openDelay_ = delay;
}

void ScriptedWaveInput::SetHeldAtStop(std::optional<Bytes> content) {
  std::lock_guard<std::mutex> lock(mutex_);
  heldAtStop_ = std::move(content);
}

void ScriptedWaveInput::SetResetKeepsBuffers(bool keep) {
  std::lock_guard<std::mutex> lock(mutex_);
  resetKeeps_ = keep;
}

void ScriptedWaveInput::AutoFill(std::chrono::milliseconds interval,
                                 std::function<Bytes(int)> content) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    autoInterval_ = interval;
    autoContent_ = std::move(content);
  }
  changed_.notify_all();
}

bool ScriptedWaveInput::Fill(const Bytes& content) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Content longer than the slot is cut to the slot's length by TakeHead.
  if (!open_ || !started_ || queue_.empty()) return false;
  pending_.push_back(TakeHead(&content));
  changed_.notify_all();
  return true;
}

void ScriptedWaveInput::WaitForCallbacks() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Woken by the notify in LeaveCallback, and also by other notifies that only re-test the
  // predicate.
  changed_.wait(lock, [this] { return pending_.empty() && inCallback_ == 0; });
}

void ScriptedWaveInput::WaitForCallbacksBegun(int n) {
  std::unique_lock<std::mutex> lock(mutex_);
  // callbacksBegun_ only grows, so a count reached once stays reached.
  changed_.wait(lock, [&] { return callbacksBegun_ >= n; });
}

// --- Observations ---------------------------------------------------------------------------

std::vector<std::string> ScriptedWaveInput::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<std::string> ScriptedWaveInput::Violations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return violations_;
}

bool ScriptedWaveInput::IsOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

std::size_t ScriptedWaveInput::QueuedCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

// A block counts as held while its slot is queued, or while it has been handed back but not yet
// taken for its callback.
bool ScriptedWaveInput::Holds(const unsigned char* block) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Slot& slot : slots_) {
    if (slot.data == block && slot.queued) return true;
  }
  for (const ReturnedBuffer& r : pending_) {
    if (slots_[r.index].data == block) return true;
  }
  return false;
}

std::vector<std::uint32_t> ScriptedWaveInput::PreparedLengths() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return preparedLengths_;
}

int ScriptedWaveInput::Count(const std::string& call) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = counts_.find(call);
  return it == counts_.end() ? 0 : it->second;
}

swipe::WaveFormat ScriptedWaveInput::LastFormat() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return format_;
}

// --- Helpers (mutex_ held) ------------------------------------------------------------------

DeviceResult ScriptedWaveInput::Begin(const std::string& call, const std::string& detail) {
  calls_.push_back(detail.empty() ? call : call + " " + detail);
  // n is 1-based and includes this call, matching FailCall's nth; a scripted failure is still
  // logged and counted.
  const int n = ++counts_[call];
  // Add is allowed from inside a callback, because a listener requeues the buffer it was just
  // given.
  if (InCallbackHere() && call != "add") {
    Violation(call + " from inside a callback");
  }
  auto it = failures_.find(call);
  // Only the exact nth call fails; every later call of the same name succeeds.
  if (it != failures_.end() && it->second.first == n) return it->second.second;
  return swipe::kDeviceOk;
}

void ScriptedWaveInput::Violation(const std::string& what) { violations_.push_back(what); }

void ScriptedWaveInput::EnterCallback() {
  ++inCallback_;
  ++callbacksBegun_;
  // A list of threads rather than a flag, because in the overlapping mode two threads can be
  // inside callbacks at once.
  threadsInCallback_.push_back(std::this_thread::get_id());
  changed_.notify_all();
}

void ScriptedWaveInput::LeaveCallback() {
  --inCallback_;
  const auto it = std::find(threadsInCallback_.begin(), threadsInCallback_.end(),
                            std::this_thread::get_id());
  if (it != threadsInCallback_.end()) threadsInCallback_.erase(it);
  changed_.notify_all();
}

bool ScriptedWaveInput::InCallbackHere() const {
  return std::find(threadsInCallback_.begin(), threadsInCallback_.end(),
                   std::this_thread::get_id()) != threadsInCallback_.end();
}

// Needs a non-empty queue_. Copies at most the slot's length: 5000 bytes into a 4096-byte slot
// gives bytesRecorded 4096. With nullptr, as Reset passes, nothing is copied.
ReturnedBuffer ScriptedWaveInput::TakeHead(const Bytes* content) {
  const std::size_t index = queue_.front();
  queue_.pop_front();
  Slot& slot = slots_[index];
  slot.queued = false;
  ReturnedBuffer r;
  r.index = index;
  r.done = true;
  if (content) {
    r.bytesRecorded =
        static_cast<std::uint32_t>(std::min<std::size_t>(content->size(), slot.length));
    std::memcpy(slot.data, content->data(), r.bytesRecorded);
  }
  return r;
}

void ScriptedWaveInput::HandBack(std::unique_lock<std::mutex>& lock,
                                 std::vector<ReturnedBuffer> buffers) {
  if (delivery_ == Delivery::callbackThread) {
    for (const ReturnedBuffer& r : buffers) pending_.push_back(r);
    changed_.notify_all();
    return;
  }
  // Handed back before the call returns, as some systems do. They still count as held until
  // their callback is over.
  for (const ReturnedBuffer& r : buffers) pending_.push_back(r);
  // Released so the listener can call Add on this device without deadlocking on mutex_.
  lock.unlock();
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    std::unique_lock<std::mutex> callback(callbackMutex_, std::defer_lock);
    // callerThread waits here until a callback running on the device's thread has ended; the
    // overlapping mode skips the wait.
    if (delivery_ == Delivery::callerThread) callback.lock();
    ReturnedBuffer r;
    {
      std::lock_guard<std::mutex> relock(mutex_);
      // The callback thread may have taken some of them meanwhile.
      auto it = std::find_if(pending_.begin(), pending_.end(), [&](const ReturnedBuffer& p) {
        return p.index == buffers[i].index;
      });
      // Skipping also releases callbackMutex_ when `callback` leaves scope.
      if (it == pending_.end()) continue;
      r = *it;
      pending_.erase(it);
      EnterCallback();
    }
    listener_->WaveInCallback(WaveMessage::data, r);
    {
      std::lock_guard<std::mutex> relock(mutex_);
      LeaveCallback();
    }
  }
  // Relocked because the caller's unique_lock still expects to own mutex_.
  lock.lock();
}

void ScriptedWaveInput::Deliver(WaveMessage message, const ReturnedBuffer& buffer) {
  // Used for open and close messages, always without mutex_ held.
  listener_->WaveInCallback(message, buffer);
}

void ScriptedWaveInput::CallbackThread() {
  std::unique_lock<std::mutex> lock(mutex_);
  callbackThreadId_ = std::this_thread::get_id();
  while (!shutdown_) {
    if (!pending_.empty()) {
      // mutex_ is dropped before callbackMutex_ is taken, keeping the same lock order as HandBack
      // and Close (callbackMutex_ first), so neither can deadlock with this thread.
      lock.unlock();
      std::unique_lock<std::mutex> callback(callbackMutex_);
      lock.lock();
      // HandBack may have taken the pending buffers while mutex_ was released.
      if (pending_.empty()) continue;
      const ReturnedBuffer r = pending_.front();
      pending_.pop_front();
      EnterCallback();
      // Copied while locked, since Open can change listener_ once the lock is dropped.
      swipe::WaveInputListener* listener = listener_;
      lock.unlock();
      listener->WaveInCallback(WaveMessage::data, r);
      lock.lock();
      // callbackMutex_ is released when `callback` goes out of scope at the continue.
      LeaveCallback();
      continue;
    }
    if (autoContent_ && open_ && started_ && !queue_.empty()) {
      const int count = autoCount_;
      // Ends early only on shutdown or a pending buffer; other notifies, such as from Add, just
      // re-test the predicate and keep waiting.
      const bool woken =
          changed_.wait_for(lock, autoInterval_, [this] { return shutdown_ || !pending_.empty(); });
      if (woken) {
        continue;
      }
      // Rechecked because Stop, Reset or Close may have run during the wait.
      if (open_ && started_ && !queue_.empty()) {
        ++autoCount_;
        // count was read before the wait, so the content function sees 0, 1, 2, … in order; it
        // runs with mutex_ held.
        const Bytes content = autoContent_(count);
        pending_.push_back(TakeHead(&content));
      }
      continue;
    }
    changed_.wait(lock);
  }
}

// --- The device -----------------------------------------------------------------------------

DeviceResult ScriptedWaveInput::Open(const swipe::WaveFormat& format,
                                     swipe::WaveInputListener& listener) {
  std::chrono::milliseconds delay;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    delay = openDelay_;
  }
  // Sleeps outside the lock so that observers and the callback thread are not blocked during the
  // delay.
  std::this_thread::sleep_for(delay);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const DeviceResult result = Begin("open", "");
    // A failing open leaves the device's state unchanged.
    if (result != swipe::kDeviceOk) return result;
    if (open_) Violation("open while open");
    open_ = true;
    started_ = false;
    format_ = format;
    listener_ = &listener;
  }
  // The open message goes to the listener on the caller's thread, after mutex_ is released.
  Deliver(WaveMessage::open, ReturnedBuffer{});
  return swipe::kDeviceOk;
}

DeviceResult ScriptedWaveInput::Prepare(const CaptureBuffer& buffer) {
  std::lock_guard<std::mutex> lock(mutex_);
  const DeviceResult result = Begin("prepare", std::to_string(buffer.index));
  // Recorded before the failure check, so even failed prepares appear in PreparedLengths.
  preparedLengths_.push_back(buffer.length);
  if (result != swipe::kDeviceOk) return result;
  // Indices above 2 have no slot, since there are three.
  if (!open_ || buffer.index >= 3) {
    Violation("prepare on a closed device or an unknown buffer");
    return swipe::kDeviceInvalidParam;
  }
  Slot& slot = slots_[buffer.index];
  if (slot.queued) Violation("prepare of a queued buffer");
  slot.data = buffer.data;
  slot.length = buffer.length;
  slot.prepared = true;
  return swipe::kDeviceOk;
}

DeviceResult ScriptedWaveInput::Add(const CaptureBuffer& buffer) {
  std::lock_guard<std::mutex> lock(mutex_);
  const DeviceResult result = Begin("add", std::to_string(buffer.index));
  if (result != swipe::kDeviceOk) return result;
  if (!open_ || buffer.index >= 3 || !slots_[buffer.index].prepared) {
    Violation("add of an unprepared buffer or on a closed device");
    return swipe::kDeviceInvalidParam;
  }
  Slot& slot = slots_[buffer.index];
  if (slot.queued) {
    Violation("add of a buffer already queued");
    return swipe::kDeviceStillRecording;
  }
  slot.queued = true;
  queue_.push_back(buffer.index);
  changed_.notify_all();
  return swipe::kDeviceOk;
}

DeviceResult ScriptedWaveInput::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  const DeviceResult result = Begin("start", "");
  if (result != swipe::kDeviceOk) return result;
  if (!open_) Violation("start on a closed device");
  started_ = true;
  changed_.notify_all();
  return swipe::kDeviceOk;
}

DeviceResult ScriptedWaveInput::Stop() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Begin's result is ignored, so Stop never fails. Only the buffer at the head is handed back,
  // and only when SetHeldAtStop gave it content; the rest stay queued.
  Begin("stop", "");
  std::vector<ReturnedBuffer> back;
  if (started_ && !queue_.empty() && heldAtStop_) back.push_back(TakeHead(&*heldAtStop_));
  started_ = false;
  HandBack(lock, std::move(back));
  return swipe::kDeviceOk;
}

DeviceResult ScriptedWaveInput::Reset() {
  std::unique_lock<std::mutex> lock(mutex_);
  Begin("reset", "");
  started_ = false;
  std::vector<ReturnedBuffer> back;
  // Without resetKeeps_, every queued buffer is handed back empty, in queue order.
  if (!resetKeeps_) {
    while (!queue_.empty()) back.push_back(TakeHead(nullptr));
  }
  HandBack(lock, std::move(back));
  return swipe::kDeviceOk;
}

DeviceResult ScriptedWaveInput::Unprepare(const CaptureBuffer& buffer) {
  std::lock_guard<std::mutex> lock(mutex_);
  Begin("unprepare", std::to_string(buffer.index));
  if (buffer.index >= 3) return swipe::kDeviceInvalidParam;
  Slot& slot = slots_[buffer.index];
  if (slot.queued) {
    Violation("unprepare of a queued buffer");
    return swipe::kDeviceStillRecording;
  }
  // Resets the slot, so a new Prepare is needed before the next Add.
  slot = Slot{};
  return swipe::kDeviceOk;
}

DeviceResult ScriptedWaveInput::Close() {
  {
    // Like a system device, the close lets a callback that is returning finish first. One that
    // has not been delivered yet is the caller's fault.
    std::unique_lock<std::mutex> callback(callbackMutex_, std::defer_lock);
    const bool fromCallback = [&] {
      std::lock_guard<std::mutex> lock(mutex_);
      return InCallbackHere();
    }();
    // Inside a callback this thread may already own callbackMutex_, so taking it again would
    // deadlock; otherwise a running callback is waited for.
    if (!fromCallback) callback.lock();
    std::lock_guard<std::mutex> lock(mutex_);
    Begin("close", "");
    // Refused before any state changes, so the device stays open.
    if (!queue_.empty()) return swipe::kDeviceStillRecording;
    if (!pending_.empty()) Violation("close with callbacks pending");
    open_ = false;
    started_ = false;
  }
  Deliver(WaveMessage::close, ReturnedBuffer{});
  return swipe::kDeviceOk;
}

}  // namespace capture_test
