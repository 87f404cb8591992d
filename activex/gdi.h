// Owning GDI objects and device-context state.
#pragma once

#include <windows.h>

#include "unique_resource.h"

namespace activex {

template <class H>
struct GdiObjectTraits {
  using Handle = H;
  static H Invalid() { return nullptr; }
  static void Close(H h) { DeleteObject(h); }
};

// A GDI object (region, bitmap, pen, brush, font) deleted with DeleteObject when the owner goes.
template <class H>
using GdiObject = UniqueResource<GdiObjectTraits<H>>;

using Region = GdiObject<HRGN>;
using Bitmap = GdiObject<HBITMAP>;

struct MemoryDcTraits {
  using Handle = HDC;
  static HDC Invalid() { return nullptr; }
  static void Close(HDC dc) { DeleteDC(dc); }
};

// A memory device context deleted with DeleteDC.
class MemoryDC : public UniqueResource<MemoryDcTraits> {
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
