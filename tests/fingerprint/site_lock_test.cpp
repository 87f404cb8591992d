// The fingerprint control on pages, as a browser hosts it: the site is set first, then the
// control is scripted. With the AllowedSites policy a page it does not list can neither script
// the control nor start a capture nor receive an event; pages it lists, hosts with no page, and
// every host without the policy see the control as always. Holds the resource lock SitePolicy.
#include <windows.h>
#include <ole2.h>
#include <objsafe.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "control_client.h"
#include "error_object.h"
#include "object_safety.h"
#include "page_site.h"
#include "site_policy.h"

namespace fingerprint_test {
namespace {

using test_support::PageHost;
using test_support::SitePolicy;

const auto* const oleEnvironment =
    testing::AddGlobalTestEnvironment(new test_support::OleWithoutPolicyLeft);

// Runs what the thread's queue holds: the simulated SDK names its device through it.
void Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// A call through IDispatch by name, as a page's script makes it. The failure the control gave
// comes back either as it is or as the exception the type information made of its error object.
struct ScriptCall {
  HRESULT hr = E_FAIL;
  std::wstring description;
};
ScriptCall Script(IMyControl* control, const wchar_t* name, WORD flags,
                  std::optional<LONG> argument = std::nullopt) {
  ScriptCall call;
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  call.hr = control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(call.hr)) return call;
  VARIANT arg;
  VariantInit(&arg);
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{};
  if (argument) {
    arg.vt = VT_I4;
    arg.lVal = *argument;
    params = {&arg, &named, 1, 1};
  }
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO exception{};
  SetErrorInfo(0, nullptr);
  call.hr = control->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result,
                            &exception, nullptr);
  if (call.hr == DISP_E_EXCEPTION) {
    call.hr = exception.scode;
    if (exception.bstrDescription) call.description = exception.bstrDescription;
  } else if (FAILED(call.hr)) {
    call.description = test_support::TakeErrorObject().description;
  }
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  VariantClear(&result);
  return call;
}

bool NamesPolicy(const std::wstring& description) {
  return description.find(L"AllowedSites") != std::wstring::npos;
}

const PageHost kHosts[] = {
    {"listed page", true, true, test_support::BrowserPage(L"https://bank.example/enroll"), true},
    {"listed document", true, true, test_support::DocumentPage(L"https://a.apps.example/"), true},
    {"unlisted page", true, true, test_support::BrowserPage(L"https://evil.test/?bank.example"),
     false},
    {"unlisted document", true, true,
     test_support::DocumentPage(L"https://bank.example.evil.test/"), false},
    {"page without a policy", false, true, test_support::BrowserPage(L"https://evil.test/"), true},
    {"no site", true, false, {}, true},
    {"site showing no page", true, true, {}, true},
};

class FingerprintSiteLock : public testing::TestWithParam<PageHost> {};

TEST_P(FingerprintSiteLock, WhatThePageCanDo) {
  const PageHost& host = GetParam();
  Scanner scanner = Scanner::Simulated();
  ASSERT_TRUE(scanner);
  scanner.Reset();
  std::optional<SitePolicy> policy;
  if (host.policy) {
    policy.emplace(std::vector<std::wstring>{L"https://bank.example", L"https://*.apps.example"});
  } else {
    SitePolicy::Remove();
  }

  ComPtr<IMyControl> control;
  ASSERT_EQ(CreateControl(control), S_OK);
  HostEvents events;
  events.Advise(control.get());
  ComPtr<IOleObject> object;
  ASSERT_EQ(control.As(object), S_OK);
  ComPtr<IOleClientSite> site;
  if (host.site) {
    ASSERT_EQ(test_support::CreatePageSite(host.page, site.put_void()), S_OK);
    ASSERT_EQ(object->SetClientSite(site.get()), S_OK);
  }
  Pump();  // the SDK names its device

  ComPtr<IObjectSafety> safety;
  ASSERT_EQ(control.As(safety), S_OK);
  const HRESULT safe = safety->SetInterfaceSafetyOptions(
      IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER, INTERFACESAFE_FOR_UNTRUSTED_CALLER);
  EXPECT_EQ(safe, host.allowed ? S_OK : E_ACCESSDENIED);

  // Scripted by name, as the page would.
  struct Member {
    const wchar_t* name;
    WORD flags;
    std::optional<LONG> argument;
  };
  const Member members[] = {{L"Start", DISPATCH_METHOD, std::nullopt},
                            {L"ImageCode", DISPATCH_PROPERTYGET, std::nullopt},
                            {L"IsEnroll", DISPATCH_PROPERTYPUT, 3},
                            {L"StartEnroll", DISPATCH_METHOD, std::nullopt},
                            {L"Stop", DISPATCH_METHOD, std::nullopt}};
  for (const Member& m : members) {
    const ScriptCall call = Script(control.get(), m.name, m.flags, m.argument);
    if (host.allowed) {
      EXPECT_EQ(call.hr, S_OK) << m.name;
    } else {
      EXPECT_EQ(call.hr, E_ACCESSDENIED) << m.name;
      EXPECT_TRUE(NamesPolicy(call.description)) << m.name << ": " << call.description;
    }
  }

  // Every member of the interface, called directly.
  Bstr text;
  LONG number = 0;
  const std::pair<const char*, std::function<HRESULT()>> calls[] = {
      {"Start", [&] { return control->Start(); }},
      {"Stop", [&] { return control->Stop(); }},
      {"ExtractTemplate", [&] { return control->ExtractTemplate(); }},
      {"Identify", [&] { return control->Identify(); }},
      {"get_ImageCode", [&] { return control->get_ImageCode(text.put()); }},
      {"put_ImageCode", [&] { return control->put_ImageCode(text.get()); }},
      {"get_ExtractCode", [&] { return control->get_ExtractCode(text.put()); }},
      {"put_ExtractCode", [&] { return control->put_ExtractCode(text.get()); }},
      {"Enroll", [&] { return control->Enroll(); }},
      {"StartEnroll", [&] { return control->StartEnroll(); }},
      {"get_IsEnroll", [&] { return control->get_IsEnroll(&number); }},
      {"put_IsEnroll", [&] { return control->put_IsEnroll(1); }},
      {"KillLibrary", [&] { return control->KillLibrary(); }},
      {"get_LibraryInstance", [&] { return control->get_LibraryInstance(&number); }},
  };
  if (!host.allowed) {
    for (const auto& [name, call] : calls) {
      EXPECT_EQ(call(), E_ACCESSDENIED) << name;
      const auto error = test_support::TakeErrorObject();
      EXPECT_TRUE(error.present && error.iid == IID_IMyControl && NamesPolicy(error.description))
          << name;
    }
    EXPECT_EQ(control->Destroy(), E_ACCESSDENIED);
  }

  // A finger on the scanner: an event for the page only where it may drive the control.
  scanner.Touch(1);
  EXPECT_EQ(!events.seen.empty(), host.allowed) << events.seen.size() << " events";
  const std::wstring log = scanner.Log();
  EXPECT_EQ(log.find(L"BeginCaptureOn") != std::wstring::npos, host.allowed) << log;
  if (!host.allowed) {
    EXPECT_EQ(log.find(L"Enroll"), std::wstring::npos) << log;
    EXPECT_EQ(log.find(L"Extract"), std::wstring::npos) << log;
    // Without the policy the same control shows that nothing was taken in meanwhile.
    policy.reset();
    Bstr image;
    EXPECT_EQ(control->get_ImageCode(image.put()), S_OK);
    EXPECT_EQ(image.str(), L"") << "no image text";
    EXPECT_EQ(control->Start(), S_OK) << "the lock follows the policy as it is now";
  }

  events.Unadvise();
  policy.reset();
  EXPECT_EQ(control->Destroy(), S_OK);
  EXPECT_EQ(object->SetClientSite(nullptr), S_OK);
  object = nullptr;
  safety = nullptr;
  control = nullptr;
  EXPECT_EQ(scanner.LiveObjects(), 0);
}

INSTANTIATE_TEST_SUITE_P(Hosts, FingerprintSiteLock, testing::ValuesIn(kHosts),
                         [](const testing::TestParamInfo<PageHost>& info) {
                           return test_support::PageHostTestName(info.param);
                         });

}  // namespace
}  // namespace fingerprint_test
