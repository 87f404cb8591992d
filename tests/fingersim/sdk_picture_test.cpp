// The picture RawImageToPicture hands out: its size, handle and type, drawing with Render (the
// control turns it top-down through a negative source height), its serialisation as an 8-bit
// grey BMP, the variant without IPicture, and the conversion's result codes.
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "canvas.h"
#include "sdk_client.h"

namespace simtest {
namespace {

// Both sizes halve evenly, so the quadrants split at x 32 and y 24.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr LONG kHmWidth = 325;   // 64 pixels at 500 dpi: 64 * 2540 / 500 = 325.12
constexpr LONG kHmHeight = 244;  // 48 * 2540 / 500 = 243.84
// Four distinct greys, one per quadrant, so any flip or mirror moves a known value to a known
// corner.
constexpr std::uint8_t kTopLeft = 0, kTopRight = 80, kBottomLeft = 160, kBottomRight = 240;

// A grey image whose four quadrants tell up from down and left from right.
std::vector<std::uint8_t> Quadrants() {
  // Row-major, top row first: pixel (x, y) sits at y * 64 + x.
  std::vector<std::uint8_t> px(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool right = x >= kWidth / 2, bottom = y >= kHeight / 2;
      px[y * kWidth + x] = bottom ? (right ? kBottomRight : kBottomLeft) : (right ? kTopRight : kTopLeft);
    }
  return px;
}

std::uint32_t Read32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // Reads little-endian. The top byte is widened to 32 bits before its shift, so a byte of 128 or
  // more never shifts into an int's sign bit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

class PictureTest : public SdkTest {
 protected:
  // Each test gets a fresh SDK object and the quadrant image already packed into raw.
  void SetUp() override {
    SdkTest::SetUp();
    sdk = NewSdk();
    MakeRawImage(Quadrants(), raw);
  }
  void TearDown() override {
    // Releases the SDK object and the image before the base fixture's teardown runs.
    sdk = nullptr;
    raw.Clear();
    SdkTest::TearDown();
  }
  ComPtr<IDispatch> Convert(LONG width = kWidth, LONG height = kHeight, LONG* code = nullptr) {
    ComPtr<IDispatch> picture;
    // Starts at -99 so a code the call never wrote stands out. The HRESULT must be S_OK whatever
    // the code.
    LONG result = -99;
    EXPECT_EQ(sdk->RawImageToPicture(raw.ptr(), width, height, 0, picture.put(), &result), S_OK);
    if (code) *code = result;
    return picture;
  }

  ComPtr<IFingerSdk> sdk;
  Variant raw;
};

using test_support::Canvas;
// The colour a canvas starts with, to tell the pixels a drawing left alone.
constexpr std::uint32_t kUntouched = 0x00123456;

TEST_F(PictureTest, PictureDescribesItselfAsABitmapInHimetric) {
  ComPtr<IDispatch> dispatch = Convert();
  ComPtr<IPicture> picture;
  ASSERT_EQ(dispatch.As(picture), S_OK);
  SHORT type = 0;
  LONG width = 0, height = 0;
  ASSERT_EQ(picture->get_Type(&type), S_OK);
  EXPECT_EQ(type, PICTYPE_BITMAP);
  ASSERT_EQ(picture->get_Width(&width), S_OK);
  ASSERT_EQ(picture->get_Height(&height), S_OK);
  EXPECT_EQ(width, kHmWidth);
  EXPECT_EQ(height, kHmHeight);

  OLE_HANDLE handle = 0, again = 0;
  ASSERT_EQ(picture->get_Handle(&handle), S_OK);
  ASSERT_EQ(picture->get_Handle(&again), S_OK);
  EXPECT_EQ(handle, again) << "the picture keeps its bitmap";
  DIBSECTION dib{};
  // A GDI handle in 32 bits comes back sign-extended, as Windows hands 32-bit handles over.
  ASSERT_EQ(GetObjectW(static_cast<HBITMAP>(LongToHandle(static_cast<LONG>(handle))), sizeof dib, &dib),
            static_cast<int>(sizeof dib))
      << "a DIB section";
  EXPECT_EQ(dib.dsBm.bmWidth, kWidth);
  EXPECT_EQ(dib.dsBm.bmHeight, kHeight);
  EXPECT_EQ(dib.dsBm.bmBitsPixel, 8);

  // The same through IDispatch, as the standard picture's properties.
  struct Property {
    const wchar_t* name;
    DISPID id;
    VARTYPE type;
    LONG value;
  };
  // These are the standard picture DISPIDs: Handle 0, Type 3, Width 4, Height 5. Writing "height"
  // in lower case checks that lookup ignores case. Type comes back as VT_I2, the others as VT_I4.
  for (const Property& p : {Property{L"Width", 4, VT_I4, kHmWidth}, Property{L"height", 5, VT_I4, kHmHeight},
                            Property{L"Type", 3, VT_I2, PICTYPE_BITMAP},
                            Property{L"Handle", 0, VT_I4, static_cast<LONG>(handle)}}) {
    LPOLESTR name = const_cast<LPOLESTR>(p.name);
    DISPID id = -5;
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK) << Narrow(p.name);
    EXPECT_EQ(id, p.id);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    Variant value;
    ASSERT_EQ(dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, value.ptr(), nullptr,
                               nullptr),
              S_OK);
    EXPECT_EQ(value.get().vt, p.type);
    EXPECT_EQ(p.type == VT_I2 ? value.get().iVal : value.get().lVal, p.value) << Narrow(p.name);
  }
  LPOLESTR unknown = const_cast<LPOLESTR>(L"Render");
  DISPID id = 0;
  // Render belongs to IPicture only and is not a dispatch member.
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &unknown, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);

  HDC current = nullptr;
  EXPECT_EQ(picture->get_CurDC(&current), E_NOTIMPL);
}

TEST_F(PictureTest, RenderDrawsUprightWithTheNegativeSourceHeight) {
  ComPtr<IDispatch> dispatch = Convert();
  ComPtr<IPicture> picture;
  ASSERT_EQ(dispatch.As(picture), S_OK);
  struct Case {
    const char* what;
    LONG xSrc, ySrc, cxSrc, cySrc;
    int topLeft, topRight, bottomLeft, bottomRight;
  };
  // Source rectangles are in himetric, and a negative extent reads the source backwards from its
  // start. The top-right case starts one unit past the middle, at 325 / 2 + 1 = 163. It spans 325
  // - 162 - 1 = 162 units across and 244 / 2 = 122 down, so every sampled pixel comes from the
  // top-right quadrant.
  const Case cases[] = {
      {"top-down, as the control draws it", 0, kHmHeight, kHmWidth, -kHmHeight, kTopLeft, kTopRight, kBottomLeft,
       kBottomRight},
      {"positive source height: upside down", 0, 0, kHmWidth, kHmHeight, kBottomLeft, kBottomRight, kTopLeft, kTopRight},
      {"negative source width: mirrored", kHmWidth, kHmHeight, -kHmWidth, -kHmHeight, kTopRight, kTopLeft,
       kBottomRight, kBottomLeft},
      {"the top-right quarter alone", kHmWidth / 2 + 1, kHmHeight, kHmWidth - kHmWidth / 2 - 1, -kHmHeight / 2,
       kTopRight, kTopRight, kTopRight, kTopRight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case is drawn at scales 1 and 3 into a canvas with a 20-pixel margin on the left and 10
    // on top. At scale 1 the quarter points fall at (36, 22), (68, 22), (36, 46) and (68, 46).
    for (int scale : {1, 3}) {
      const int w = kWidth * scale, h = kHeight * scale;
      Canvas canvas(w + 20, h + 10, kUntouched);
      ASSERT_EQ(picture->Render(canvas.dc(), 20, 10, w, h, c.xSrc, c.ySrc, c.cxSrc, c.cySrc, nullptr), S_OK);
      EXPECT_EQ(canvas.ExactGrey(20 + w / 4, 10 + h / 4), c.topLeft) << "scale " << scale;
      EXPECT_EQ(canvas.ExactGrey(20 + 3 * w / 4, 10 + h / 4), c.topRight);
      EXPECT_EQ(canvas.ExactGrey(20 + w / 4, 10 + 3 * h / 4), c.bottomLeft);
      EXPECT_EQ(canvas.ExactGrey(20 + 3 * w / 4, 10 + 3 * h / 4), c.bottomRight);
      // Exactly the destination rectangle: its corners drawn, nothing left of or above it.
      EXPECT_EQ(canvas.ExactGrey(20, 10), c.topLeft);
      EXPECT_EQ(canvas.ExactGrey(20 + w - 1, 10 + h - 1), c.bottomRight);
      EXPECT_EQ(canvas.Pixel(19, 10 + h / 2), kUntouched);
      EXPECT_EQ(canvas.Pixel(20 + w / 2, 9), kUntouched);
    }
  }
  Canvas canvas(4, 4);
  // A null DC and a zero source width are both refused with E_INVALIDARG.
  EXPECT_EQ(picture->Render(nullptr, 0, 0, 4, 4, 0, kHmHeight, kHmWidth, -kHmHeight, nullptr), E_INVALIDARG);
  EXPECT_EQ(picture->Render(canvas.dc(), 0, 0, 4, 4, 0, kHmHeight, 0, -kHmHeight, nullptr), E_INVALIDARG);
}

TEST_F(PictureTest, SaveAsFileWritesAnEightBitGreyBmp) {
  ComPtr<IDispatch> dispatch = Convert();
  ComPtr<IPicture> picture;
  ASSERT_EQ(dispatch.As(picture), S_OK);
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
  LONG size = -1;
  ASSERT_EQ(picture->SaveAsFile(stream.get(), TRUE, &size), S_OK);

  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  std::vector<std::uint8_t> b(static_cast<std::size_t>(stat.cbSize.QuadPart));
  LARGE_INTEGER start{};
  ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
  ULONG read = 0;
  ASSERT_EQ(stream->Read(b.data(), static_cast<ULONG>(b.size()), &read), S_OK);
  ASSERT_EQ(read, b.size());

  // Pixel data starts at 1078, after the 14-byte file header, the 40-byte info header and 256
  // four-byte palette entries. With 64-byte rows the file is 1078 + 64 * 48 = 4150 bytes.
  constexpr std::size_t kPixels = 14 + 40 + 1024;
  const std::size_t stride = 64;  // already a multiple of 4
  ASSERT_EQ(b.size(), kPixels + stride * kHeight);
  EXPECT_EQ(size, static_cast<LONG>(b.size()));
  // BITMAPFILEHEADER
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(Read32(b, 2), b.size());
  EXPECT_EQ(Read32(b, 10), kPixels);
  // BITMAPINFOHEADER: 64 x 48, rows bottom-up, 8 bits, uncompressed, 256 colours
  EXPECT_EQ(Read32(b, 14), 40u);
  EXPECT_EQ(static_cast<std::int32_t>(Read32(b, 18)), kWidth);
  // A positive height means the rows are stored bottom-up.
  EXPECT_EQ(static_cast<std::int32_t>(Read32(b, 22)), kHeight);
  EXPECT_EQ(b[26] | b[27] << 8, 1);
  EXPECT_EQ(b[28] | b[29] << 8, 8);
  // Compression 0 means uncompressed RGB; offset 46 holds the number of palette colours used.
  EXPECT_EQ(Read32(b, 30), 0u);
  EXPECT_EQ(Read32(b, 46), 256u);
  for (std::size_t i = 0; i < 256; ++i) {
    // Entry i is grey level i in blue, green and red, with a zero fourth byte.
    ASSERT_EQ(Read32(b, 54 + 4 * i), i | i << 8 | i << 16) << "palette entry " << i;
  }
  // The first stored row is the image's bottom row.
  const std::vector<std::uint8_t> image = Quadrants();
  for (int y = 0; y < kHeight; ++y) {
    // Image row y is stored at row 47 - y, so the top row comes last.
    ASSERT_EQ(std::memcmp(&b[kPixels + stride * (kHeight - 1 - y)], &image[y * kWidth], kWidth), 0) << "row " << y;
  }

  // Written where the stream stands; no size wanted is fine.
  ASSERT_EQ(picture->SaveAsFile(stream.get(), FALSE, nullptr), S_OK);
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  // After the read the stream stood at its end, so the second copy is appended and the stream
  // doubles in size.
  EXPECT_EQ(stat.cbSize.QuadPart, 2 * b.size());
  EXPECT_EQ(picture->SaveAsFile(nullptr, TRUE, &size), E_POINTER);
}

TEST_F(PictureTest, WithoutIPictureThePictureAnswersIDispatchOnly) {
  // The flag, set through the scanner channel, makes later pictures answer IDispatch without
  // IPicture or IPictureDisp.
  ASSERT_EQ(scanner->PictureWithoutIPicture(VARIANT_TRUE), S_OK);
  ComPtr<IDispatch> plain = Convert();
  ASSERT_TRUE(plain);
  ComPtr<IPicture> picture;
  EXPECT_EQ(plain.As(picture), E_NOINTERFACE);
  ComPtr<IPictureDisp> pictureDisp;
  EXPECT_EQ(plain.As(pictureDisp), E_NOINTERFACE);
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(plain.As(unknown), S_OK);
  LPOLESTR name = const_cast<LPOLESTR>(L"Width");
  DISPID id = 0;
  EXPECT_EQ(plain->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);

  ASSERT_EQ(scanner->PictureWithoutIPicture(VARIANT_FALSE), S_OK);
  EXPECT_EQ(Convert().As(picture), S_OK);
  ASSERT_EQ(scanner->PictureWithoutIPicture(VARIANT_TRUE), S_OK);
  // Reset is called with the flag set, to show that it clears the flag.
  ASSERT_EQ(scanner->Reset(), S_OK);
  EXPECT_EQ(Convert().As(picture), S_OK) << "Reset clears the flag";
}

TEST_F(PictureTest, ConversionResultCodes) {
  // The image held by reference, as a dispatch caller passes it.
  Variant byReference;
  // The outer VARIANT refers to raw, so the conversion must follow one level of VT_BYREF |
  // VT_VARIANT.
  byReference.get().vt = VT_BYREF | VT_VARIANT;
  byReference.get().pvarVal = raw.ptr();
  ComPtr<IDispatch> picture;
  LONG code = -99;
  ASSERT_EQ(sdk->RawImageToPicture(byReference.ptr(), kWidth, kHeight, 0, picture.put(), &code), S_OK);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(picture);

  // Bytes that do not hold the image: -1 and no picture.
  Convert(kWidth, kHeight + 1, &code);
  EXPECT_EQ(code, -1);
  EXPECT_FALSE(Convert(kWidth, kHeight + 1));
  Variant text;
  text.get().vt = VT_BSTR;
  text.get().bstrVal = SysAllocString(L"pixels");
  // A string is not an image at all, so even a 1 by 1 request gives -1 and no picture.
  ASSERT_EQ(sdk->RawImageToPicture(text.ptr(), 1, 1, 0, picture.put(), &code), S_OK);
  EXPECT_EQ(code, -1);
  EXPECT_FALSE(picture);

  // Scripted: a code other than 0 hands out no picture; 0 always hands one out, white where
  // the bytes give no image.
  ASSERT_EQ(Results(L"RawImageToPicture", L"3,0"), S_OK);
  EXPECT_FALSE(Convert(kWidth, kHeight, &code));
  EXPECT_EQ(code, 3);
  // A 10 by 1000 image cannot come from the 64 by 48 bytes, yet the scripted 0 still makes a
  // picture. Its width is 10 * 2540 / 500 = 50.8 himetric, reported as 51.
  ComPtr<IDispatch> blank = Convert(10, 1000, &code);
  EXPECT_EQ(code, 0);
  ComPtr<IPicture> blankPicture;
  ASSERT_EQ(blank.As(blankPicture), S_OK);
  LONG width = 0;
  blankPicture->get_Width(&width);
  EXPECT_EQ(width, 51);  // 10 pixels at 500 dpi

  // A scripted failure: the HRESULT, nothing handed out.
  ASSERT_EQ(Fail(L"RawImageToPicture", E_OUTOFMEMORY), S_OK);
  picture = nullptr;
  code = -99;
  EXPECT_EQ(sdk->RawImageToPicture(raw.ptr(), kWidth, kHeight, 0, picture.put(), &code), E_OUTOFMEMORY);
  EXPECT_FALSE(picture);
  EXPECT_EQ(LiveObjects(), 2) << "the SDK object and the blank picture";
}

}  // namespace
}  // namespace simtest
