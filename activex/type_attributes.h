// What a type library or a type information lends out (the library's attributes, a type's
// attributes, a function's description), held for the lifetime of the object and given back
// when it goes. status() is the lending call's result; after a failure get() is null.
//
//   activex::TypeAttr attr(info);
//   if (FAILED(attr.status())) return attr.status();
//   for (UINT i = 0; i < attr->cFuncs; ++i) ...
#pragma once

#include <windows.h>
#include <oaidl.h>

namespace activex {

// `Data` lent by a `Source`, given back through `Give`.
template <class Source, class Data, void (STDMETHODCALLTYPE Source::*Give)(Data*)>
class Lent {
 public:
  Lent(const Lent&) = delete;
  Lent& operator=(const Lent&) = delete;
  ~Lent() {
    if (data_) (source_->*Give)(data_);
  }
  HRESULT status() const { return hr_; }
  const Data* get() const { return data_; }
  const Data* operator->() const { return data_; }

 protected:
  // `borrow(source, &data)` is the lending call.
  template <class Borrow>
  Lent(Source* source, Borrow borrow) : source_(source), hr_(borrow(source, &data_)) {
    if (FAILED(hr_)) data_ = nullptr;
  }

 private:
  Source* source_;
  Data* data_ = nullptr;
  HRESULT hr_;
};

class LibAttr : public Lent<ITypeLib, TLIBATTR, &ITypeLib::ReleaseTLibAttr> {
 public:
  explicit LibAttr(ITypeLib* lib)
      : Lent(lib, [](ITypeLib* l, TLIBATTR** out) { return l->GetLibAttr(out); }) {}
};

class TypeAttr : public Lent<ITypeInfo, TYPEATTR, &ITypeInfo::ReleaseTypeAttr> {
 public:
  explicit TypeAttr(ITypeInfo* info)
      : Lent(info, [](ITypeInfo* i, TYPEATTR** out) { return i->GetTypeAttr(out); }) {}
};

// The description of function `index` (0 to cFuncs - 1) of a type.
class FuncDesc : public Lent<ITypeInfo, FUNCDESC, &ITypeInfo::ReleaseFuncDesc> {
 public:
  FuncDesc(ITypeInfo* info, UINT index)
      : Lent(info, [index](ITypeInfo* i, FUNCDESC** out) { return i->GetFuncDesc(index, out); }) {}
};

// The description of variable `index` (0 to cVars - 1) of a type: an enumeration's values.
class VarDesc : public Lent<ITypeInfo, VARDESC, &ITypeInfo::ReleaseVarDesc> {
 public:
  VarDesc(ITypeInfo* info, UINT index)
      : Lent(info, [index](ITypeInfo* i, VARDESC** out) { return i->GetVarDesc(index, out); }) {}
};

}  // namespace activex
