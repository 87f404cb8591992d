/*
 * Builds the image VARIANTs for event 5 and fires device and image events on each sink of a
 * connection point. Each sink gets its own EventImage: a byte SAFEARRAY held in a VARIANT, counted
 * as live from Fill until the sink clears the VARIANT or the EventImage is destroyed. A shared
 * list of filled images, guarded by a mutex, lets ForgetCleared find images whose VARIANT a sink
 * has cleared and stop counting them.
 */
#include "sdk_events.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "channel.h"
#include "enumerator.h"
#include "fingersdk.h"
#include "safe_array.h"
#include "sdk_parts.h"

namespace fingersim {

namespace {

// The event images of events in progress, on any thread, nested ones included.
std::mutex eventImagesLock;
// The list is a function-local static, so it exists on first use whatever the order of static
// initialisation.
std::vector<EventImage*>& EventImages() {
  static std::vector<EventImage*> images;
  return images;
}

}  // namespace

EventImage::EventImage() { VariantInit(&value_); }

EventImage::~EventImage() {
  {
    std::lock_guard<std::mutex> hold(eventImagesLock);
    auto& images = EventImages();
    // Removing the image under the lock keeps ForgetCleared from visiting an image that is being
    // destroyed.
    images.erase(std::remove(images.begin(), images.end(), this), images.end());
    // counted_ is false if ForgetCleared already dropped the count, so each image is released from
    // the count only once.
    if (counted_) ScannerChannel::Process().ObjectReleased(LiveKind::imageArray);
  }
  // VariantClear frees whatever the VARIANT holds at this point: the array, or nothing if the sink
  // cleared it.
  VariantClear(&value_);
}

HRESULT EventImage::Fill(const std::uint8_t* bytes, std::size_t count) {
  // Each image is filled once, and a second Fill is refused.
  if (value_.vt != VT_EMPTY) return E_UNEXPECTED;
  // An array's element count is a ULONG; on 64-bit Windows a size_t can hold more.
  if (count > std::numeric_limits<ULONG>::max()) return E_OUTOFMEMORY;
  activex::ByteSafeArray array;
  if (HRESULT hr = array.Create(static_cast<ULONG>(count)); FAILED(hr)) return hr;
  if (count) {
    activex::SafeArrayData data(array.get());
    if (FAILED(data.status())) return data.status();
    std::memcpy(data.bytes(), bytes, count);
  }
  std::lock_guard<std::mutex> hold(eventImagesLock);
  try {
    // push_back comes before Detach, so if it fails the function returns with the array still held
    // by the local `array`.
    EventImages().push_back(this);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  array_ = array.Detach();
  value_.vt = VT_ARRAY | VT_UI1;
  value_.parray = array_;
  counted_ = true;
  ScannerChannel::Process().ObjectCreated(LiveKind::imageArray);
  return S_OK;
}

// A sink that cleared or replaced the VARIANT through its reference no longer holds the array.
bool EventImage::HoldsItsArray() const { return value_.vt == (VT_ARRAY | VT_UI1) && value_.parray == array_; }

void EventImage::ForgetCleared() {
  std::lock_guard<std::mutex> hold(eventImagesLock);
  for (EventImage* image : EventImages()) {
    if (image->counted_ && !image->HoldsItsArray()) {
      image->counted_ = false;
      ScannerChannel::Process().ObjectReleased(LiveKind::imageArray);
    }
  }
}

HRESULT TakeAdviseFailure() { return ScannerChannel::Process().TakeFailure(Operation::Advise); }

void FireDeviceEvent(activex::ConnectionPoint& point, DISPID dispid, BSTR deviceId) {
  point.ForEachSink([&](IDispatch* sink) { SendDeviceEvent(sink, dispid, deviceId); });
}

void FireImageEvent(activex::ConnectionPoint& point, BSTR deviceId, LONG width, LONG height,
                    const std::uint8_t* bytes, std::size_t count, LONG resolution) {
  point.ForEachSink([&](IDispatch* sink) {
    // Each sink gets a new EventImage, destroyed when its send returns, so one sink clearing its
    // VARIANT doesn't affect the next sink.
    EventImage image;
    if (FAILED(image.Fill(bytes, count))) return;  // no memory: this sink misses the image
    SendImageEvent(sink, deviceId, width, height, image.get(), resolution);
  });
}

}  // namespace fingersim
