/*
 * UTF-8 helpers built on utf8proc. decodeUtf8 is the one decoder: it returns one code point, or -1
 * with a length of 1 for a bad byte, so every loop moves forward by at least one byte. Quoting,
 * display, lower-casing, folding, repair and trimming all walk strings through it. Each one
 * decides for itself whether an invalid byte is escaped, replaced by U+FFFD or stops the work.
 */
#include "text.h"

#include <utf8proc.h>

#include <cstdio>

namespace {

void appendUtf8(std::string& out, int cp) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(cp, buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

// Printable means letters, marks, numbers, punctuation and symbols, plus the ASCII space; other
// separators, controls, format, private-use and unassigned code points are not.
bool printable(int cp) {
  if (cp == ' ') return true;
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO: return true;
    default: return false;
  }
}

// ASCII white space plus NEL and NBSP; above 0xFF only the space-separator category counts, so
// line and paragraph separators are not trimmed.
bool isSpace(int cp) {
  switch (cp) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0: return true;
    default: return cp > 0xFF && utf8proc_category(cp) == UTF8PROC_CATEGORY_ZS;
  }
}

// The upper-then-lower round trip maps variants to one form: U+017F long s goes to "S" and then
// "s", so it matches "s".
int simpleFold(int cp) { return static_cast<int>(utf8proc_tolower(utf8proc_toupper(cp))); }

}  // namespace

decoded decodeUtf8(std::string_view s) {
  utf8proc_int32_t cp = -1;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                            static_cast<utf8proc_ssize_t>(s.size()), &cp);
  // Any decode error, including an empty input, reports the bad-byte form with a length of 1.
  if (n <= 0 || cp < 0) return {-1, 1};
  return {cp, static_cast<size_t>(n)};
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  char buf[16];
  while (!s.empty()) {
    auto [cp, len] = decodeUtf8(s);
    if (cp < 0) {
      // Each invalid byte is escaped on its own, so two stray bytes give two \x escapes.
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[0]));
      out += buf;
    } else if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (printable(cp)) {
      // The original bytes are copied, so the character keeps its exact encoding.
      out.append(s.substr(0, len));
    } else {
      switch (cp) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (cp < ' ' || cp == 0x7f)
            std::snprintf(buf, sizeof buf, "\\x%02x", cp);
          else if (cp < 0x10000)
            std::snprintf(buf, sizeof buf, "\\u%04x", cp);
          else
            std::snprintf(buf, sizeof buf, "\\U%08x", cp);
          out += buf;
      }
    }
    s.remove_prefix(len);
  }
  out += '"';
  return out;
}

std::string shown(std::string_view s) {
  for (std::string_view rest = s; !rest.empty();) {
    auto [cp, len] = decodeUtf8(rest);
    // One character that is not printable or not UTF-8 sends the whole string through quote, not
    // just that character.
    if (cp < 0 || !printable(cp)) return quote(s);
    rest.remove_prefix(len);
  }
  return std::string(s);
}

std::string lowerCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    auto [cp, len] = decodeUtf8(s);
    // ASCII goes through a direct A–Z shift and skips the utf8proc lookup.
    if (cp >= 0 && cp < 0x80)
      out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp);
    else
      appendUtf8(out, cp < 0 ? 0xFFFD : static_cast<int>(utf8proc_tolower(cp)));
    s.remove_prefix(len);
  }
  return out;
}

bool equalFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    auto x = decodeUtf8(a);
    auto y = decodeUtf8(b);
    // Invalid bytes compare as U+FFFD, so two different invalid bytes count as equal.
    int cx = x.cp < 0 ? 0xFFFD : x.cp;
    int cy = y.cp < 0 ? 0xFFFD : y.cp;
    // The comparison goes character by character, so the two strings may differ in byte length and
    // still match.
    if (cx != cy && simpleFold(cx) != simpleFold(cy)) return false;
    a.remove_prefix(x.len);
    b.remove_prefix(y.len);
  }
  // Equal only when both strings run out together; a proper prefix is not equal.
  return a.empty() && b.empty();
}

std::string validUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    auto [cp, len] = decodeUtf8(s);
    if (cp < 0)
      out += "\xEF\xBF\xBD";
    else
      out.append(s.substr(0, len));
    s.remove_prefix(len);
  }
  return out;
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty()) {
    auto d = decodeUtf8(s);
    if (d.cp < 0 || !isSpace(d.cp)) break;
    s.remove_prefix(d.len);
  }
  while (!s.empty()) {
    // Step back to the start of the last character.
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    auto d = decodeUtf8(s.substr(start));
    // A stray continuation byte or a character that does not end exactly at the end of the string
    // stops the trim.
    if (d.cp < 0 || start + d.len != s.size() || !isSpace(d.cp)) break;
    s.remove_suffix(d.len);
  }
  return s;
}

std::string durationText(std::chrono::milliseconds d, timeUnit largest) {
  auto plural = [](long long n, const char* unit) { return std::to_string(n) + " " + unit + (n == 1 ? "" : "s"); };
  long long ms = d.count();
  // 600000 ms with minute gives "10 minutes", and 90000 ms gives "90 seconds"; zero or a negative
  // value always gives milliseconds, such as "0 milliseconds".
  if (largest == timeUnit::minute && ms > 0 && ms % 60000 == 0) return plural(ms / 60000, "minute");
  if (ms > 0 && ms % 1000 == 0) return plural(ms / 1000, "second");
  return plural(ms, "millisecond");
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
