/*
 * Lowers ASCII case, builds http and https origins from parsed parts and matches a page against
 * allowed entries by scheme, port and host.
 */
#include "site_origin.h"

namespace activex {

namespace {

wchar_t LowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; }

std::wstring LowerAscii(std::wstring_view text) {
  std::wstring lower(text);
  for (wchar_t& c : lower) c = LowerAscii(c);
  return lower;
}

// `host` against an entry's host, both lower case.
bool HostMatches(const std::wstring& host, const std::wstring& entry) {
  if (host.find(L'*') != std::wstring::npos) return false;  // no real host has one
  // An entry without a leading "*." must equal the host exactly; a "*" anywhere else in it matches
  // nothing.
  if (entry.rfind(L"*.", 0) != 0) return entry.find(L'*') == std::wstring::npos && host == entry;
  const std::wstring_view domain = std::wstring_view(entry).substr(1);  // ".name"
  // For "*.example.com" the domain is ".example.com": "a.example.com" matches, while "example.com"
  // and ".example.com" are too short; a bare "*." is rejected.
  if (domain.size() < 2 || domain.find(L'*') != std::wstring_view::npos) return false;
  return host.size() > domain.size() &&
         std::wstring_view(host).substr(host.size() - domain.size()) == domain;
}

}  // namespace

std::optional<Origin> WebOrigin(std::wstring_view scheme, std::wstring_view host,
                                unsigned long port) {
  Origin origin{LowerAscii(scheme), LowerAscii(host), 0};
  if (origin.scheme != L"http" && origin.scheme != L"https") return std::nullopt;
  if (origin.host.empty() || port == 0 || port > 65535) return std::nullopt;
  origin.port = static_cast<unsigned>(port);
  return origin;
}

bool OriginAllowed(const Origin& page, const std::vector<Origin>& allowed) {
  for (const Origin& entry : allowed) {
    if (entry.scheme == page.scheme && entry.port == page.port &&
        HostMatches(page.host, entry.host))
      return true;
  }
  return false;
}

}  // namespace activex
