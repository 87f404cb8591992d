// The failed-swipe store on Windows: when the user's setting FailedSwipeFolder (winbase
// settings.def) names a folder, each buffer handed to it is
// written there as a WAV file named by the local date and time
// (failed-swipe-YYYYMMDD-HHMMSS-mmm.wav), and only the newest 20 such files are kept. The value
// is read at the start of every recording; without it nothing is written. Failures to write are
// not reported: a folder that cannot be written changes nothing else.
//
// The files hold full card data. The machine policy DisableFailedSwipeFiles forbids them
// whatever the user's value says (non-zero; a value of another type counts as forbidding). A
// recording that finds the user's value set under that policy says on the console that it was
// ignored and why.
//
// Each file is written under a temporary name (failed-swipe-....wav.partial, which the listing
// of failed swipes does not match) and renamed once complete, so a process that ends in the
// middle of a write never leaves a truncated WAV under a final name; leftovers of such ends are
// removed by later saves. Files are made readable only by the user, SYSTEM and Administrators
// (a protected access list set at creation). The newest 20 stay whatever file resists deletion:
// a read-only one is deleted all the same, one that cannot be deleted (in use) is passed over
// and the next oldest goes in its place.
#pragma once

#include <windows.h>

#include "failed_swipe_store.h"
#include "line_sink.h"

namespace swipe {

class FailedSwipeFiles final : public FailedSwipeStore {
 public:
  static constexpr int kKept = 20;
  // The console line of a recording whose FailedSwipeFolder the policy overrides.
  static constexpr const char* kIgnoredLine =
      "FailedSwipeFolder ignored: the machine policy DisableFailedSwipeFiles forbids keeping "
      "failed swipes (they hold full card data).";

  // `notices` (optional) receives the line above.
  explicit FailedSwipeFiles(LineSink* notices = nullptr) : notices_(notices) {}
  ~FailedSwipeFiles() override;
  FailedSwipeFiles(const FailedSwipeFiles&) = delete;
  FailedSwipeFiles& operator=(const FailedSwipeFiles&) = delete;

  bool Begin() override;
  void Save(const unsigned char* samples, std::int32_t byteCount) override;

 private:
  void KeepNewest(const wchar_t* newest);
  void RemoveLeftovers();
  bool Remove(const wchar_t* name);
  bool MakeSecurity();

  LineSink* notices_;
  // Read by Begin on the worker, used by Save on the callback thread after the worker has
  // queued the buffers the callbacks return.
  wchar_t folder_[MAX_PATH] = {};
  wchar_t path_[MAX_PATH] = {};     // the file being written, then the one being removed
  wchar_t partial_[MAX_PATH] = {};  // the file being written under its temporary name
  wchar_t pattern_[MAX_PATH] = {};  // folder\failed-swipe-*.wav
  wchar_t leftovers_[MAX_PATH] = {};  // folder\failed-swipe-*.partial
  // The files' security descriptor (LocalAlloc'ed), made by Begin; null when it could not be.
  PSECURITY_DESCRIPTOR security_ = nullptr;
};

}  // namespace swipe
