// The site lock's Windows side: the policy as both registry views hold it, the page found
// through a site as a browser offers it, and a table of page URLs read by the platform's URL
// parser against a list naming https://bank.example. Holds the resource lock SitePolicy.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com_ptr.h"
#include "page_site.h"
#include "site_lock.h"
#include "site_policy.h"

namespace {

using activex::ComPtr;
using activex::SiteAllowsControl;
using test_support::BrowserPage;
using test_support::DocumentPage;
using test_support::PageSiteOptions;
using test_support::SitePolicy;

class OleEnvironment : public testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(OleInitialize(nullptr), S_OK); }
  void TearDown() override { OleUninitialize(); }
};
const auto* const oleEnvironment = testing::AddGlobalTestEnvironment(new OleEnvironment);

ComPtr<IOleClientSite> Site(const PageSiteOptions& options) {
  ComPtr<IOleClientSite> site;
  EXPECT_EQ(test_support::CreatePageSite(options, site.put_void()), S_OK);
  return site;
}

bool Allows(const PageSiteOptions& options) { return SiteAllowsControl(Site(options).get()); }

TEST(SiteLock, PageUrlsReadByThePlatformParser) {
  SitePolicy policy({L"https://bank.example"});
  struct Case {
    const wchar_t* url;
    bool allowed;
  };
  const Case cases[] = {
      {L"https://bank.example/any/path?x", true},
      {L"https://BANK.example", true},
      {L"https://bank.example:443/", true},
      {L"https://user:password@bank.example/", true},  // the origin is still bank.example's
      {L"https://bank.example.evil.test", false},
      {L"https://evil.test/?https://bank.example", false},
      {L"https://bank.example@evil.test", false},
      {L"https://bank.example%40evil.test", false},
      {L"https://evil.test#bank.example", false},
      {L"https://evil.test\\bank.example", false},
      {L"https://bank.example%2eevil.test/", false},
      {L"http://bank.example", false},
      {L"https://bank.example:444", false},
      {L"https://bank.example:99999", false},
      {L"https://bank.example:abc", false},
      {L"https://bank.example.", false},
      {L"https://xn--bnk-sna.example", false},
      {L"https://b\x0430nk.example", false},
      {L"file:///C:/pages/bank.html", false},
      {L"file://bank.example/share/page.html", false},
      {L"about:blank", false},
      {L"javascript:alert(document.cookie)", false},
      {L"", false},
      {L"https://", false},
      {L"https:bank.example", false},
      {L"not a url", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Allows(BrowserPage(c.url)), c.allowed) << "browser at " << c.url;
    EXPECT_EQ(Allows(DocumentPage(c.url)), c.allowed) << "document at " << c.url;
  }
  // What follows a NUL is part of the address too: such a URL is malformed.
  EXPECT_FALSE(activex::ParseOrigin(std::wstring(L"https://bank.example\0.evil.test", 31)));
  EXPECT_FALSE(Allows(BrowserPage(nullptr))) << "a browser reporting a null URL";
}

TEST(SiteLock, EntriesNameHostsDomainsAndPorts) {
  SitePolicy policy({L"https://intranet.example.com", L"https://*.apps.example", L"http://host:8080",
                     L"  ", L"not an origin", L"https://*"});
  struct Case {
    const wchar_t* url;
    bool allowed;
  };
  const Case cases[] = {
      {L"https://intranet.example.com/forms/enroll.html", true},
      {L"https://a.apps.example/", true},
      {L"https://b.a.apps.example:443/x", true},
      {L"https://apps.example/", false},
      {L"https://a.apps.example.evil.test/", false},
      {L"http://a.apps.example/", false},
      {L"http://host:8080/page", true},
      {L"http://HOST:8080", true},
      {L"http://host/", false},
      {L"http://host:8081/", false},
      {L"https://host:8080/", false},
      {L"https://evil.test/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Allows(BrowserPage(c.url)), c.allowed) << c.url;
}

TEST(SiteLock, PageFoundThroughTheBrowserElseTheDocument) {
  SitePolicy policy({L"https://bank.example"});
  // The browser service comes first; without one, the container's document says.
  EXPECT_TRUE(Allows({true, L"https://bank.example/", true, L"https://evil.test/"}));
  EXPECT_FALSE(Allows({true, L"https://evil.test/", true, L"https://bank.example/"}));
  EXPECT_TRUE(Allows(DocumentPage(L"https://bank.example/")));
  EXPECT_FALSE(Allows(DocumentPage(nullptr))) << "a document reporting a null URL";
  // No page: no site, or a site that offers neither (a form, a program).
  EXPECT_TRUE(SiteAllowsControl(nullptr));
  EXPECT_TRUE(Allows({}));
  std::wstring url;
  EXPECT_EQ(activex::FindPageUrl(Site({}).get(), url), S_FALSE);
  EXPECT_EQ(activex::FindPageUrl(Site(BrowserPage(L"https://a.test/p")).get(), url), S_OK);
  EXPECT_EQ(url, L"https://a.test/p");
}

TEST(SiteLock, NoPolicyLocksNothing) {
  SitePolicy::Remove();
  EXPECT_FALSE(activex::ReadSitePolicy());
  EXPECT_TRUE(Allows(BrowserPage(L"https://evil.test/")));
  EXPECT_TRUE(Allows(DocumentPage(L"about:blank")));
}

TEST(SiteLock, PolicyReadFromEitherRegistryViewAndFailingClosed) {
  // Written into one view only, each host reads the same list (64-bit view first).
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    SitePolicy policy({L"https://a.example", L"https://*.b.example"}, {view});
    const auto entries = activex::ReadSitePolicy();
    ASSERT_TRUE(entries) << "view " << view;
    EXPECT_EQ(*entries, (std::vector<std::wstring>{L"https://a.example", L"https://*.b.example"}));
  }
  {
    SitePolicy empty(std::vector<std::wstring>{});
    ASSERT_TRUE(activex::ReadSitePolicy());
    EXPECT_TRUE(activex::ReadSitePolicy()->empty());
    EXPECT_FALSE(Allows(BrowserPage(L"https://a.example/"))) << "an empty list allows no page";
    EXPECT_TRUE(Allows({})) << "and still locks no program";
  }
  {
    // A single string is not the list's type: nothing is allowed rather than a guess.
    SitePolicy wrongType(REG_SZ, L"https://a.example");
    EXPECT_FALSE(Allows(BrowserPage(L"https://a.example/")));
  }
  EXPECT_FALSE(activex::ReadSitePolicy()) << "the policy is gone with its scope";
}

}  // namespace
