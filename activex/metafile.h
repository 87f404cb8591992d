// Windows metafiles: one being recorded through its device context, and a finished one.
#pragma once

#include <windows.h>

#include "unique_resource.h"

namespace activex {

// A finished metafile, deleted with DeleteMetaFile when the owner goes.
using Metafile = winbase::UniqueResource<winbase::HandleTraits<HMETAFILE, &DeleteMetaFile>>;

// Ends a recording and throws away the metafile it made.
inline void DiscardRecording(HDC dc) {
  if (HMETAFILE made = CloseMetaFile(dc)) DeleteMetaFile(made);
}

// A metafile in memory being recorded: draw into dc(), then Finish(). Closed and thrown away
// if never finished.
class MetafileRecorder {
 public:
  MetafileRecorder() : dc_(CreateMetaFileW(nullptr)) {}

  HDC dc() const { return dc_.get(); }
  explicit operator bool() const { return static_cast<bool>(dc_); }

  // Ends the recording; the result is empty when it failed or was finished already.
  Metafile Finish() {
    if (!dc_) return Metafile();
    return Metafile(CloseMetaFile(dc_.Detach()));
  }

 private:
  winbase::UniqueResource<winbase::HandleTraits<HDC, &DiscardRecording>> dc_;
};

}  // namespace activex
