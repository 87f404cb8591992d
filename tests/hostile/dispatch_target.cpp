// Script arguments from a hostile page: IDispatch::Invoke on every DISPID of both controls and
// on some they do not have, with wrong counts and types, named arguments, the wrong kind of
// call, null out-pointers and objects that call back into the control while they are
// converted. Every call answers S_OK or a failure, and changes nothing but what a successful
// call of that member changes.
#include <string>
#include <vector>

#include "bstr.h"
#include "campaign.h"
#include "controls.h"
#include "hostile_args.h"
#include "rng.h"

namespace comfuzz {
namespace {

// The ids of the fingerprint control's members, as LookUp pairs them with names; 13 is not among
// them.
const DISPID kFingerprintIds[] = {9, 10, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21};
const DISPID kSwipeIds[] = {1, 2};
// Ids neither control should know, plus 1 and 2, which reach the card swipe's own members when
// that control is drawn; 0, -1, -3, -4 and -5 are the standard DISPID_VALUE, DISPID_UNKNOWN,
// DISPID_PROPERTYPUT, DISPID_NEWENUM and DISPID_EVALUATE.
const DISPID kMissingIds[] = {0, -1, -3, -4, -5, 13, 22, 1, 2, 3, 8, 0x7FFFFFFF, LONG(0x80000000)};

// Each single kind of call, two mixes, and no flag at all.
const WORD kFlags[] = {DISPATCH_METHOD,
                       DISPATCH_PROPERTYGET,
                       DISPATCH_PROPERTYPUT,
                       DISPATCH_PROPERTYPUTREF,
                       DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                       DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF,
                       0};

// Which saved fields a successful call of `id` may change.
struct Allowed {
  bool image = false, extract = false, isEnroll = false, instance = false;
};
// By LookUp's names: ImageCode (14) and ExtractCode (15) change their texts, Identify (12)
// ExtractCode too, IsEnroll, Enroll and StartEnroll (18, 16, 17) change IsEnroll, and 21
// LibraryInstance. The card swipe may change nothing.
Allowed AllowedChanges(Kind kind, DISPID id) {
  Allowed a;
  if (kind != Kind::kFingerprint) return a;
  a.image = id == 14;
  a.extract = id == 15 || id == 12;
  a.isEnroll = id == 18 || id == 16 || id == 17;
  a.instance = id == 21;
  return a;
}

// At most 40 units, anything outside printable ASCII shown as '?'.
std::string Narrow(const std::wstring& w) {
  std::string s;
  for (std::size_t i = 0; i < w.size() && i < 40; ++i)
    s += w[i] >= 32 && w[i] < 127 ? static_cast<char>(w[i]) : '?';
  return s + (w.size() > 40 ? "..." : "");
}

// What a script host can be told: a dispatch error (DISP_E_, TYPE_E_) or a general one (E_).
bool ScriptError(HRESULT hr) {
  // General E_ codes have FACILITY_NULL and DISP_E_ and TYPE_E_ codes FACILITY_DISPATCH; the four
  // named below are FACILITY_WIN32 codes let through one by one.
  switch (HRESULT_FACILITY(hr)) {
    case FACILITY_NULL:
    case FACILITY_DISPATCH:
      return true;
    default:
      return hr == E_OUTOFMEMORY || hr == E_INVALIDARG || hr == E_ACCESSDENIED || hr == E_HANDLE;
  }
}

void Judge(Control& control, DISPID id, WORD flags, HRESULT hr, const State& before,
           const State& after, const VARIANT* onlyArg, Input& input, const std::string& call) {
  input.Trace(call + " -> " + Hex(hr) + "; " + Describe(after));
  if (SUCCEEDED(hr) && hr != S_OK) input.Finding(call + " answered the odd success " + Hex(hr));
  if (FAILED(hr) && !ScriptError(hr)) input.Finding(call + " answered " + Hex(hr) + ", not a DISP_E_ or E_ error");
  // A failure must leave the snapshot equal; a success that changed it is checked field by field
  // on the parsed saves, and the extent may never change.
  if (FAILED(hr)) {
    if (after != before)
      input.Finding(call + " failed (" + Hex(hr) + ") but the control changed: " +
                    Describe(before) + " became " + Describe(after));
    return;
  }
  if (after == before) return;
  const Allowed allowed = AllowedChanges(control.kind, id);
  const Fields b = Parse(control.kind, before.bytes), a = Parse(control.kind, after.bytes);
  std::string wrong;
  if (!a.parsed || after.saved != before.saved) wrong += " saved layout;";
  if (a.cx != b.cx || a.cy != b.cy || after.extent.cx != before.extent.cx ||
      after.extent.cy != before.extent.cy)
    wrong += " extent;";
  if (!allowed.image && (a.image != b.image || a.imageNull != b.imageNull)) wrong += " ImageCode;";
  if (!allowed.extract && (a.extract != b.extract || a.extractNull != b.extractNull))
    wrong += " ExtractCode;";
  if (!allowed.isEnroll && after.isEnroll != before.isEnroll) wrong += " IsEnroll;";
  if (!allowed.instance && a.libraryInstance != b.libraryInstance) wrong += " LibraryInstance;";
  if (!wrong.empty())
    input.Finding(call + " succeeded and changed what it must not:" + wrong + " " +
                  Describe(before) + " became " + Describe(after));
  // A text put from a plain text argument reads back as that text.
  if ((flags & DISPATCH_PROPERTYPUT) && (id == 14 || id == 15) && onlyArg &&
      onlyArg->vt == VT_BSTR) {
    // A null BSTR counts as empty; SysStringLen keeps embedded NULs, so a text with a NUL inside
    // must come back whole.
    const std::wstring given = onlyArg->bstrVal ? std::wstring(onlyArg->bstrVal, SysStringLen(onlyArg->bstrVal)) : L"";
    const std::wstring& now = id == 14 ? a.image : a.extract;
    if (now != given)
      input.Finding(call + " stored \"" + Narrow(now) + "\" for \"" + Narrow(given) + "\"");
  }
}

void Call(Rng& rng, Control& control, Input& input) {
  const bool finger = control.kind == Kind::kFingerprint;
  DISPID id;
  // One call in five uses an id off the control's list, one in four of those any 32-bit value; one
  // in twelve has any 16-bit flags.
  if (rng.OneIn(5)) id = rng.OneIn(4) ? static_cast<DISPID>(rng.U32()) : rng.Pick(kMissingIds);
  else id = finger ? rng.Pick(kFingerprintIds) : rng.Pick(kSwipeIds);
  WORD flags = rng.OneIn(12) ? static_cast<WORD>(rng.U32()) : rng.Pick(kFlags);

  // The arguments, with two spare empty ones after them.
  std::size_t count = rng.Below(3);
  // Mostly 0 to 2 arguments, one time in six 0 to 16.
  if (rng.OneIn(6)) count = rng.Below(17);
  ArgSet set;
  Control* target = &control;
  // The callback draws from the input's own rng, so its choices follow from the seed and index
  // like the rest.
  set.Make(rng, count, 2, [target, &rng]() {
    // A script object calling back into the control while its value is read.
    if (target->finger) {
      switch (rng.Below(3)) {
        case 0: target->finger->Destroy(); break;
        case 1: target->finger->Stop(); break;
        default: {
          activex::Bstr text;
          target->finger->get_ImageCode(text.put());
          break;
        }
      }
    } else {
      activex::Bstr text;
      target->swipe->get_GetTrack2(text.put());
    }
  });

  std::vector<DISPID> named;
  // Four puts in five name their value DISPID_PROPERTYPUT; one call in ten adds 1 to 3 names, each
  // DISPID_PROPERTYPUT or -1 to 2.
  if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && !rng.OneIn(5))
    named.push_back(DISPID_PROPERTYPUT);
  if (rng.OneIn(10)) {
    for (std::uint32_t n = 1 + rng.Below(3); n > 0; --n)
      named.push_back(rng.OneIn(2) ? DISPID_PROPERTYPUT : static_cast<DISPID>(rng.Below(4)) - 1);
  }
  // Capped at one more than the arguments, so a put with no arguments can still claim a named one
  // that does not exist.
  if (named.size() > count + 1) named.resize(count + 1);

  // With no arguments the array is still passed half the time, pointing at the spare ones.
  DISPPARAMS params{count || rng.OneIn(2) ? set.args().data() : nullptr,
                    named.empty() ? nullptr : named.data(), static_cast<UINT>(count),
                    static_cast<UINT>(named.size())};
  const bool noParams = rng.OneIn(25);
  // Arrays the counts promise and the caller left out.
  if (count && rng.OneIn(30)) params.rgvarg = nullptr;
  if (!named.empty() && rng.OneIn(30)) params.rgdispidNamedArgs = nullptr;
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO exception{};
  UINT argError = 0xDEADBEEF;
  const bool wantResult = !rng.OneIn(3), wantException = !rng.OneIn(3), wantArgError = !rng.OneIn(3);
  // Invoke's riid must be IID_NULL; one call in fifteen sends IID_IDispatch instead.
  const IID& iid = rng.OneIn(15) ? IID_IDispatch : IID_NULL;
  // One call in eight uses the English, German or Japanese locale, or 0 or 0xFFFF.
  const LCID lcid = rng.OneIn(8) ? rng.Pick({0x409u, 0x407u, 0x411u, 0u, 0xFFFFu}) : LOCALE_USER_DEFAULT;

  std::string call = std::string(Name(control.kind)) + " Invoke(dispid " + std::to_string(id) +
                     ", flags " + std::to_string(flags) + ", " +
                     (noParams ? std::string("no DISPPARAMS") :
                      std::to_string(count) + " args [");
  if (!noParams) {
    for (std::size_t i = 0; i < count; ++i)
      call += (i ? "," : "") + std::to_string(set.args()[i].vt);
    call += "], " + std::to_string(named.size()) + " named";
    if (!params.rgvarg && count) call += ", no argument array";
    if (!params.rgdispidNamedArgs && !named.empty()) call += ", no name array";
  }
  call += ")";

  // Snapshot saves through the control itself, so it runs before and after Invoke and only the
  // difference is judged.
  const State before = Snapshot(control);
  input.Trace(call + " ...");
  const HRESULT hr = control.dispatch->Invoke(id, iid, lcid, flags, noParams ? nullptr : &params,
                                              wantResult ? &result : nullptr,
                                              wantException ? &exception : nullptr,
                                              wantArgError ? &argError : nullptr);
  input.Executed();
  // What came back belongs to us now.
  activex::Bstr source = activex::Bstr::Adopt(exception.bstrSource);
  activex::Bstr description = activex::Bstr::Adopt(exception.bstrDescription);
  activex::Bstr help = activex::Bstr::Adopt(exception.bstrHelpFile);
  if (hr == DISP_E_EXCEPTION && wantException && exception.scode == S_OK && exception.wCode == 0)
    input.Finding(call + " answered DISP_E_EXCEPTION with no error code in its EXCEPINFO");
  VariantClear(&result);
  const State after = Snapshot(control);
  // The readback in Judge needs exactly one argument that set.Plain accepts, inside a DISPPARAMS
  // that was passed.
  const VARIANT* only = count == 1 && set.Plain(0) && !noParams ? &set.args()[0] : nullptr;
  Judge(control, id, flags, hr, before, after, only, input, call);
}

// Names as a script engine looks them up, and as a careless caller might: known ones in any
// case, argument names after the member's, unknown, empty, huge and with a NUL inside.
void LookUp(Rng& rng, Control& control, Input& input) {
  const bool finger = control.kind == Kind::kFingerprint;
  struct Known {
    const wchar_t* name;
    DISPID id;
  };
  // Some names differ from the members' spelling only in case, which the lookup must ignore; each
  // id is the one the name must give.
  static const Known kFinger[] = {{L"Start", 9},        {L"stop", 10},     {L"EXTRACTTEMPLATE", 11},
                                  {L"Identify", 12},    {L"ImageCode", 14}, {L"extractcode", 15},
                                  {L"Enroll", 16},      {L"StartEnroll", 17}, {L"IsEnroll", 18},
                                  {L"Destroy", 19},     {L"KillLibrary", 20}, {L"LibraryInstance", 21}};
  static const Known kSwipe[] = {{L"StartRecording", 1}, {L"gettrack2", 2}};
  const Known& known = finger ? rng.Pick(kFinger) : rng.Pick(kSwipe);
  std::vector<std::wstring> texts;
  texts.push_back(known.name);
  // Usually one name, one time in three 0 to 3; names after the first are argument names, and 0
  // passes no name array.
  const UINT count = rng.OneIn(3) ? rng.Below(4) : 1;
  for (UINT i = 1; i < count; ++i) {
    static const wchar_t* const kOthers[] = {L"recTime", L"newVal", L"pVal", L"", L"x"};
    texts.push_back(rng.Pick(kOthers));
  }
  if (rng.OneIn(3) && !texts.empty()) {
    // One time in three the member name becomes unknown, empty, 70000 units long or a known name
    // with é appended, none of which may be found.
    switch (rng.Below(4)) {
      case 0: texts[0] = L"NoSuchMember"; break;
      case 1: texts[0] = L""; break;
      case 2: texts[0] = std::wstring(70000, L'M'); break;
      default: texts[0] = std::wstring(known.name) + L"\u00e9"; break;
    }
  }
  std::vector<LPOLESTR> names;
  for (std::wstring& t : texts) names.push_back(t.data());
  const bool missingName = count > 0 && rng.OneIn(12);
  if (missingName) names[rng.Below(count)] = nullptr;
  // One DISPID more than the names, all preset to 12345, so a write past the last shows.
  std::vector<DISPID> ids(count + 1, 12345);
  const IID& iid = rng.OneIn(10) ? IID_IDispatch : IID_NULL;
  std::string call = std::string(Name(control.kind)) + " GetIDsOfNames(" + std::to_string(count) + " names)";
  input.Trace(call + " ...");
  const HRESULT hr = control.dispatch->GetIDsOfNames(iid, count ? names.data() : nullptr, count,
                                                     LOCALE_USER_DEFAULT, ids.data());
  input.Executed();
  input.Trace(call + " -> " + Hex(hr));
  if (FAILED(hr) && !ScriptError(hr)) input.Finding(call + " answered " + Hex(hr));
  if (SUCCEEDED(hr) && hr != S_OK) input.Finding(call + " answered the odd success " + Hex(hr));
  if (missingName && SUCCEEDED(hr)) input.Finding(call + " with a null name answered " + Hex(hr));
  if (hr == S_OK && count > 0 && texts[0] == known.name && ids[0] != known.id)
    input.Finding(call + ": " + Narrow(texts[0]) + " is " + std::to_string(ids[0]) + ", not " +
                  std::to_string(known.id));
  if (hr == S_OK && count > 0 && texts[0] != known.name)
    input.Finding(call + ": the name " + Narrow(texts[0]) + " was found");
  if (ids[count] != 12345) input.Finding(call + " wrote past the DISPIDs it was given");
}

}  // namespace

void RunDispatchInput(std::uint64_t seed, std::uint64_t index, Input& input) {
  Rng rng(seed, index);
  Control control;
  if (!CreateRandomControl(rng, control, input)) return;
  // Twelve operations on one control, one in eight a name lookup, so damage from an early call
  // meets the later ones.
  for (int n = 0; n < 12; ++n) {
    if (rng.OneIn(8)) LookUp(rng, control, input);
    else Call(rng, control, input);
  }
  // A host takes the SDK link down before it lets go (not always); a recording ends when its
  // text is read.
  if (control.finger && !rng.OneIn(4)) control.finger->Destroy();
  if (control.swipe) {
    activex::Bstr text;
    control.swipe->get_GetTrack2(text.put());
  }
}

}  // namespace comfuzz
