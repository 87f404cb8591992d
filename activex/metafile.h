// Windows metafiles: one being recorded through its device context, and a finished one.
#pragma once

#include <windows.h>

#include "unique_resource.h"

namespace activex {

struct MetafileTraits {
  using Handle = HMETAFILE;
  static HMETAFILE Invalid() { return nullptr; }
  static void Close(HMETAFILE h) { DeleteMetaFile(h); }
};

// A finished metafile, deleted with DeleteMetaFile when the owner goes.
using Metafile = UniqueResource<MetafileTraits>;

// A recording's device context: closed, and the metafile it made thrown away.
struct MetafileRecordingTraits {
  using Handle = HDC;
  static HDC Invalid() { return nullptr; }
  static void Close(HDC dc) {
    if (HMETAFILE made = CloseMetaFile(dc)) DeleteMetaFile(made);
  }
};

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
  UniqueResource<MetafileRecordingTraits> dc_;
};

}  // namespace activex
