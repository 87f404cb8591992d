// Where buffers that held a swipe the decoder could not read are kept for support: one WAV file
// per buffer (see wav_file.h), when the user's settings name a place for them.
#pragma once

#include <cstdint>

namespace swipe {

class FailedSwipeStore {
 public:
  virtual ~FailedSwipeStore() = default;
  // Asked in a recording's start steps: whether this recording's failed swipes are to be kept.
  // Reads the settings; may take memory.
  virtual bool Begin() = 0;
  // Keeps one buffer of 16-bit mono samples at 44100 per second (`byteCount` bytes) as recorded.
  // Called on the device's callback thread after a Begin that said yes: takes no memory of its
  // own beyond what the platform's file calls take, waits for nothing but the write, and
  // reports nothing (a place that cannot be written changes nothing else).
  virtual void Save(const unsigned char* samples, std::int32_t byteCount) = 0;
};

}  // namespace swipe
