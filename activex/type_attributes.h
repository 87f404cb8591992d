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

class LibAttr {
 public:
  explicit LibAttr(ITypeLib* lib) : lib_(lib), hr_(lib->GetLibAttr(&attr_)) {
    if (FAILED(hr_)) attr_ = nullptr;
  }
  LibAttr(const LibAttr&) = delete;
  LibAttr& operator=(const LibAttr&) = delete;
  ~LibAttr() {
    if (attr_) lib_->ReleaseTLibAttr(attr_);
  }
  HRESULT status() const { return hr_; }
  const TLIBATTR* get() const { return attr_; }
  const TLIBATTR* operator->() const { return attr_; }

 private:
  ITypeLib* lib_;
  TLIBATTR* attr_ = nullptr;
  HRESULT hr_;
};

class TypeAttr {
 public:
  explicit TypeAttr(ITypeInfo* info) : info_(info), hr_(info->GetTypeAttr(&attr_)) {
    if (FAILED(hr_)) attr_ = nullptr;
  }
  TypeAttr(const TypeAttr&) = delete;
  TypeAttr& operator=(const TypeAttr&) = delete;
  ~TypeAttr() {
    if (attr_) info_->ReleaseTypeAttr(attr_);
  }
  HRESULT status() const { return hr_; }
  const TYPEATTR* get() const { return attr_; }
  const TYPEATTR* operator->() const { return attr_; }

 private:
  ITypeInfo* info_;
  TYPEATTR* attr_ = nullptr;
  HRESULT hr_;
};

// The description of function `index` (0 to cFuncs - 1) of a type.
class FuncDesc {
 public:
  FuncDesc(ITypeInfo* info, UINT index) : info_(info), hr_(info->GetFuncDesc(index, &desc_)) {
    if (FAILED(hr_)) desc_ = nullptr;
  }
  FuncDesc(const FuncDesc&) = delete;
  FuncDesc& operator=(const FuncDesc&) = delete;
  ~FuncDesc() {
    if (desc_) info_->ReleaseFuncDesc(desc_);
  }
  HRESULT status() const { return hr_; }
  const FUNCDESC* get() const { return desc_; }
  const FUNCDESC* operator->() const { return desc_; }

 private:
  ITypeInfo* info_;
  FUNCDESC* desc_ = nullptr;
  HRESULT hr_;
};

}  // namespace activex
