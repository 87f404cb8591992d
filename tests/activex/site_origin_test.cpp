// The site lock's judgement of parsed URL parts: what makes a web origin, and which pages a
// list of allowed origins lets through (exact hosts, "*." entries, ports, schemes).
#include "site_origin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using activex::Origin;
using activex::OriginAllowed;
using activex::WebOrigin;

struct Parts {
  const wchar_t* scheme;
  const wchar_t* host;
  unsigned long port;
};

Origin Make(const Parts& parts) {
  auto origin = WebOrigin(parts.scheme, parts.host, parts.port);
  EXPECT_TRUE(origin) << "no origin from " << std::wstring(parts.scheme) << "://" << parts.host;
  return origin ? *origin : Origin{};
}

TEST(SiteOrigin, OnlyHttpAndHttpsWithAHostAndAPortMakeAnOrigin) {
  auto origin = WebOrigin(L"HTTPS", L"Bank.EXAMPLE", 443);
  ASSERT_TRUE(origin);
  EXPECT_EQ(origin->scheme, L"https");
  EXPECT_EQ(origin->host, L"bank.example");
  EXPECT_EQ(origin->port, 443u);
  EXPECT_TRUE(WebOrigin(L"http", L"host", 8080));
  const Parts none[] = {
      {L"file", L"bank.example", 0}, {L"about", L"", 0},        {L"javascript", L"", 0},
      {L"ftp", L"bank.example", 21}, {L"https", L"", 443},      {L"https", L"bank.example", 0},
      {L"https", L"bank.example", 65536}, {L"", L"bank.example", 443}, {L"httpsx", L"a", 443},
  };
  for (const Parts& parts : none)
    EXPECT_FALSE(WebOrigin(parts.scheme, parts.host, parts.port))
        << std::wstring(parts.scheme) << "://" << parts.host << ":" << parts.port;
}

TEST(SiteOrigin, ListOfAllowedOriginsMatchesSchemeHostAndPort) {
  const std::vector<Origin> allowed = {
      Make({L"https", L"intranet.example.com", 443}),
      Make({L"https", L"*.apps.example", 443}),
      Make({L"http", L"host", 8080}),
  };
  struct Case {
    Parts page;
    bool allowed;
  };
  const Case cases[] = {
      {{L"https", L"intranet.example.com", 443}, true},
      {{L"https", L"INTRANET.Example.com", 443}, true},
      {{L"http", L"intranet.example.com", 80}, false},     // another scheme
      {{L"https", L"intranet.example.com", 444}, false},   // another port
      {{L"http", L"intranet.example.com", 443}, false},    // the port alone is not the origin
      {{L"https", L"intranet.example.com.evil.test", 443}, false},
      {{L"https", L"evilintranet.example.com", 443}, false},
      {{L"https", L"example.com", 443}, false},
      {{L"https", L"a.apps.example", 443}, true},          // any name below the domain
      {{L"https", L"b.a.APPS.example", 443}, true},
      {{L"https", L"apps.example", 443}, false},           // not the domain itself
      {{L"https", L"evilapps.example", 443}, false},
      {{L"https", L"a.apps.example.evil.test", 443}, false},
      {{L"http", L"a.apps.example", 80}, false},
      {{L"https", L"*.apps.example", 443}, false},         // a pattern is no page's host
      {{L"http", L"host", 8080}, true},
      {{L"http", L"host", 80}, false},
      {{L"https", L"host", 8080}, false},
      {{L"https", L"xn--intrnet-5ya.example.com", 443}, false},  // a look-alike in punycode
      {{L"https", L"intr\x0430net.example.com", 443}, false},   // ... and in Unicode
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OriginAllowed(Make(c.page), allowed), c.allowed)
        << std::wstring(c.page.scheme) << "://" << c.page.host << ":" << c.page.port;
  }
}

TEST(SiteOrigin, MalformedWildcardEntriesAndAnEmptyListAllowNothing) {
  const Origin page = Make({L"https", L"a.example", 443});
  EXPECT_FALSE(OriginAllowed(page, {}));
  for (const wchar_t* host : {L"*", L"*.", L"*example", L"a.*.example", L"*.*.example", L"**.example"})
    EXPECT_FALSE(OriginAllowed(page, {Make({L"https", host, 443})})) << std::wstring(host);
  EXPECT_TRUE(OriginAllowed(page, {Make({L"https", L"*.example", 443})}));
}

}  // namespace
