/*
 * Builds the controls each campaign input works on and reads back what a host can see of them.
 * CreateControl loads a server DLL once, asks its class factory for an object and queries every
 * interface Control holds; CreateRandomControl then pushes random host state in through
 * RandomState. Snapshot saves a control into a memory stream, Describe prints the result for
 * findings, and Parse splits the saved bytes into fields with a bounds-checked Reader, so a caller
 * can tell which property changed. StreamOf, BytesOf and StorageOf move bytes between vectors,
 * memory streams and in-memory compound files.
 */
#include "controls.h"

#include <cstring>
#include <sstream>

#include "bstr.h"
#include "campaign.h"
#include "rng.h"

namespace comfuzz {
namespace {

// Wine maps drive Z: to the Unix root, so /a/b becomes Z:\a\b, which LoadLibraryW accepts.
std::wstring WindowsPath(const wchar_t* unixPath) {
  std::wstring path = std::wstring(L"Z:") + unixPath;
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

// A server DLL loaded for the rest of the process, asked for class objects as COM would.
class Server {
 public:
  // If the DLL does not load or lacks the export, getClassObject_ stays null and every Create
  // answers ERROR_MOD_NOT_FOUND as an HRESULT.
  explicit Server(const wchar_t* unixPath) : module_(LoadLibraryW(WindowsPath(unixPath).c_str())) {
    if (module_)
      getClassObject_ = reinterpret_cast<HRESULT(WINAPI*)(REFCLSID, REFIID, void**)>(
          reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
  }
  HRESULT Create(REFCLSID clsid, ComPtr<IUnknown>& out) const {
    if (!getClassObject_) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    ComPtr<IClassFactory> factory;
    HRESULT hr = getClassObject_(clsid, IID_IClassFactory, factory.put_void());
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(nullptr, IID_IUnknown, out.put_void());
  }

 private:
  HMODULE module_;
  HRESULT(WINAPI* getClassObject_)(REFCLSID, REFIID, void**) = nullptr;
};

const Server& FingerprintServer() {
  // Loaded on first use and kept until the process ends, so all inputs share one module.
  static const Server server(QUORVANE_SERVER_PATH);
  return server;
}
const Server& SwipeServer() {
  static const Server server(VELQUIST_PATH);
  return server;
}

}  // namespace

const char* Name(Kind kind) { return kind == Kind::kFingerprint ? "fingerprint" : "velquist"; }

HRESULT CreateControl(Kind kind, Control& out) {
  // Resetting out releases whatever interfaces an earlier control left in it.
  out = Control{};
  out.kind = kind;
  HRESULT hr = kind == Kind::kFingerprint ? FingerprintServer().Create(CLSID_MyControl, out.unknown)
                                          : SwipeServer().Create(CLSID_Velquist, out.unknown);
  if (FAILED(hr)) return hr;
  // The queries run in order and stop at the first failure; the interfaces already obtained stay
  // in out.
  hr = out.unknown.As(IID_IDispatch, out.dispatch.put_void());
  if (SUCCEEDED(hr)) hr = out.unknown.As(IID_IPersistStreamInit, out.persistStream.put_void());
  if (SUCCEEDED(hr)) hr = out.unknown.As(IID_IPersistStorage, out.persistStorage.put_void());
  if (SUCCEEDED(hr)) hr = out.unknown.As(IID_IOleObject, out.oleObject.put_void());
  if (SUCCEEDED(hr)) {
    hr = kind == Kind::kFingerprint ? out.unknown.As(IID_IMyControl, out.finger.put_void())
                                    : out.unknown.As(IID_IVelquist, out.swipe.put_void());
  }
  return hr;
}

bool CreateRandomControl(Rng& rng, Control& control, Input& input) {
  const Kind kind = rng.OneIn(3) ? Kind::kVelquist : Kind::kFingerprint;
  if (const HRESULT hr = CreateControl(kind, control); FAILED(hr)) {
    input.Finding(std::string("creating the ") + Name(kind) + " control failed: " + Hex(hr));
    return false;
  }
  RandomState(rng, control);
  return true;
}

ComPtr<IStream> StreamOf(const Bytes& bytes) {
  ComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()))) return nullptr;
  ULONG written = 0;
  // An empty vector writes nothing; the stream is rewound so a Load reads from its first byte.
  if (!bytes.empty() &&
      FAILED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)))
    return nullptr;
  LARGE_INTEGER start{};
  if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr))) return nullptr;
  return stream;
}

HRESULT BytesOf(IStream* stream, Bytes& out) {
  out.clear();
  LARGE_INTEGER start{};
  HRESULT hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
  unsigned char piece[4096];
  // read starts at 1 only so the loop is entered; it ends on an empty Read or a failure, so 10000
  // bytes take reads of 4096, 4096, 1808 and a last empty one.
  for (ULONG read = 1; SUCCEEDED(hr) && read > 0;) {
    hr = stream->Read(piece, sizeof piece, &read);
    if (SUCCEEDED(hr)) out.insert(out.end(), piece, piece + read);
  }
  return FAILED(hr) ? hr : S_OK;
}

HRESULT StorageOf(const Bytes* contents, const wchar_t* name, bool asStorage,
                  ComPtr<IStorage>& out) {
  ComPtr<ILockBytes> lockBytes;
  HRESULT hr = CreateILockBytesOnHGlobal(nullptr, TRUE, lockBytes.put());
  if (SUCCEEDED(hr)) {
    hr = StgCreateDocfileOnILockBytes(
        lockBytes.get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, out.put());
  }
  if (FAILED(hr) || !name) return hr;
  if (asStorage) {
    ComPtr<IStorage> inner;
    // As a storage the element is an empty sub-storage, and contents are not written.
    hr = out->CreateStorage(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                            inner.put());
  } else {
    ComPtr<IStream> stream;
    hr = out->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                           stream.put());
    ULONG written = 0;
    if (SUCCEEDED(hr) && contents && !contents->empty())
      hr = stream->Write(contents->data(), static_cast<ULONG>(contents->size()), &written);
  }
  if (SUCCEEDED(hr)) hr = out->Commit(STGC_DEFAULT);
  return hr;
}

State Snapshot(Control& control) {
  State state;
  ComPtr<IStream> memory;
  // Each step runs only after the one before succeeded, so saved holds the first failure; FALSE
  // leaves the dirty flag as it is.
  state.saved = CreateStreamOnHGlobal(nullptr, TRUE, memory.put());
  if (SUCCEEDED(state.saved)) state.saved = control.persistStream->Save(memory.get(), FALSE);
  if (SUCCEEDED(state.saved)) state.saved = BytesOf(memory.get(), state.bytes);
  // A failed get_IsEnroll or GetExtent leaves a fixed marker, so two failing snapshots compare
  // equal and a switch between failure and success shows. A card-swipe control has no finger, so
  // its isEnroll stays 0.
  if (control.finger && FAILED(control.finger->get_IsEnroll(&state.isEnroll)))
    state.isEnroll = 0x7EADBEEF;
  if (FAILED(control.oleObject->GetExtent(DVASPECT_CONTENT, &state.extent)))
    state.extent = SIZEL{-1, -1};
  return state;
}

std::string Describe(const State& state) {
  std::ostringstream out;
  out << "save " << Hex(state.saved) << ", " << state.bytes.size() << " bytes [";
  // At most 48 bytes are shown, two lowercase hex digits each.
  for (std::size_t i = 0; i < state.bytes.size() && i < 48; ++i) {
    static const char kDigits[] = "0123456789abcdef";
    out << kDigits[state.bytes[i] >> 4] << kDigits[state.bytes[i] & 15];
  }
  out << (state.bytes.size() > 48 ? "...]" : "]") << ", IsEnroll " << state.isEnroll
      << ", extent " << state.extent.cx << "x" << state.extent.cy;
  return out.str();
}

namespace {

class Reader {
 public:
  explicit Reader(const Bytes& bytes) : bytes_(bytes) {}
  template <class T>
  bool Get(T& value) {
    // at_ never passes the size, so the subtraction cannot wrap; a short buffer fails and at_
    // stays put.
    if (bytes_.size() - at_ < sizeof value) return false;
    std::memcpy(&value, bytes_.data() + at_, sizeof value);
    at_ += sizeof value;
    return true;
  }
  bool Tagged(VARTYPE vt, ULONG& value) {
    VARTYPE tag = 0;
    return Get(tag) && tag == vt && Get(value);
  }
  bool Text(bool& null, std::wstring& text) {
    VARTYPE tag = 0;
    ULONG bytes = 0;
    if (!Get(tag) || tag != VT_BSTR || !Get(bytes)) return false;
    // 0xFFFFFFFF marks a null string with nothing after it; other lengths are in bytes, must be
    // even and must fit, so L"AB" takes 2 + 4 + 4 = 10 bytes.
    null = bytes == 0xFFFFFFFF;
    if (null) return true;
    if (bytes % 2 || bytes_.size() - at_ < bytes) return false;
    text.assign(reinterpret_cast<const wchar_t*>(bytes_.data() + at_), bytes / 2);
    at_ += bytes;
    return true;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  const Bytes& bytes_;
  std::size_t at_ = 0;
};

}  // namespace

Fields Parse(Kind kind, const Bytes& saved) {
  Fields f;
  Reader r(saved);
  ULONG format = 0, instance = 0;
  // Each value but the format is a two-byte VARTYPE tag then the value: the card swipe's save is 4
  // + 6 + 6 = 16 bytes, and a fingerprint one with both texts null adds 6 + 6 + 6 for 34. parsed
  // needs every byte consumed.
  bool ok = r.Get(format) && format == 1 && r.Tagged(VT_UI4, f.cx) && r.Tagged(VT_UI4, f.cy);
  if (ok && kind == Kind::kFingerprint) {
    ok = r.Text(f.extractNull, f.extract) && r.Text(f.imageNull, f.image) &&
         r.Tagged(VT_I4, instance);
    f.libraryInstance = static_cast<LONG>(instance);
  }
  f.parsed = ok && r.AtEnd();
  return f;
}

std::wstring RandomText(Rng& rng, std::size_t maxLength) {
  // Length 0 to maxLength; each unit is a quarter of the time any 16-bit value, a quarter NUL,
  // otherwise one of 60 units from L'A'.
  std::wstring text(rng.Below(static_cast<std::uint32_t>(maxLength) + 1), L'\0');
  for (wchar_t& c : text) {
    switch (rng.Below(4)) {
      case 0: c = static_cast<wchar_t>(rng.Below(0x10000)); break;  // any unit, surrogates too
      case 1: c = 0; break;
      default: c = static_cast<wchar_t>(L'A' + rng.Below(60)); break;
    }
  }
  return text;
}

void RandomState(Rng& rng, Control& control) {
  // Each side is one time in three any 32-bit value, negative after the cast when its top bit is
  // set, otherwise 0 to 19999.
  SIZEL extent{static_cast<LONG>(rng.OneIn(3) ? rng.U32() : rng.Below(20000)),
               static_cast<LONG>(rng.OneIn(3) ? rng.U32() : rng.Below(20000))};
  if (!rng.OneIn(4)) control.oleObject->SetExtent(DVASPECT_CONTENT, &extent);  // any answer will do
  if (!control.finger) return;
  for (int property = 0; property < 2; ++property) {
    activex::Bstr text;
    // One time in four the text stays a default Bstr.
    if (!rng.OneIn(4)) {
      const std::wstring chosen = RandomText(rng, rng.OneIn(8) ? 3000 : 40);
      text = activex::Bstr::Adopt(SysAllocStringLen(chosen.data(), static_cast<UINT>(chosen.size())));
    }
    // Set up only: what the puts answer is checked by the dispatch target.
    if (property == 0) control.finger->put_ImageCode(text.get());
    else control.finger->put_ExtractCode(text.get());
  }
  // IsEnroll takes any 32-bit value; LibraryInstance is read half the time and the result dropped.
  control.finger->put_IsEnroll(static_cast<LONG>(rng.U32()));
  LONG instance = 0;
  if (rng.OneIn(2)) control.finger->get_LibraryInstance(&instance);
}

}  // namespace comfuzz
