// Owning GDI objects and device-context state.
#pragma once

#include <windows.h>

#include "handles.h"

namespace activex {

// A GDI object (region, bitmap, pen, brush, font) deleted with DeleteObject when the owner goes.
using winbase::GdiObject;

using Region = GdiObject<HRGN>;
using Bitmap = GdiObject<HBITMAP>;

// A memory device context deleted with DeleteDC.
class MemoryDC : public winbase::UniqueResource<winbase::HandleTraits<HDC, &DeleteDC>> {
 public:
  explicit MemoryDC(HDC compatible = nullptr) : UniqueResource(CreateCompatibleDC(compatible)) {}
};

// Selects an object into a device context and selects the previous one back at scope end.
class SelectedObject {
 public:
  SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;
  ~SelectedObject() {
    if (old_ && old_ != HGDI_ERROR) SelectObject(dc_, old_);
  }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace activex
