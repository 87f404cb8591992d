// A client site as a browser offers it to the controls on a page: IOleClientSite, with, as
// asked, the service SID_SWebBrowserApp (a browser object whose IWebBrowser2::get_LocationURL
// reports a URL) and a container that is the page's document (IHTMLDocument2::get_URL). With
// neither it is the site of a form or a program: no page.
#pragma once

#include <ostream>
#include <string>

namespace test_support {

struct PageSiteOptions {
  bool browser = false;                   // IServiceProvider offers SID_SWebBrowserApp
  const wchar_t* browserUrl = nullptr;    // what get_LocationURL reports (null: a null string)
  bool document = false;                  // GetContainer gives the page's document
  const wchar_t* documentUrl = nullptr;   // what get_URL reports (null: a null string)
};

// A new site (an IOleClientSite, one reference for the caller) in `*site`.
long CreatePageSite(const PageSiteOptions& options, void** site);

// The site of a browser showing `url`.
inline PageSiteOptions BrowserPage(const wchar_t* url) { return {true, url, false, nullptr}; }
// The site of a document at `url`, in a container that offers no browser service.
inline PageSiteOptions DocumentPage(const wchar_t* url) { return {false, nullptr, true, url}; }

// A host of a control in the site lock's tests: whether the policy is set, whether the control
// gets a site and what that site shows, and whether the page may then drive the control.
struct PageHost {
  const char* name;
  bool policy;
  bool site;
  PageSiteOptions page;
  bool allowed;
};

inline void PrintTo(const PageHost& host, std::ostream* out) { *out << host.name; }

// The host's name as a test's name (blanks become underscores).
inline std::string PageHostTestName(const PageHost& host) {
  std::string name = host.name;
  for (char& c : name)
    if (c == ' ') c = '_';
  return name;
}

}  // namespace test_support
