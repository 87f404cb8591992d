/*
 * Wraps a winmm wave-in handle as a WaveInputDevice. Open copies the WaveFormat into a
 * WAVEFORMATEX held by the object and registers WaveInProc, with the object itself as instance
 * data. The handle is kept only when the open succeeds. Each CaptureBuffer maps by its index to
 * one of kHeaderCount WAVEHDRs, which Prepare, Add and Unprepare pass to the device. WaveInProc
 * turns the device's open, close and data messages into listener callbacks.
 */
#include "winmm_wave_input.h"

namespace swipe {

DeviceResult WinmmWaveInput::Open(const WaveFormat& format, WaveInputListener& listener) {
  format_ = WAVEFORMATEX{};
  format_.wFormatTag = format.formatTag;
  format_.nChannels = format.channels;
  format_.nSamplesPerSec = format.samplesPerSec;
  format_.nAvgBytesPerSec = format.avgBytesPerSec;
  format_.nBlockAlign = format.blockAlign;
  format_.wBitsPerSample = format.bitsPerSample;
  format_.cbSize = format.cbSize;
  // Set before the open call so that WaveInProc finds a listener for the first message the device
  // sends.
  listener_ = &listener;
  HWAVEIN opened = nullptr;
  const MMRESULT result =
      waveInOpen(&opened, deviceId_.load(), &format_, reinterpret_cast<DWORD_PTR>(&WaveInProc),
                 reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
  if (result == MMSYSERR_NOERROR) handle_ = opened;
  return result;
}

WAVEHDR* WinmmWaveInput::HeaderFor(const CaptureBuffer& buffer) {
  // Example: with three headers, a buffer index of 3 or more has no header, and each caller
  // returns MMSYSERR_INVALPARAM.
  return buffer.index < kHeaderCount ? &headers_[buffer.index] : nullptr;
}

DeviceResult WinmmWaveInput::Prepare(const CaptureBuffer& buffer) {
  WAVEHDR* header = HeaderFor(buffer);
  if (!header) return MMSYSERR_INVALPARAM;
  *header = WAVEHDR{};
  header->lpData = reinterpret_cast<LPSTR>(buffer.data);
  header->dwBufferLength = buffer.length;
  header->dwUser = buffer.index;
  return waveInPrepareHeader(handle_, header, sizeof(WAVEHDR));
}

DeviceResult WinmmWaveInput::Add(const CaptureBuffer& buffer) {
  WAVEHDR* header = HeaderFor(buffer);
  if (!header) return MMSYSERR_INVALPARAM;
  return waveInAddBuffer(handle_, header, sizeof(WAVEHDR));
}

DeviceResult WinmmWaveInput::Start() { return waveInStart(handle_); }
DeviceResult WinmmWaveInput::Stop() { return waveInStop(handle_); }
DeviceResult WinmmWaveInput::Reset() { return waveInReset(handle_); }

DeviceResult WinmmWaveInput::Unprepare(const CaptureBuffer& buffer) {
  WAVEHDR* header = HeaderFor(buffer);
  if (!header) return MMSYSERR_INVALPARAM;
  const MMRESULT result = waveInUnprepareHeader(handle_, header, sizeof(WAVEHDR));
  // The header is cleared only after a successful unprepare; if the device refuses, the header
  // stays as the device left it.
  if (result == MMSYSERR_NOERROR) *header = WAVEHDR{};
  return result;
}

DeviceResult WinmmWaveInput::Close() {
  const MMRESULT result = waveInClose(handle_);
  // On failure the handle is kept, so the device is still addressed by later calls.
  if (result == MMSYSERR_NOERROR) handle_ = nullptr;
  return result;
}

void CALLBACK WinmmWaveInput::WaveInProc(HWAVEIN, UINT message, DWORD_PTR instance,
                                         DWORD_PTR param1, DWORD_PTR) {
  auto* self = reinterpret_cast<WinmmWaveInput*>(instance);
  // Messages arriving with no object, or before Open has set a listener, are dropped.
  if (!self || !self->listener_) return;
  // Nothing may unwind into the system's code that called us.
  try {
    switch (message) {
      case WIM_OPEN:
        self->listener_->WaveInCallback(WaveMessage::open, ReturnedBuffer{});
        break;
      case WIM_CLOSE:
        self->listener_->WaveInCallback(WaveMessage::close, ReturnedBuffer{});
        break;
      case WIM_DATA: {
        const auto* header = reinterpret_cast<const WAVEHDR*>(param1);
        // Only headers of this device are looked at.
        if (header < self->headers_.data() || header >= self->headers_.data() + kHeaderCount) {
          break;
        }
        ReturnedBuffer returned;
        // The index comes from the header's position in headers_ rather than from dwUser, so it
        // always falls within 0 to kHeaderCount - 1.
        returned.index = static_cast<std::size_t>(header - self->headers_.data());
        returned.bytesRecorded = header->dwBytesRecorded;
        // done reports whether the device has set WHDR_DONE, meaning it has handed the buffer
        // back.
        returned.done = (header->dwFlags & WHDR_DONE) != 0;
        self->listener_->WaveInCallback(WaveMessage::data, returned);
        break;
      }
      default:
        break;
    }
  } catch (...) {
  }
}

}  // namespace swipe
