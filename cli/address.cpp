#include "address.h"

#include "patterns.h"
#include "text.h"

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Characters RFC 3986 allows in a registered name or userinfo, plus ":" and raw non-ASCII bytes
// (internationalised names are passed on unchanged).
bool validReg(std::string_view s, bool colon) {
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // A "%" must be followed by two hex digits inside s. "%41" passes (i=0, i+2=2 < 3), while
      // "%4" at the end or "%zz" fails.
      if (i + 2 >= s.size() || hexValue(s[i + 1]) < 0 || hexValue(s[i + 2]) < 0) return false;
      i += 2;
      continue;
    }
    if (isAlpha(c) || isDigit(c) || static_cast<unsigned char>(c) >= 0x80) continue;
    if (std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos) continue;
    if (colon && c == ':') continue;
    return false;
  }
  return true;
}

// An empty port passes, so "host:" is accepted.
bool validPort(std::string_view p) {
  for (char c : p)
    if (!isDigit(c)) return false;
  return true;
}

struct url {
  std::string scheme;  // lower case
  std::string host;    // host with port, as written
  std::string name;    // host without port and brackets
};

// RFC 3986 parse of an absolute URL with an authority; only what the base address needs.
bool parseURL(std::string_view s, url& u) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  auto colon = s.find(':');
  // colon == 0 rejects ":x", and the scheme must begin with a letter.
  if (colon == 0 || colon == std::string_view::npos || !isAlpha(s[0])) return false;
  for (char c : s.substr(0, colon))
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  u.scheme = lowerCase(s.substr(0, colon));
  std::string_view rest = s.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return false;
  rest.remove_prefix(2);
  // The authority ends at the first "/", "?" or "#", and nothing after it is kept.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // The last "@" ends the userinfo, so in "a@b@host" the userinfo is "a@b", which validReg
  // rejects. Valid userinfo is cut off and never reaches host.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    if (!validReg(authority.substr(0, at), true)) return false;
    authority.remove_prefix(at + 1);
  }
  if (!authority.empty() && authority[0] == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view after = authority.substr(close + 1);
    // After "]" only ":port" may follow, as in "[::1]:8443".
    if (!after.empty() && (after[0] != ':' || !validPort(after.substr(1)))) return false;
    std::string_view inside = authority.substr(1, close - 1);
    for (char c : inside)
      if (hexValue(c) < 0 && c != ':' && c != '.' && c != '%' && !isAlpha(c) && !isDigit(c)) return false;
    u.name = std::string(inside);
  } else {
    // Without a ":" portAt is npos, so substr keeps the whole authority as the name.
    auto portAt = authority.rfind(':');
    std::string_view name = authority.substr(0, portAt);
    if (portAt != std::string_view::npos && !validPort(authority.substr(portAt + 1))) return false;
    if (!validReg(name, false)) return false;
    u.name = std::string(name);
  }
  u.host = std::string(authority);
  return true;
}

}  // namespace

result<std::string> baseURL(std::string_view target) {
  if (target.empty()) return error{"give the name of your Tanrel org: tanrel login <Tanrel org>"};
  if (target.find("://") == std::string_view::npos) {
    std::string org = lowerCase(target);
    if (!matchesWhole(patterns().orgPattern, org)) return error{quote(target) + " is not the name of a Tanrel org"};
    return "https://" + org + "." + std::string(serviceDomain);
  }
  url u;
  if (!parseURL(target, u) || u.host.empty()) return error{quote(target) + " is not a valid address"};
  bool local = u.name == "127.0.0.1" || u.name == "localhost";
  if (u.scheme == "https" || (u.scheme == "http" && local)) return u.scheme + "://" + u.host;
  return error{"the address must start with https://"};
}
