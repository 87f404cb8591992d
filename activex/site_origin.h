// Web origins (scheme, host, port) and the site lock's list of allowed ones. The URL itself is
// parsed by the platform (site_lock.h); this part only judges the parts the parser found, so it
// is portable and tested natively.
//
// An origin is an http or https URL's scheme, host and port, the port filled in from the scheme
// when the URL names none (80, 443). Hosts compare without regard to ASCII case. An entry of the
// allowed list whose host is "*.name" stands for every host below "name" (a.name, b.a.name),
// never for "name" itself; any other "*" in an entry's host makes the entry match nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace activex {

struct Origin {
  std::wstring scheme;  // "http" or "https"
  std::wstring host;    // lower case (ASCII letters)
  unsigned port = 0;    // 1..65535
};

// The origin of a URL whose parsed scheme, host and port (the scheme's default where the URL
// has none) are given; nothing for a URL that has no web origin: another scheme, no host, or
// a port outside 1..65535.
std::optional<Origin> WebOrigin(std::wstring_view scheme, std::wstring_view host,
                                unsigned long port);

// True when `page` is one of `allowed` (see above for "*." hosts).
bool OriginAllowed(const Origin& page, const std::vector<Origin>& allowed);

}  // namespace activex
