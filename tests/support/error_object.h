// The calling thread's error object, as a scripting host reads it after a call.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>

#include "bstr.h"
#include "com_ptr.h"

namespace test_support {

struct ErrorObject {
  bool present = false;
  GUID iid{};
  std::wstring source;
  std::wstring description;
};

// Takes the thread's error object (it is gone afterwards, as for any reader).
inline ErrorObject TakeErrorObject() {
  ErrorObject result;
  activex::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK || !info) return result;
  result.present = true;
  activex::Bstr source, description;
  if (FAILED(info->GetGUID(&result.iid))) result.iid = GUID_NULL;
  if (SUCCEEDED(info->GetSource(source.put()))) result.source = source.str();
  if (SUCCEEDED(info->GetDescription(description.put()))) result.description = description.str();
  return result;
}

}  // namespace test_support
