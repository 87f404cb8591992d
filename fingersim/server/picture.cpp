/*
 * Wraps an 8-bit grey image as a picture object that scripts can read through IDispatch and, when
 * allowed, through IPictureDisp and IPicture. Create checks the image and resolution, builds the
 * COM object and returns IDispatch. Each picture adds to the channel's live count while it exists.
 * Sizes are given in HIMETRIC, worked out from the pixel size and the dpi. get_Handle builds a
 * top-down DIB section on first use and keeps it. Render cuts a source rectangle out of the
 * pixels, flips it as the signs ask and stretches it onto a device context. SaveAsFile writes the
 * image out as a BMP.
 */
#include "picture.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "bmp.h"
#include "channel.h"
#include "com_ptr.h"

namespace fingersim {

namespace {

// HIMETRIC units are hundredths of a millimetre, and 2540 of them make an inch.
constexpr int kHimetricPerInch = 2540;

// The standard picture's dispatch identifiers.
constexpr DISPID kDispidHandle = 0;
constexpr DISPID kDispidType = 3;
constexpr DISPID kDispidWidth = 4;
constexpr DISPID kDispidHeight = 5;

struct NamedId {
  const wchar_t* name;
  DISPID id;
};
// GetIDsOfNames matches these names to the identifiers that Invoke switches on.
constexpr NamedId kProperties[] = {
    {L"Handle", kDispidHandle}, {L"Type", kDispidType}, {L"Width", kDispidWidth}, {L"Height", kDispidHeight}};

// A BITMAPINFO for an 8-bit grey DIB: header and 256 grey palette entries.
struct GreyBitmapInfo {
  BITMAPINFOHEADER header;
  RGBQUAD palette[256];

  // `height` negative: rows from the top down.
  GreyBitmapInfo(int width, int height) {
    // Header and palette are zeroed together, so any field not set below, such as biSizeImage, is
    // zero.
    std::memset(this, 0, sizeof *this);
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 8;
    header.biCompression = BI_RGB;
    header.biClrUsed = 256;
    for (int i = 0; i < 256; ++i) {
      // Entry i is the grey (i, i, i), so each pixel byte is drawn as its own brightness.
      palette[i].rgbBlue = palette[i].rgbGreen = palette[i].rgbRed = static_cast<BYTE>(i);
    }
  }
  // This cast works because the palette follows the header directly, which is the layout
  // BITMAPINFO has for a colour table.
  BITMAPINFO* get() { return reinterpret_cast<BITMAPINFO*>(this); }
};

// DIB rows are padded to a multiple of 4 bytes. At one byte per pixel, a width of 5 gives a stride
// of 8, and a width of 8 stays 8.
std::size_t DibStride(int width) { return (static_cast<std::size_t>(width) + 3) & ~std::size_t{3}; }

// The pixel a HIMETRIC position falls on along a side of `pixels` pixels and `himetric` length.
LONG ToPixel(LONG position, LONG himetric, int pixels) {
  // A side with no positive HIMETRIC length has no scale, so every position maps to pixel 0.
  if (himetric <= 0) return 0;
  // The product is 64-bit because a 32-bit position times the pixel count can overflow LONG. For
  // example, position 1270 on a side of length 2540 and 500 pixels gives 250.
  const std::int64_t scaled = static_cast<std::int64_t>(position) * pixels;
  // Rounded to the nearest pixel, halves away from zero.
  const std::int64_t rounded = scaled >= 0 ? (scaled + himetric / 2) / himetric : -((-scaled + himetric / 2) / himetric);
  // Positions past either end clamp to 0 or `pixels`, so a source that runs beyond the image is
  // cut at its edge.
  return static_cast<LONG>(std::clamp<std::int64_t>(rounded, 0, pixels));
}

// Restores the device context's stretching mode on the way out.
class StretchModeScope {
 public:
  // SetStretchBltMode returns the earlier mode, or 0 if it fails, and the destructor restores only
  // a non-zero mode.
  StretchModeScope(HDC dc, int mode) : dc_(dc), previous_(SetStretchBltMode(dc, mode)) {}
  StretchModeScope(const StretchModeScope&) = delete;
  StretchModeScope& operator=(const StretchModeScope&) = delete;
  ~StretchModeScope() {
    if (previous_) SetStretchBltMode(dc_, previous_);
  }

 private:
  HDC dc_;
  int previous_;
};

}  // namespace

// IDispatch is listed through IPictureDisp. InternalQueryInterface decides whether IPicture and
// IPictureDisp are handed out at all.
const activex::InterfaceEntry* GreyPicture::InterfaceMap() {
  static const activex::InterfaceEntry map[] = {
      activex::Entry<GreyPicture, IDispatch, IPictureDisp>(),
      activex::Entry<GreyPicture, IPictureDisp>(),
      activex::Entry<GreyPicture, IPicture>(),
      {}};
  return map;
}

HRESULT GreyPicture::Create(GreyImage image, int dpi, bool withIPicture, IDispatch** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Either side outside 1..kMaxImageSide, or a dpi below 1, is refused, which keeps the HIMETRIC
  // division and the DIB sizes valid.
  if (image.width < 1 || image.height < 1 || image.width > kMaxImageSide || image.height > kMaxImageSide ||
      dpi < 1) {
    return E_INVALIDARG;
  }
  activex::ComObject<GreyPicture>* made = nullptr;
  if (HRESULT hr = activex::CreateObject(&made); FAILED(hr)) return hr;
  // Adopt takes over the creation reference, so the object goes away if QueryInterface fails. On
  // success, the caller's new reference keeps it alive.
  activex::ComPtr<IUnknown> hold = activex::ComPtr<IUnknown>::Adopt(made->ControllingUnknown());
  // The fields are set before the first QueryInterface because InternalQueryInterface reads
  // withIPicture_.
  made->image_ = std::move(image);
  made->dpi_ = dpi;
  made->withIPicture_ = withIPicture;
  return hold->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(out));
}

// The picture counts as live from construction until the destructor's matching release.
GreyPicture::GreyPicture() { ScannerChannel::Process().ObjectCreated(LiveKind::picture); }
GreyPicture::~GreyPicture() { ScannerChannel::Process().ObjectReleased(LiveKind::picture); }

HRESULT GreyPicture::InternalQueryInterface(REFIID iid, void** out) {
  // With withIPicture_ clear, IPicture and IPictureDisp are refused while IDispatch still answers,
  // so the client sees a picture without those interfaces.
  if (!withIPicture_ && (InlineIsEqualGUID(iid, IID_IPicture) || InlineIsEqualGUID(iid, IID_IPictureDisp))) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return E_NOINTERFACE;
  }
  return ObjectRoot::InternalQueryInterface(iid, out);
}

// No type information is offered, so clients bind by name through GetIDsOfNames.
STDMETHODIMP GreyPicture::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

STDMETHODIMP GreyPicture::GetTypeInfo(UINT, LCID, ITypeInfo** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return DISP_E_BADINDEX;
}

STDMETHODIMP GreyPicture::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!InlineIsEqualGUID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (!names || !ids) return E_POINTER;
  HRESULT hr = S_OK;
  // Every slot starts as DISPID_UNKNOWN, so any name left unmatched reads that way.
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (count == 0) return S_OK;
  for (const NamedId& p : kProperties) {
    // The comparison ignores case and locale, so "width" finds Width.
    if (names[0] && CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, names[0], -1, p.name, -1) == CSTR_EQUAL) {
      ids[0] = p.id;
    }
  }
  // Any name after the first would be an argument name. Those fail with DISP_E_UNKNOWNNAME, while
  // ids[0] keeps the member's identifier.
  if (ids[0] == DISPID_UNKNOWN || count > 1) hr = DISP_E_UNKNOWNNAME;  // the properties take no arguments
  return hr;
}

STDMETHODIMP GreyPicture::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                 EXCEPINFO*, UINT*) {
  if (!InlineIsEqualGUID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  // Only property reads are served. Calls whose flags include DISPATCH_PROPERTYGET pass, even when
  // other bits are set as well.
  if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
  if (params && params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
  LONG value = 0;
  VARTYPE type = VT_I4;
  switch (id) {
    case kDispidHandle: {
      OLE_HANDLE handle = 0;
      if (HRESULT hr = get_Handle(&handle); FAILED(hr)) return hr;
      value = static_cast<LONG>(handle);
      break;
    }
    case kDispidType:
      value = PICTYPE_BITMAP;
      // IPicture gives Type as a SHORT, so it goes back as VT_I2, while the other properties go
      // back as VT_I4.
      type = VT_I2;
      break;
    case kDispidWidth: value = HimetricWidth(); break;
    case kDispidHeight: value = HimetricHeight(); break;
    default: return DISP_E_MEMBERNOTFOUND;
  }
  // A null result is allowed, and the property is still evaluated, so reading Handle still builds
  // the bitmap.
  if (result) {
    VariantInit(result);
    result->vt = type;
    if (type == VT_I2)
      result->iVal = static_cast<SHORT>(value);
    else
      result->lVal = value;
  }
  return S_OK;
}

// MulDiv rounds the pixels-to-HIMETRIC conversion. For example, 400 pixels at 500 dpi give 400 *
// 2540 / 500 = 2032.
LONG GreyPicture::HimetricWidth() const { return MulDiv(image_.width, kHimetricPerInch, dpi_); }
LONG GreyPicture::HimetricHeight() const { return MulDiv(image_.height, kHimetricPerInch, dpi_); }

STDMETHODIMP GreyPicture::get_Handle(OLE_HANDLE* handle) {
  if (!handle) return E_POINTER;
  *handle = 0;
  // The DIB section is made once and kept in bitmap_, so every later call returns the same handle.
  if (!bitmap_) {
    // A negative height makes the DIB top-down, matching image_.pixels, whose first row is the top
    // one.
    GreyBitmapInfo info(image_.width, -image_.height);
    void* bits = nullptr;
    activex::Bitmap made(CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!made || !bits) return E_OUTOFMEMORY;
    const std::size_t stride = DibStride(image_.width);
    // Rows are copied one at a time because the DIB pads each row to the stride, while the image
    // is packed at width bytes per row. With width 5, source row y starts at byte 5y and its copy
    // at byte 8y.
    for (int y = 0; y < image_.height; ++y) {
      std::memcpy(static_cast<std::uint8_t*>(bits) + stride * y, &image_.pixels[static_cast<std::size_t>(y) * image_.width],
                  static_cast<std::size_t>(image_.width));
    }
    GdiFlush();
    bitmap_ = std::move(made);
  }
  // OLE_HANDLE is 32 bits on both targets: GDI handles keep to the low 32 bits on 64-bit Windows
  // too (a 32-bit value sign-extended gives the handle back), so nothing is lost here.
  *handle = HandleToUlong(bitmap_.get());
  return S_OK;
}

STDMETHODIMP GreyPicture::get_Type(SHORT* type) {
  if (!type) return E_POINTER;
  *type = PICTYPE_BITMAP;
  return S_OK;
}

STDMETHODIMP GreyPicture::get_Width(OLE_XSIZE_HIMETRIC* width) {
  if (!width) return E_POINTER;
  *width = HimetricWidth();
  return S_OK;
}

STDMETHODIMP GreyPicture::get_Height(OLE_YSIZE_HIMETRIC* height) {
  if (!height) return E_POINTER;
  *height = HimetricHeight();
  return S_OK;
}

STDMETHODIMP GreyPicture::Render(HDC dc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc,
                                 OLE_YPOS_HIMETRIC ySrc, OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc,
                                 LPCRECT) {
  if (!dc) return E_INVALIDARG;
  // A zero destination size draws nothing and succeeds. A negative size is passed to StretchDIBits
  // as given.
  if (cx == 0 || cy == 0) return S_OK;
  const LONG hmWidth = HimetricWidth();
  const LONG hmHeight = HimetricHeight();

  // The source in pixels of the image (rows from the top). HIMETRIC y grows upwards from the
  // bottom edge, so a source running downwards on the image has a negative cySrc.
  const LONG x0 = ToPixel(xSrc, hmWidth, image_.width);
  const LONG x1 = ToPixel(xSrc + cxSrc, hmWidth, image_.width);
  // Rows count from the top and HIMETRIC y counts from the bottom, so each y becomes hmHeight - y
  // before scaling. Take a 400-row image at 500 dpi (hmHeight 2032) with ySrc 2032 and cySrc
  // -2032: this gives r0 = 0 and r1 = 400, a plain top-down copy.
  const LONG r0 = ToPixel(hmHeight - ySrc, hmHeight, image_.height);
  const LONG r1 = ToPixel(hmHeight - (ySrc + cySrc), hmHeight, image_.height);
  // A negative cxSrc or a positive cySrc puts the end before the start. The flags record that
  // flip, and the minimum with the absolute span gives the rectangle.
  const bool mirrored = x1 < x0;
  const bool upsideDown = r1 < r0;
  const LONG left = std::min(x0, x1), columns = std::abs(x1 - x0);
  const LONG top = std::min(r0, r1), rows = std::abs(r1 - r0);
  // A source that collapses to no pixels, such as one lying wholly outside the image after
  // clamping, is refused.
  if (columns == 0 || rows == 0) return E_INVALIDARG;

  // The part to draw, in the order it goes onto the destination, as a top-down DIB.
  std::vector<std::uint8_t> bits;
  const std::size_t stride = DibStride(columns);
  try {
    // The vector zeroes the padding bytes at the end of each row.
    bits.assign(stride * static_cast<std::size_t>(rows), 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  for (LONG row = 0; row < rows; ++row) {
    // For an upside-down source the first row drawn is the bottom source row. With top 10 and rows
    // 3, the rows read are 12, 11, 10.
    const LONG sourceRow = upsideDown ? top + rows - 1 - row : top + row;
    const std::uint8_t* from = &image_.pixels[static_cast<std::size_t>(sourceRow) * image_.width + left];
    std::uint8_t* to = &bits[stride * row];
    if (mirrored) {
      // Mirrored rows are copied in reverse, so column c takes source column left + columns - 1 -
      // c.
      for (LONG c = 0; c < columns; ++c) to[c] = from[columns - 1 - c];
    } else {
      std::memcpy(to, from, static_cast<std::size_t>(columns));
    }
  }

  GreyBitmapInfo info(columns, -rows);
  // COLORONCOLOR drops rows and columns that are squeezed out instead of blending them, so grey
  // values pass unchanged. The scope restores the caller's mode after the draw.
  StretchModeScope mode(dc, COLORONCOLOR);
  const int drawn = StretchDIBits(dc, x, y, cx, cy, 0, 0, columns, rows, bits.data(), info.get(), DIB_RGB_COLORS,
                                  SRCCOPY);
  // StretchDIBits returns the number of scan lines copied, and 0 or GDI_ERROR when it fails.
  return drawn == 0 || drawn == static_cast<int>(GDI_ERROR) ? E_FAIL : S_OK;
}

STDMETHODIMP GreyPicture::SaveAsFile(IStream* stream, BOOL, LONG* size) {
  if (!stream) return E_POINTER;
  std::vector<std::uint8_t> bmp;
  try {
    bmp = EncodeGreyBmp(image_, dpi_);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (bmp.empty()) return E_UNEXPECTED;
  const std::uint8_t* next = bmp.data();
  std::size_t left = bmp.size();
  // IStream::Write may write less than asked, so the loop carries on from where it stopped. A
  // write of zero bytes without an error ends the loop as STG_E_MEDIUMFULL rather than repeating
  // forever.
  while (left > 0) {
    ULONG written = 0;
    HRESULT hr = stream->Write(next, static_cast<ULONG>(left), &written);
    if (FAILED(hr)) return hr;
    if (written == 0) return STG_E_MEDIUMFULL;
    next += written;
    left -= written;
  }
  // `size` is optional and receives the byte count of the whole BMP.
  if (size) *size = static_cast<LONG>(bmp.size());
  return S_OK;
}

}  // namespace fingersim
