#include "site_lock.h"

#include <exdisp.h>
#include <mshtml.h>
#include <shlguid.h>
#include <urlmon.h>

#include "bstr.h"
#include "com_ptr.h"
#include "reg_key.h"

namespace activex {

namespace {

enum class ValueRead { kAbsent, kRead, kUnreadable };

// The policy value of one registry view.
ValueRead ReadPolicyValue(REGSAM view, std::vector<std::wstring>& entries) {
  RegKey key;
  LONG r = key.Open(HKEY_LOCAL_MACHINE, kSitePolicyKey, KEY_QUERY_VALUE | view);
  if (r == ERROR_FILE_NOT_FOUND) return ValueRead::kAbsent;
  if (r != ERROR_SUCCESS) return ValueRead::kUnreadable;
  DWORD type = 0;
  DWORD bytes = 0;
  r = RegQueryValueExW(key.get(), kSitePolicyValue, nullptr, &type, nullptr, &bytes);
  if (r == ERROR_FILE_NOT_FOUND) return ValueRead::kAbsent;
  if (r != ERROR_SUCCESS || type != REG_MULTI_SZ) return ValueRead::kUnreadable;
  // Two more NULs than the value holds: a value written without its terminators still ends.
  std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 2, L'\0');
  // A value that grew since its size was asked is unreadable this time (ERROR_MORE_DATA).
  r = RegQueryValueExW(key.get(), kSitePolicyValue, nullptr, &type,
                       reinterpret_cast<BYTE*>(data.data()), &bytes);
  if (r != ERROR_SUCCESS || type != REG_MULTI_SZ) return ValueRead::kUnreadable;
  // Strings one after the other, each ended by a NUL; empty strings are skipped.
  const size_t count = bytes / sizeof(wchar_t) + 1;  // the last string's end included
  size_t start = 0;
  for (size_t i = 0; i < count; ++i) {
    if (data[i] != L'\0') continue;
    if (i > start) entries.emplace_back(data.data() + start, i - start);
    start = i + 1;
  }
  return ValueRead::kRead;
}

}  // namespace

std::optional<std::vector<std::wstring>> ReadSitePolicy() {
  std::vector<std::wstring> entries;
  // KEY_WOW64_64KEY names the only view on 32-bit Windows, where it is ignored.
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    entries.clear();
    switch (ReadPolicyValue(view, entries)) {
      case ValueRead::kRead:
        return entries;
      case ValueRead::kUnreadable:
        return std::vector<std::wstring>();
      case ValueRead::kAbsent:
        break;
    }
  }
  return std::nullopt;
}

std::optional<Origin> ParseOrigin(const std::wstring& url) {
  // A NUL inside the text would end what the parser reads before the text ends.
  if (url.empty() || url.find(L'\0') != std::wstring::npos) return std::nullopt;
  ComPtr<IUri> uri;
  if (FAILED(CreateUri(url.c_str(), Uri_CREATE_CANONICALIZE, 0, uri.put()))) return std::nullopt;
  Bstr scheme, host;
  DWORD port = 0;
  if (uri->GetSchemeName(scheme.put()) != S_OK || uri->GetHost(host.put()) != S_OK ||
      uri->GetPort(&port) != S_OK)
    return std::nullopt;
  return WebOrigin(scheme.str(), host.str(), port);
}

HRESULT FindPageUrl(IOleClientSite* site, std::wstring& url) {
  url.clear();
  if (!site) return S_FALSE;
  Bstr text;
  ComPtr<IServiceProvider> services;
  ComPtr<IWebBrowser2> browser;
  // Both are optional: a site without them may still sit in a document.
  if (SUCCEEDED(site->QueryInterface(IID_IServiceProvider, services.put_void())) && services &&
      SUCCEEDED(services->QueryService(SID_SWebBrowserApp, IID_IWebBrowser2,
                                       browser.put_void())) &&
      browser) {
    HRESULT hr = browser->get_LocationURL(text.put());
    if (FAILED(hr)) return hr;
    url = text.str();
    return S_OK;
  }
  ComPtr<IOleContainer> container;
  ComPtr<IHTMLDocument2> document;
  if (SUCCEEDED(site->GetContainer(container.put())) && container &&
      SUCCEEDED(container.As(document)) && document) {
    HRESULT hr = document->get_URL(text.put());
    if (FAILED(hr)) return hr;
    url = text.str();
    return S_OK;
  }
  return S_FALSE;
}

bool SiteAllowsControl(IOleClientSite* site) {
  const auto policy = ReadSitePolicy();
  if (!policy) return true;
  std::wstring url;
  const HRESULT found = FindPageUrl(site, url);
  if (found == S_FALSE) return true;  // not a page
  if (FAILED(found)) return false;
  const auto page = ParseOrigin(url);
  if (!page) return false;
  std::vector<Origin> allowed;
  for (const std::wstring& entry : *policy) {
    if (auto origin = ParseOrigin(entry)) allowed.push_back(*origin);  // others match nothing
  }
  return OriginAllowed(*page, allowed);
}

bool ObjectSiteAllowsControl(IUnknown* object) {
  ComPtr<IOleObject> ole;
  ComPtr<IOleClientSite> site;
  if (FAILED(object->QueryInterface(IID_IOleObject, ole.put_void())) || !ole) return true;
  if (FAILED(ole->GetClientSite(site.put()))) return true;  // no site to show a page
  return SiteAllowsControl(site.get());
}

}  // namespace activex
