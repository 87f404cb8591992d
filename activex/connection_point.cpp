/*
 * Implements a COM container's outgoing-event plumbing: the container lists and looks up its
 * connection points, and each point keeps sink slots that Advise fills and Unadvise empties. Each
 * point registers itself in the container's list when constructed and forwards its reference
 * counting to the container. The enumeration methods copy the current points or connections into a
 * vector and hand it to MakeEnumerator.
 */
#include "connection_point.h"

#include <new>

#include "enumerator.h"

namespace activex {
namespace {

// A snapshot entry for the point enumerator; Out adds a reference before returning the raw
// pointer, so the receiver holds one count of its own.
struct StoredPoint {
  ComPtr<IConnectionPoint> point;
  IConnectionPoint* Out() const {
    point->AddRef();
    return point.get();
  }
};

// A snapshot entry for the connection enumerator; Out adds a reference to the sink and pairs it
// with its cookie.
struct StoredConnection {
  ComPtr<IUnknown> sink;
  DWORD cookie;
  CONNECTDATA Out() const {
    sink->AddRef();
    return {sink.get(), cookie};
  }
};

}  // namespace

STDMETHODIMP ConnectionPointContainer::EnumConnectionPoints(IEnumConnectionPoints** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    std::vector<StoredPoint> items;
    for (ConnectionPoint* p : points_) items.push_back({ComPtr<IConnectionPoint>(p)});
    return MakeEnumerator<IEnumConnectionPoints, IConnectionPoint*>(std::move(items), out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP ConnectionPointContainer::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (ConnectionPoint* p : points_) {
    if (InlineIsEqualGUID(p->iid(), iid)) {
      p->AddRef();
      *out = p;
      return S_OK;
    }
  }
  // Reached when no registered point has the requested event interface.
  return CONNECT_E_NOCONNECTION;
}

ConnectionPoint::ConnectionPoint(ConnectionPointContainer* container, REFIID iid, AdviseGate gate)
    : container_(container), iid_(iid), gate_(gate) {
  // Points register in construction order, so lookups and enumeration follow member declaration
  // order.
  container_->points_.push_back(this);
}

STDMETHODIMP ConnectionPoint::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (InlineIsEqualGUID(iid, IID_IUnknown) || InlineIsEqualGUID(iid, IID_IConnectionPoint)) {
    *out = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// A point has no count of its own: it lives exactly as long as the containing object.
STDMETHODIMP_(ULONG) ConnectionPoint::AddRef() { return container_->AddRef(); }
STDMETHODIMP_(ULONG) ConnectionPoint::Release() { return container_->Release(); }

STDMETHODIMP ConnectionPoint::GetConnectionInterface(IID* out) {
  if (!out) return E_POINTER;
  *out = iid_;
  return S_OK;
}

STDMETHODIMP ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
  if (!out) return E_POINTER;
  container_->AddRef();
  *out = container_;
  return S_OK;
}

STDMETHODIMP ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  // The gate is asked before the sink is checked, so a refusing gate's result wins even over a
  // null sink.
  if (gate_) {
    if (HRESULT hr = gate_(); FAILED(hr)) return hr;
  }
  if (!sink) return E_POINTER;
  ComPtr<IUnknown> events;
  if (FAILED(sink->QueryInterface(iid_, events.put_void()))) return CONNECT_E_CANNOTCONNECT;
  try {
    std::size_t slot = 0;
    while (slot < sinks_.size() && sinks_[slot]) ++slot;
    if (slot == sinks_.size()) sinks_.emplace_back();
    sinks_[slot] = std::move(events);
    *cookie = static_cast<DWORD>(slot + 1);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP ConnectionPoint::Unadvise(DWORD cookie) {
  // Cookie 0, a cookie past the end, and an already emptied slot are all refused; cookie 2
  // addresses index 1.
  if (cookie == 0 || cookie > sinks_.size() || !sinks_[cookie - 1]) return CONNECT_E_NOCONNECTION;
  // Moved out first: the sink's release may call back into this point.
  ComPtr<IUnknown> gone = std::move(sinks_[cookie - 1]);
  return S_OK;
}

STDMETHODIMP ConnectionPoint::EnumConnections(IEnumConnections** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    std::vector<StoredConnection> items;
    for (std::size_t i = 0; i < sinks_.size(); ++i)
      if (sinks_[i]) items.push_back({sinks_[i], static_cast<DWORD>(i + 1)});
    return MakeEnumerator<IEnumConnections, CONNECTDATA>(std::move(items), out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT ConnectionPoint::FireDispatch(DISPID dispid) {
  HRESULT hr = S_OK;
  // Each sink's result overwrites hr, so an earlier failure is lost if a later sink succeeds.
  ForEachSink([&](IDispatch* sink) {
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    hr = sink->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr,
                      nullptr, nullptr);
  });
  return hr;
}

}  // namespace activex
