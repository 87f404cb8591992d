// The site lock: a machine policy that names the web origins allowed to drive the controls from
// a page. Without the policy nothing is locked. With it, a control on a page whose origin is not
// listed refuses its host: IObjectSafety says no, every method and property call fails with
// E_ACCESSDENIED and an error object carrying kSiteLockRefusal, and the control acts on nothing
// its outside sources (the SDK's events) bring.
//
// The policy is the setting AllowedSites (winbase/settings.def), a multi-string value of
//   HKEY_LOCAL_MACHINE\SOFTWARE\Policies\Fingerprint and Card-Swipe Controls
// one origin per string ("https://intranet.example.com", "https://*.example.com",
// "http://host:8080"; see site_origin.h for how they match), read through winbase::ReadPolicy
// (both registry views, so that 32-bit and 64-bit hosts read the same list). A value of another
// type, or one that cannot be read, is a policy that allows no page.
//
// The page is found as a browser offers it to the controls it hosts: the client site's
// service SID_SWebBrowserApp (IWebBrowser2::get_LocationURL), else the container's
// IHTMLDocument2::get_URL. A host that offers neither (no site, a script host, a form, a
// program) shows no page and is never locked. A browser or document that cannot say its URL,
// or says one that is empty, malformed or of no web origin (about:, file:, javascript:), is a
// page that no entry allows. URLs are parsed by the platform's parser (CreateUri).
//
// Everything is read again at every check: no state, no cache to go stale.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <optional>
#include <string>
#include <vector>

#include "site_origin.h"

namespace activex {

// The description of a refused call's error object.
inline constexpr wchar_t kSiteLockRefusal[] =
    L"Access denied: this page's origin is not listed in the AllowedSites policy "
    L"(HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Fingerprint and Card-Swipe Controls), so it "
    L"may not use this control.";

// The allowed origins as written, or nothing when there is no policy. A policy that is there
// but cannot be read comes back as an empty list (it allows no page).
std::optional<std::vector<std::wstring>> ReadSitePolicy();

// The origin of `url` as the platform's URL parser reads it; nothing for a URL without one.
std::optional<Origin> ParseOrigin(const std::wstring& url);

// S_OK with the URL of the page `site` shows; S_FALSE when it shows none; a failure when the
// browser or document there cannot say its URL.
HRESULT FindPageUrl(IOleClientSite* site, std::wstring& url);

// False when the policy is set and the page that `site` shows is not one of its origins.
bool SiteAllowsControl(IOleClientSite* site);

// The same for an object whose client site is asked through its IOleObject (none: allowed).
bool ObjectSiteAllowsControl(IUnknown* object);

}  // namespace activex
