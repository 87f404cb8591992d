/*
 * Decides whether a hosted control may act for the page it sits on. SiteAllowsControl reads the
 * policy afresh on each call, asks FindPageUrl for the page's URL, turns that URL and every policy
 * entry into origins through ParseOrigin, and leaves the comparison to OriginAllowed. No policy,
 * or a host that shows no page, allows the control; a URL that cannot be read or parsed refuses
 * it.
 */
#include "site_lock.h"

#include <exdisp.h>
#include <mshtml.h>
#include <shlguid.h>
#include <urlmon.h>

#include "bstr.h"
#include "com_ptr.h"
#include "settings.h"

namespace activex {

std::optional<std::vector<std::wstring>> ReadSitePolicy() {
  winbase::SettingValue policy = winbase::ReadPolicy(winbase::settings::kAllowedSites);
  // An unreadable policy becomes an empty list, so every page is refused; an absent one becomes
  // nullopt, so nothing is locked.
  switch (policy.state) {
    case winbase::ValueState::kSet:
      return std::move(policy.strings);
    case winbase::ValueState::kUnreadable:
      return std::vector<std::wstring>();
    case winbase::ValueState::kAbsent:
      break;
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
  // Only S_OK counts: any other result from these getters, S_FALSE included, gives no origin.
  if (uri->GetSchemeName(scheme.put()) != S_OK || uri->GetHost(host.put()) != S_OK ||
      uri->GetPort(&port) != S_OK)
    return std::nullopt;
  // WebOrigin drops schemes other than http and https, empty hosts and ports outside 1..65535.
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
  // S_FALSE must be tested before FAILED, since it is a success code and would otherwise fall
  // through to parsing an empty URL.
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
  // An object without IOleObject or a client site is treated as showing no page.
  if (FAILED(object->QueryInterface(IID_IOleObject, ole.put_void())) || !ole) return true;
  if (FAILED(ole->GetClientSite(site.put()))) return true;  // no site to show a page
  return SiteAllowsControl(site.get());
}

}  // namespace activex
