// The failed-swipe store on Windows: when the string value FailedSwipeFolder under
// HKEY_CURRENT_USER\Software\Velquist\Diagnostics names a folder, each buffer handed to it is
// written there as a WAV file named by the local date and time
// (failed-swipe-YYYYMMDD-HHMMSS-mmm.wav), and only the newest 20 such files are kept. The value
// is read at the start of every recording; without it nothing is written. Failures to write are
// not reported: a folder that cannot be written changes nothing else.
#pragma once

#include <windows.h>

#include "failed_swipe_store.h"

namespace swipe {

class FailedSwipeFiles final : public FailedSwipeStore {
 public:
  static constexpr int kKept = 20;
  static constexpr const wchar_t* kKey = L"Software\\Velquist\\Diagnostics";
  static constexpr const wchar_t* kValue = L"FailedSwipeFolder";

  bool Begin() override;
  void Save(const unsigned char* samples, std::int32_t byteCount) override;

 private:
  void KeepNewest();

  // Read by Begin on the worker, used by Save on the callback thread after the worker has
  // queued the buffers the callbacks return.
  wchar_t folder_[MAX_PATH] = {};
  wchar_t path_[MAX_PATH] = {};     // the file being written
  wchar_t pattern_[MAX_PATH] = {};  // folder\failed-swipe-*.wav
};

}  // namespace swipe
