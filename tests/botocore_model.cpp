/*
 * Builds, from a config file's bytes, the profiles botocore would list, by following its Python
 * steps one after another. The bytes are decoded as UTF-8 and split into universal-newline lines.
 * The lines go through a transcription of RawConfigParser._read that fills per-section option maps
 * and a separate [DEFAULT] map, refusing duplicates and stray lines. The multiline parts are then
 * joined and the defaults merged into each section. Nested values are checked, and section headers
 * are turned into profile names with a shlex-style split. changedForeignProfile compares two such
 * results.
 */
#include "botocore_model.h"

#include <utf8proc.h>

#include <deque>
#include <set>
#include <utility>
#include <vector>

namespace {

using text32 = std::u32string;

// Python's UTF-8 decoder: nothing for a byte sequence that is not UTF-8.
std::optional<text32> decode(std::string_view s) {
  text32 out;
  while (!s.empty()) {
    utf8proc_int32_t cp = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                              static_cast<utf8proc_ssize_t>(s.size()), &cp);
    // A negative n is a utf8proc error code, so one bad sequence anywhere makes the whole file
    // unreadable, as a decode error would.
    if (n <= 0 || cp < 0) return std::nullopt;
    out += static_cast<char32_t>(cp);
    s.remove_prefix(static_cast<size_t>(n));
  }
  return out;
}

std::string encode(const text32& s) {
  std::string out;
  for (char32_t c : s) {
    utf8proc_uint8_t buf[4];
    auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
  }
  return out;
}

// str.isspace, which is also what \s and \S match in a Python str pattern.
bool isSpace(char32_t c) {
  // Besides ASCII blanks this counts 0x1C–0x1F and several Unicode spaces, so a line made only of
  // them strips to empty and is treated as blank.
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

text32 rstrip(text32 s) {
  while (!s.empty() && isSpace(s.back())) s.pop_back();
  return s;
}

text32 strip(const text32& s) {
  size_t start = 0;
  while (start < s.size() && isSpace(s[start])) ++start;
  return rstrip(s.substr(start));
}

// str.lower: the simple mapping, except for the one character whose full mapping is longer.
// (The final sigma rule is left out: no case here holds a capital sigma.)
text32 lower(const text32& s) {
  text32 out;
  for (char32_t c : s) {
    // U+0130 lowers to two code points, "i" plus a combining dot, which utf8proc_tolower cannot
    // return because it maps one code point to one.
    if (c == 0x130) {
      out += U"i\u0307";
    } else {
      out += static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
    }
  }
  return out;
}

// A file object's lines in universal newline mode: "\n", "\r\n" and "\r" each end a line.
std::vector<text32> lines(const text32& t) {
  std::vector<text32> out;
  text32 line;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == U'\r' || t[i] == U'\n') {
      // Skips the "\n" of a "\r\n" pair so that it ends one line, not two.
      if (t[i] == U'\r' && i + 1 < t.size() && t[i + 1] == U'\n') ++i;
      // Every finished line ends in "\n" whatever ending it had, so "a\r\nb\rc" gives "a\n", "b\n"
      // and "c".
      out.push_back(line + U"\n");
      line.clear();
    } else {
      line += t[i];
    }
  }
  // A last line without an ending is kept as is; text that ends in a newline adds no empty line.
  if (!line.empty()) out.push_back(line);
  return out;
}

// str.splitlines' line boundaries.
bool lineBoundary(char32_t c) {
  // This set is wider than the one lines() splits on, so one file line can hold several lines
  // here.
  return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D || c == 0x1E || c == 0x85 ||
         c == 0x2028 || c == 0x2029;
}

// botocore's _parse_nested succeeds: every non-blank line of the value holds "=".
bool nestedParses(const text32& value) {
  text32 line;
  // Running i up to size treats the end of the value as one more boundary, so the last line is
  // checked too.
  for (size_t i = 0; i <= value.size(); ++i) {
    if (i < value.size() && !lineBoundary(value[i])) {
      line += value[i];
      continue;
    }
    text32 stripped = strip(line);
    // For example "\n a=1\n b" fails on " b", which strips to "b" and has no "=".
    if (!stripped.empty() && stripped.find(U'=') == text32::npos) return false;
    line.clear();
  }
  return true;
}

// shlex.split(s): posix, whitespace_split, no commenters. Transcribed from shlex.read_token.
std::optional<std::vector<std::string>> shlexSplit(const std::string& s) {
  const std::string whitespace = " \t\r\n";
  std::vector<std::string> tokens;
  size_t at = 0;
  // States: ' ' between words, 'a' in a word, a quote character inside quotes, and '\\' after a
  // backslash; escapedState is the state to return to after the escaped character.
  char state = ' ';
  while (state != 0) {
    std::string token;
    bool quoted = false;
    char escapedState = ' ';
    bool emitted = false;
    while (!emitted) {
      bool eof = at >= s.size();
      char c = eof ? 0 : s[at++];
      if (state == ' ') {
        if (eof) {
          state = 0;
          break;
        }
        if (whitespace.find(c) != std::string::npos) {
          if (!token.empty() || quoted) emitted = true;
        } else if (c == '\\') {
          escapedState = 'a';
          state = '\\';
        } else if (c == '\'' || c == '"') {
          state = c;
        } else {
          token = c;
          state = 'a';
        }
      } else if (state == '\'' || state == '"') {
        quoted = true;
        // An open quote at the end of the input refuses the whole name, as shlex raising an error
        // would.
        if (eof) return std::nullopt;  // No closing quotation
        if (c == state) {
          state = 'a';
        } else if (c == '\\' && state == '"') {
          escapedState = state;
          state = '\\';
        } else {
          token += c;
        }
      } else if (state == '\\') {
        if (eof) return std::nullopt;  // No escaped character
        // Inside double quotes a backslash escapes only a backslash or a quote and is otherwise
        // kept: "a\b" in double quotes stays a\b, while a backslash before the quote gives a".
        if ((escapedState == '\'' || escapedState == '"') && c != state && c != escapedState) token += state;
        token += c;
        state = escapedState;
      } else {  // 'a'
        if (eof) {
          state = 0;
          break;
        }
        if (whitespace.find(c) != std::string::npos) {
          state = ' ';
          if (!token.empty() || quoted) emitted = true;
        } else if (c == '\'' || c == '"') {
          state = c;
        } else if (c == '\\') {
          escapedState = 'a';
          state = '\\';
        } else {
          token += c;
        }
      }
    }
    // quoted keeps a token that is an empty pair of quotes, so '' yields "".
    if (!token.empty() || quoted) tokens.push_back(token);
  }
  return tokens;
}

using optionMap = std::map<text32, std::vector<text32>>;

}  // namespace

std::optional<modelProfiles> botocoreProfiles(std::string_view bytes) {
  auto text = decode(bytes);
  if (!text) return std::nullopt;  // UnicodeDecodeError

  // RawConfigParser._read
  std::deque<std::pair<text32, optionMap>> sections;
  optionMap defaults;
  std::set<text32> sectionsAdded;
  std::set<std::pair<text32, text32>> optionsAdded;
  optionMap* cursect = nullptr;
  text32 sectname;
  std::vector<text32>* optvalue = nullptr;  // the value of optname, null while optname is falsy
  // Indentation of the last header or option line; only lines indented deeper than it continue a
  // value.
  size_t indentLevel = 0;
  bool error = false;
  for (const text32& line : lines(*text)) {
    text32 value = strip(line);
    bool comment = !value.empty() && (value[0] == U'#' || value[0] == U';');
    if (value.empty() || comment) {
      // A blank line inside a value adds an empty part, which join later turns into an interior
      // blank line; comment lines add nothing.
      if (!comment && cursect && optvalue) optvalue->push_back(U"");
      continue;
    }
    size_t indent = 0;
    while (isSpace(line[indent])) ++indent;
    // For example "a = 1" followed by "  2" gives the parts {"1", "2"}.
    if (cursect && optvalue && indent > indentLevel) {
      optvalue->push_back(value);
      continue;
    }
    indentLevel = indent;
    size_t close = value.rfind(U']');
    // rfind takes the last "]", like the greedy .+, and close >= 2 needs at least one character
    // inside. "[a] x" names section "a", while "[]" falls through to option parsing.
    if (value[0] == U'[' && close != text32::npos && close >= 2) {  // SECTCRE: \[(?P<header>.+)\]
      sectname = value.substr(1, close - 1);
      // DEFAULT is kept apart from sections and may appear more than once without a duplicate
      // error.
      if (sectname == U"DEFAULT") {
        cursect = &defaults;
      } else {
        if (!sectionsAdded.insert(sectname).second) return std::nullopt;  // DuplicateSectionError
        sections.emplace_back(sectname, optionMap{});
        cursect = &sections.back().second;
      }
      // A header ends the value of the previous option, so indented lines after it are not
      // attached.
      optvalue = nullptr;
    } else if (!cursect) {
      return std::nullopt;  // MissingSectionHeaderError
    } else {
      size_t delim = value.find_first_of(U"=:");
      if (delim == text32::npos) {
        // The error is only recorded: later lines still run their fatal duplicate checks, and the
        // file is refused after the loop.
        error = true;
        continue;
      }
      // The first "=" or ":" splits the line: "Region : eu = x" gives the key "region" and the
      // value "eu = x".
      text32 optname = lower(rstrip(value.substr(0, delim)));
      if (optname.empty()) error = true;
      // Keys are compared after lowering, so "Region" and "region" in one section collide.
      if (!optionsAdded.insert({sectname, optname}).second) return std::nullopt;  // DuplicateOptionError
      (*cursect)[optname] = {strip(value.substr(delim + 1))};
      // An empty name leaves optvalue null, so continuation lines after it are dropped.
      optvalue = optname.empty() ? nullptr : &(*cursect)[optname];
    }
  }
  if (error) return std::nullopt;  // ParsingError

  // _join_multiline_values
  auto join = [](const optionMap& options) {
    std::map<text32, text32> out;
    for (const auto& [name, parts] : options) {
      text32 v;
      for (size_t i = 0; i < parts.size(); ++i) v += (i ? U"\n" : U"") + parts[i];
      out[name] = rstrip(v);
    }
    return out;
  };
  auto defaultValues = join(defaults);

  // raw_config_parse, then build_profile_map
  modelProfiles profiles;
  for (const auto& [name, options] : sections) {
    auto own = join(options);
    auto all = own;
    // map::insert skips existing keys, so a section's own values win over [DEFAULT].
    all.insert(defaultValues.begin(), defaultValues.end());
    modelProfile p;
    for (const auto& [key, v] : all) {
      // Only values that start with a newline are nested. One bad value refuses the whole file,
      // and a bad [DEFAULT] value does so through every section.
      if (!v.empty() && v[0] == U'\n' && !nestedParses(v)) return std::nullopt;  // ConfigParseError
      p.options[encode(key)] = encode(v);
    }
    // Looked up in own, so a tanrel_org set only in [DEFAULT] gives no org.
    if (own.count(U"tanrel_org")) p.org = encode(own[U"tanrel_org"]);

    std::string raw = encode(name);
    // Any name starting with "profile" is split, and exactly two words are needed: "profile dev"
    // gives "dev", a bare "profile" is skipped. A later section with the same resulting name
    // overwrites the earlier one.
    if (raw.rfind("profile", 0) == 0) {
      auto parts = shlexSplit(raw);
      if (parts && parts->size() == 2) profiles[(*parts)[1]] = p;
    } else if (raw == "default") {
      profiles["default"] = p;
    }
  }
  return profiles;
}

std::optional<std::string> changedForeignProfile(const std::optional<modelProfiles>& before,
                                                 const std::optional<modelProfiles>& after, std::string_view org) {
  if (!before) return std::nullopt;
  // Profiles are visited in name order, so the first differing foreign profile is the one
  // reported; a refused after fails on the first foreign one.
  for (const auto& [name, p] : *before) {
    if (p.org == org) continue;
    if (!after) return name;
    auto now = after->find(name);
    if (now == after->end() || now->second.options != p.options) return name;
  }
  return std::nullopt;
}
