#include "hostile_args.h"

#include <cmath>
#include <limits>
#include <new>
#include <string>

#include "bstr.h"
#include "com_ptr.h"
#include "controls.h"
#include "dispatch.h"
#include "object.h"
#include "variant.h"

namespace comfuzz {
namespace {

// An object argument: answers its value (DISPID_VALUE) with a copy of `value`, after running
// `during` (a callback into the control under test, as a hostile script object would).
class ValueObject : public activex::ObjectRoot<ValueObject>,
                    public activex::NoTypeInfo<IDispatch> {
 public:
  static const activex::InterfaceEntry* InterfaceMap() {
    static const activex::InterfaceEntry map[] = {activex::Entry<ValueObject, IDispatch>(), {}};
    return map;
  }

  static inline long live = 0;
  ValueObject() {
    VariantInit(&value);
    ++live;
  }
  VARIANT value;
  std::function<void()> during;

  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                      UINT*) override {
    if (id != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
    if (during) during();
    if (!result) return S_OK;
    return VariantCopy(result, &value);
  }

 protected:
  ~ValueObject() {
    VariantClear(&value);
    --live;
  }
};

const LONG kLongs[] = {0, 1, -1, 2, 7, 65537, 32768, -32768, 0x7FFFFFFF, LONG(0x80000000), 100000, -5};
const double kDoubles[] = {0.0, -0.0, 2.5, -1.5, 1e300, -1e300, 4294967296.0, 2147483648.0,
                           std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(), 1e-300};

BSTR RandomBstr(Rng& rng) {
  switch (rng.Below(8)) {
    case 0: return nullptr;
    case 1: return SysAllocStringLen(L"", 0);
    case 2: {
      static const wchar_t* const kNumbers[] = {L"123", L"-5", L"1e400", L"0x10", L"&H7FFFFFFF",
                                                L"65537", L" 42 ", L"true", L"NaN", L"99999999999"};
      return SysAllocString(rng.Pick(kNumbers));
    }
    case 3: return SysAllocStringByteLen("odd", 3);  // an odd byte length
    case 4: {
      if (!rng.OneIn(8)) break;
      // A huge text (1 to 4 M characters).
      const UINT length = (1u << 20) * (1 + rng.Below(4));
      BSTR s = SysAllocStringLen(nullptr, length);
      if (s)
        for (UINT i = 0; i < length; ++i) s[i] = static_cast<wchar_t>(L'A' + i % 26);
      return s;
    }
    default: break;
  }
  const std::wstring text = RandomText(rng, 64);
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

}  // namespace

long LiveArgumentObjects() { return ValueObject::live; }

ArgSet::~ArgSet() {
  for (std::size_t i = 0; i < args_.size(); ++i) {
    if (raw_[i]) args_[i].vt = VT_EMPTY;
    VariantClear(&args_[i]);
  }
  for (VARIANT& v : pointees_) VariantClear(&v);
}

VARIANT& ArgSet::Pointee() {
  pointees_.emplace_back();
  VariantInit(&pointees_.back());
  return pointees_.back();
}

SAFEARRAY* ArgSet::Array(Rng& rng, int depth) {
  static const VARTYPE kElements[] = {VT_UI1, VT_UI1, VT_I1, VT_I4, VT_BSTR, VT_VARIANT, VT_R8};
  const VARTYPE element = rng.Pick(kElements);
  const UINT dims = rng.OneIn(6) ? 2 : 1;
  SAFEARRAYBOUND bounds[2];
  for (UINT d = 0; d < dims; ++d) {
    // Large only in one dimension: Wine's SafeArrayCreate does not check the total size for
    // overflow, and an array too large for it is not what the controls are tested with.
    bounds[d].cElements = rng.OneIn(5) ? 0 : rng.Below(dims == 1 && rng.OneIn(4) ? 70000 : 64);
    bounds[d].lLbound = rng.OneIn(5) ? static_cast<LONG>(rng.U32() % 7) - 3 : 0;
  }
  SAFEARRAY* array = SafeArrayCreate(element, dims, bounds);
  if (!array || element == VT_UI1 || element == VT_I1 || element == VT_I4 || element == VT_R8)
    return array;
  // Texts and variants: fill a few elements.
  if (dims == 1 && bounds[0].cElements > 0 && bounds[0].cElements < 64) {
    for (LONG i = 0; i < static_cast<LONG>(bounds[0].cElements); i += 1 + static_cast<LONG>(rng.Below(4))) {
      LONG at = bounds[0].lLbound + i;
      if (element == VT_BSTR) {
        const activex::Bstr s = activex::Bstr::Adopt(RandomBstr(rng));
        SafeArrayPutElement(array, &at, s.get());  // the array keeps a copy
      } else {
        VARIANT v;
        bool plain = true;
        Random(rng, v, depth + 1, plain);
        SafeArrayPutElement(array, &at, &v);  // the array keeps a copy
        VariantClear(&v);
      }
    }
  }
  return array;
}

void ArgSet::Random(Rng& rng, VARIANT& out, int depth, bool& plain) {
  VariantInit(&out);
  switch (rng.Below(depth > 1 ? 14 : 18)) {
    case 0: out.vt = VT_EMPTY; return;
    case 1: out.vt = VT_NULL; return;
    case 2: out.vt = VT_I4; out.lVal = rng.OneIn(2) ? rng.Pick(kLongs) : static_cast<LONG>(rng.U32()); return;
    case 3: out.vt = VT_I2; out.iVal = static_cast<SHORT>(rng.U32()); return;
    case 4:
      out.vt = rng.OneIn(2) ? VT_I8 : VT_UI8;
      out.llVal = rng.OneIn(2) ? static_cast<LONGLONG>(rng.Next()) : 0x100000000ll;
      return;
    case 5: out.vt = VT_R8; out.dblVal = rng.Pick(kDoubles); return;
    case 6: {
      static const VARTYPE kSmall[] = {VT_BOOL, VT_UI1, VT_I1, VT_UI2, VT_UI4, VT_INT, VT_UINT,
                                       VT_R4, VT_CY, VT_DATE, VT_ERROR, VT_HRESULT};
      out.vt = rng.Pick(kSmall);
      out.llVal = static_cast<LONGLONG>(rng.Next());
      if (out.vt == VT_ERROR && rng.OneIn(2)) out.scode = DISP_E_PARAMNOTFOUND;  // a missing optional
      if (out.vt == VT_R4) out.fltVal = static_cast<float>(rng.Pick(kDoubles));
      if (out.vt == VT_BOOL) out.boolVal = rng.OneIn(2) ? VARIANT_TRUE : static_cast<VARIANT_BOOL>(rng.U32());
      return;
    }
    case 7: case 8: out.vt = VT_BSTR; out.bstrVal = RandomBstr(rng); return;
    case 9: {
      out.vt = VT_DECIMAL;
      out.decVal.scale = static_cast<BYTE>(rng.Below(30));  // over 28 is invalid
      out.decVal.sign = rng.OneIn(2) ? DECIMAL_NEG : 0;
      out.decVal.Hi32 = rng.U32();
      out.decVal.Lo64 = rng.Next();
      return;
    }
    case 10: {
      const VARTYPE element = rng.OneIn(2) ? VT_UI1 : VT_VARIANT;
      out.vt = VT_ARRAY | element;
      out.parray = rng.OneIn(6) ? nullptr : Array(rng, depth);
      if (out.parray) {
        VARTYPE actual = VT_EMPTY;
        SafeArrayGetVartype(out.parray, &actual);
        out.vt = VT_ARRAY | actual;
      }
      return;
    }
    case 11: {  // objects: none, one that answers a value (maybe calling back), one that answers nothing
      out.vt = rng.OneIn(3) ? VT_UNKNOWN : VT_DISPATCH;
      if (rng.OneIn(4)) {
        out.pdispVal = nullptr;
        return;
      }
      activex::ComObject<ValueObject>* object = nullptr;
      if (FAILED(activex::CreateObject(&object))) return;
      if (depth < 2) Random(rng, object->value, depth + 1, plain);
      // An object answers its value with a VARIANT of its own making: never a reference (a
      // result is not one) and never an array that is not there. The conversions that ask for
      // it trust it to be one; the campaign tests the controls, not that trust.
      if ((object->value.vt & VT_BYREF) || !activex::IsReadable(object->value)) {
        if (!(object->value.vt & VT_BYREF)) VariantClear(&object->value);
        object->value.vt = VT_I4;
        object->value.lVal = 0;
      }
      if (reentry_ && rng.OneIn(2)) object->during = reentry_;
      out.pdispVal = object;  // the argument owns the object's one reference
      plain = false;
      return;
    }
    case 12: {  // invalid type numbers with zeroed data
      static const VARTYPE kInvalid[] = {0x0F, 0x20, 0x48, 0x7FF, VT_VECTOR | VT_I4, 0xFFFF,
                                         VT_BSTR_BLOB, VT_BLOB, VT_LPSTR, VT_PTR, VT_VOID};
      out.vt = rng.Pick(kInvalid);
      out.llVal = 0;
      if (depth == 0 && !raw_.empty()) raw_.back() = true;
      plain = false;
      if (depth != 0) out.vt = VT_EMPTY;  // only top-level arguments may be invalid
      return;
    }
    default: {  // by reference
      static const VARTYPE kTargets[] = {VT_I4, VT_BSTR, VT_VARIANT, VT_VARIANT, VT_I2, VT_R8,
                                         VT_BOOL, VT_UI1, VT_DISPATCH, VT_ARRAY | VT_UI1,
                                         VT_DECIMAL, VT_ERROR};
      const VARTYPE target = rng.Pick(kTargets);
      out.vt = VT_BYREF | target;
      if (rng.OneIn(10)) {  // a reference to nothing
        out.byref = nullptr;
        plain = false;
        return;
      }
      if (target == VT_DECIMAL) {
        decimals_.emplace_back();
        decimals_.back().Lo64 = rng.Next();
        decimals_.back().scale = static_cast<BYTE>(rng.Below(29));
        out.pdecVal = &decimals_.back();
        return;
      }
      VARIANT& p = Pointee();
      if (target == VT_VARIANT) {
        Random(rng, p, depth + 1, plain);  // may itself be by reference
        out.pvarVal = &p;
        return;
      }
      // The pointee VARIANT holds a value of the target type; the reference points at its data.
      p.vt = target;
      switch (target) {
        case VT_BSTR: p.bstrVal = RandomBstr(rng); break;
        case VT_DISPATCH: {
          VARIANT object;
          bool objectPlain = true;
          Random(rng, object, depth + 1, objectPlain);
          if (object.vt == VT_DISPATCH) {
            p.pdispVal = object.pdispVal;  // the pointee takes over the object's reference
            plain = plain && objectPlain;
          } else {
            VariantClear(&object);
            p.pdispVal = nullptr;
          }
          break;
        }
        case VT_ARRAY | VT_UI1:
          p.parray = rng.OneIn(5) ? nullptr : SafeArrayCreateVector(VT_UI1, 0, rng.Below(300));
          break;
        case VT_R8: p.dblVal = rng.Pick(kDoubles); break;
        case VT_I4: p.lVal = rng.Pick(kLongs); break;
        default: p.llVal = static_cast<LONGLONG>(rng.Next()); break;
      }
      out.byref = &p.bVal;
      return;
    }
  }
}

void ArgSet::Make(Rng& rng, std::size_t count, std::size_t spares, std::function<void()> reentry) {
  reentry_ = std::move(reentry);
  args_.assign(count + spares, VARIANT{});
  plain_.assign(count + spares, true);
  raw_.clear();  // grows with the arguments: Random marks the current one
  for (std::size_t i = 0; i < count; ++i) {
    raw_.push_back(false);
    bool plain = true;
    Random(rng, args_[i], 0, plain);
    plain_[i] = plain;
  }
  raw_.resize(count + spares, false);
}

void ArgSet::SetImage(Rng& rng, std::size_t i) {
  if (raw_[i]) args_[i].vt = VT_EMPTY;
  VariantClear(&args_[i]);
  raw_[i] = false;
  plain_[i] = false;
  MakeImage(rng, args_[i]);
}

void ArgSet::MakeImage(Rng& rng, VARIANT& out) {
  VariantInit(&out);
  VARIANT& p = Pointee();
  const ULONG size = rng.OneIn(3) ? rng.Below(10) : rng.Below(70000);
  switch (rng.Below(4)) {
    case 0: {  // a byte vector, maybe with a lower bound other than 0
      SAFEARRAYBOUND bound{size, rng.OneIn(4) ? static_cast<LONG>(rng.Below(3)) - 1 : 0};
      p.vt = VT_ARRAY | (rng.OneIn(4) ? VT_I1 : VT_UI1);
      p.parray = SafeArrayCreate(p.vt & VT_TYPEMASK, 1, &bound);
      break;
    }
    case 1: {  // an array made with a descriptor and no stored element type
      p.vt = VT_ARRAY | VT_UI1;
      SAFEARRAY* a = nullptr;
      if (SUCCEEDED(SafeArrayAllocDescriptor(1, &a))) {
        a->cbElements = rng.OneIn(4) ? 2 : 1;
        a->rgsabound[0].cElements = size;
        if (FAILED(SafeArrayAllocData(a))) {
          SafeArrayDestroyDescriptor(a);
          a = nullptr;
        }
      }
      p.parray = a;
      break;
    }
    default: {
      bool plain = true;
      Random(rng, p, 1, plain);
      break;
    }
  }
  if (rng.OneIn(3)) {  // the array itself by reference
    if ((p.vt & VT_ARRAY) && !(p.vt & VT_BYREF)) {
      VARIANT& holder = Pointee();
      holder = p;
      VariantInit(&p);
      p.vt = VT_BYREF | holder.vt;
      p.pparray = &holder.parray;
    }
  }
  if (rng.OneIn(8)) {  // the image by value, not through a reference
    out = p;
    VariantInit(&p);
    return;
  }
  out.vt = VT_BYREF | VT_VARIANT;
  out.pvarVal = rng.OneIn(20) ? nullptr : &p;
}

}  // namespace comfuzz
