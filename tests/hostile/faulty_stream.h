// A memory stream that lets its caller down at a chosen byte: from `failAt` on, Read and Write
// fail with `failure`, or (when `failure` is S_OK) move fewer bytes than asked and say so, as a
// stream at its end does.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "com_ptr.h"
#include "controls.h"
#include "object.h"

namespace comfuzz {

// Reads and writes share one position, at_, which Seek may set anywhere from zero up, even past
// the data; failAt_ is an absolute offset, so seeking back before it lets moves succeed again.
class FaultyStream : public activex::ObjectRoot<FaultyStream>, public IStream {
 public:
  static const activex::InterfaceEntry* InterfaceMap() {
    static const activex::InterfaceEntry map[] = {
        activex::Entry<FaultyStream, IStream>(),
        activex::Entry<FaultyStream, ISequentialStream, IStream>(), {}};
    return map;
  }

  // Returns an empty pointer when the object cannot be created. Example: Make(ten bytes, 4,
  // E_FAIL) gives a stream whose first Read of 8 moves 4 bytes and answers E_FAIL.
  static ComPtr<IStream> Make(Bytes bytes, ULONG failAt, HRESULT failure) {
    activex::ComObject<FaultyStream>* stream = nullptr;
    if (FAILED(activex::CreateObject(&stream))) return {};
    stream->bytes_ = std::move(bytes);
    stream->failAt_ = failAt;
    stream->failure_ = failure;
    return ComPtr<IStream>::Adopt(stream);
  }

  STDMETHODIMP Read(void* data, ULONG size, ULONG* done) override {
    ULONG moved = 0;
    const HRESULT hr = Move(size, moved);
    // Move never grants more than lies between at_ and the end of bytes_, even on its failure
    // path, so the copy stays inside the buffer.
    if (moved) std::memcpy(data, bytes_.data() + at_, moved);
    at_ += moved;
    if (done) *done = moved;
    return hr;
  }
  STDMETHODIMP Write(const void* data, ULONG size, ULONG* done) override {
    ULONG moved = 0;
    const HRESULT hr = Move(size, moved, true);
    if (bytes_.size() < at_ + moved) bytes_.resize(at_ + moved);
    if (moved) std::memcpy(bytes_.data() + at_, data, moved);
    at_ += moved;
    if (done) *done = moved;
    return hr;
  }
  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    // The target may lie past the end; only a negative target, or an origin above STREAM_SEEK_END,
    // is refused.
    LONGLONG base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? at_ : bytes_.size();
    const LONGLONG target = base + move.QuadPart;
    if (origin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
    if (target < 0) return STG_E_INVALIDFUNCTION;
    at_ = static_cast<std::size_t>(target);
    if (position) position->QuadPart = at_;
    return S_OK;
  }
  STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP Commit(DWORD) override { return S_OK; }
  STDMETHODIMP Revert() override { return E_NOTIMPL; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  // Zeroing first leaves pwcsName null, so the caller has no name to free.
  STDMETHODIMP Stat(STATSTG* stat, DWORD) override {
    if (!stat) return E_POINTER;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = bytes_.size();
    return S_OK;
  }
  STDMETHODIMP Clone(IStream** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

 protected:
  // Protected, so code outside the class hierarchy cannot delete the object or make one on the
  // stack.
  ~FaultyStream() = default;

 private:
  // How many of `size` bytes move from here, and the answer the call gives.
  HRESULT Move(ULONG size, ULONG& moved, bool writing = false) {
    const std::size_t end = writing ? SIZE_MAX : bytes_.size();
    std::size_t room = at_ < end ? end - at_ : 0;
    // Fails only when the move would pass failAt_, and ending exactly on it succeeds. Example: at_
    // 10, size 8, failAt_ 14: 18 exceeds 14, so 4 bytes move and failure_ is returned.
    if (at_ + std::min<std::size_t>(size, room) > failAt_) {
      room = at_ < failAt_ ? failAt_ - at_ : 0;
      moved = static_cast<ULONG>(std::min<std::size_t>(size, room));
      return failure_;  // S_OK: a short move
    }
    moved = static_cast<ULONG>(std::min<std::size_t>(size, room));
    // A read cut short by the data's end answers S_FALSE; a write is never short here.
    return moved < size && !writing ? S_FALSE : S_OK;
  }

  Bytes bytes_;
  std::size_t at_ = 0;
  std::size_t failAt_ = 0;
  HRESULT failure_ = S_OK;
};

}  // namespace comfuzz
