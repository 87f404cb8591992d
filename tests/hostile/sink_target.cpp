// The fingerprint control's SDK event sink called as a hostile or broken SDK would: DISPIDs 1
// to 5 and others, wrong counts and types, named arguments, null DISPPARAMS, raw images that
// are not byte arrays, references to nothing, and calls that arrive after Destroy or after the
// control is gone. The sink answers S_OK or a DISP_E_ error and the control's saved state never
// changes: the stand-in SDK makes no pictures, so no image event gets as far as ImageCode. (A
// count without its argument array is E_INVALIDARG.)
#include <string>

#include "bstr.h"
#include "campaign.h"
#include "controls.h"
#include "hostile_args.h"
#include "rng.h"
#include "stand_in_sdk.h"

namespace comfuzz {

void BeginSinkTarget() { stand_in_sdk::Register(); }
void EndSinkTarget() { stand_in_sdk::Revoke(); }

namespace {

const DISPID kEvents[] = {1, 2, 3, 4, 5, 5, 5, 5, 0, 6, -1, 0x7FFFFFFF};
const UINT kCounts[] = {0, 1, 1, 1, 1, 5};  // by DISPID 0 to 5

void Event(Rng& rng, Control* control, IDispatch* sink, Input& input) {
  const DISPID id = rng.OneIn(10) ? static_cast<DISPID>(rng.U32()) : rng.Pick(kEvents);
  std::size_t count = id >= 1 && id <= 5 && !rng.OneIn(6) ? kCounts[id] : rng.Below(8);
  ArgSet set;
  set.Make(rng, count, 2);
  if (id == 5 && count == 5) {
    // DISPPARAMS hold the last argument first: [0] extra, [1] image, [2] height, [3] width.
    if (!rng.OneIn(4)) set.SetImage(rng, 1);
    for (std::size_t i : {0u, 2u, 3u}) {
      if (rng.OneIn(3)) continue;
      VariantClear(&set.args()[i]);
      set.args()[i].vt = VT_I4;
      set.args()[i].lVal = rng.OneIn(3) ? static_cast<LONG>(rng.U32()) : static_cast<LONG>(rng.Below(600));
    }
  }
  std::vector<DISPID> named;
  if (rng.OneIn(10)) named.assign(1 + rng.Below(std::max<std::uint32_t>(1, static_cast<std::uint32_t>(count))), 0);
  DISPPARAMS params{set.args().data(), named.empty() ? nullptr : named.data(),
                    static_cast<UINT>(count), static_cast<UINT>(named.size())};
  const bool noParams = rng.OneIn(20);
  if (count && rng.OneIn(30)) params.rgvarg = nullptr;  // a count without its arguments
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO exception{};
  UINT argError = 0;
  const WORD flags = rng.OneIn(8) ? static_cast<WORD>(rng.U32()) : DISPATCH_METHOD;
  const IID& iid = rng.OneIn(15) ? IID_IDispatch : IID_NULL;

  std::string call = "sink Invoke(dispid " + std::to_string(id) + ", " +
                     (noParams ? std::string("no DISPPARAMS") : std::to_string(count) + " args [");
  if (!noParams) {
    for (std::size_t i = 0; i < count; ++i) {
      const VARIANT& a = set.args()[i];
      call += (i ? "," : "") + std::to_string(a.vt);
      if (a.vt == (VT_BYREF | VT_VARIANT))
        call += a.pvarVal ? "->" + std::to_string(a.pvarVal->vt) : "->null";
    }
    call += "], " + std::to_string(named.size()) + " named";
    if (!params.rgvarg && count) call += ", no argument array";
  }
  call += control ? ")" : ", control released)";

  State before;
  if (control) before = Snapshot(*control);
  input.Trace(call + " ...");
  const HRESULT hr = sink->Invoke(id, iid, LOCALE_USER_DEFAULT, flags, noParams ? nullptr : &params,
                                  rng.OneIn(2) ? &result : nullptr,
                                  rng.OneIn(2) ? &exception : nullptr,
                                  rng.OneIn(2) ? &argError : nullptr);
  input.Executed();
  activex::Bstr source = activex::Bstr::Adopt(exception.bstrSource);
  activex::Bstr description = activex::Bstr::Adopt(exception.bstrDescription);
  activex::Bstr help = activex::Bstr::Adopt(exception.bstrHelpFile);
  VariantClear(&result);
  input.Trace(call + " -> " + Hex(hr));
  // Events the control does not listen to are answered S_OK whatever they carry.
  if (!params.rgvarg && count && !noParams && id >= 1 && id <= 5 && SUCCEEDED(hr))
    input.Finding(call + " without its argument array answered " + Hex(hr));
  else if (hr != S_OK && HRESULT_FACILITY(hr) != FACILITY_DISPATCH && hr != E_INVALIDARG)
    input.Finding(call + " answered " + Hex(hr) + ", neither S_OK nor a DISP_E_ error");
  if (!control) return;
  const State after = Snapshot(*control);
  if (after != before)
    input.Finding(call + " changed the control's saved state: " + Describe(before) + " became " +
                  Describe(after));
}

}  // namespace

void RunSinkInput(std::uint64_t seed, std::uint64_t index, Input& input) {
  Rng rng(seed, index);
  stand_in_sdk::Scanner()->Reset();
  Control control;
  HRESULT hr = CreateControl(Kind::kFingerprint, control);
  if (FAILED(hr)) {
    input.Finding(std::string("creating the fingerprint control on the stand-in SDK failed: ") + Hex(hr));
    return;
  }
  RandomState(rng, control);
  const std::vector<ComPtr<IDispatch>> sinks = stand_in_sdk::Sinks();
  if (sinks.size() != 1) {
    input.Finding("the control connected " + std::to_string(sinks.size()) + " sinks to its SDK, not 1");
    return;
  }
  // Sometimes the SDK goes on calling after Destroy or after the control is gone.
  const int destroyAt = rng.OneIn(4) ? static_cast<int>(rng.Below(12)) : -1;
  const int releaseAt = rng.OneIn(6) ? static_cast<int>(rng.Below(12)) : -1;
  bool alive = true;
  for (int n = 0; n < 12; ++n) {
    if (n == destroyAt && alive) control.finger->Destroy();
    if (n == releaseAt) {
      control = Control{};
      alive = false;
    }
    Event(rng, alive ? &control : nullptr, sinks.front().get(), input);
  }
}

}  // namespace comfuzz
