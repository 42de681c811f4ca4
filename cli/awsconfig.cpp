#include "awsconfig.h"

#include <cstring>
#include <optional>
#include <unordered_set>

#include "platform.h"
#include "text.h"

// The file is read as the AWS CLI reads it (Python's configparser under botocore's configloader),
// because a line that reader takes for a header is where one profile ends and the next begins:
// lines end at LF, CR LF or a lone CR; a line whose first non-blank character is "#" or ";" is a
// comment; a line indented deeper than the option line above it continues that option's value,
// whatever it holds; otherwise a line whose stripped text begins with "[" and has a "]" after at
// least one character is a header, named by everything between the "[" and the last "]".

namespace {

// Python's white space (str.isspace), which the reader strips and counts as indentation.
bool pythonSpace(int cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x1F);
  switch (cp) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// The length of the white space character at the start of `s`, or 0.
size_t spaceAt(std::string_view s) {
  auto c = static_cast<unsigned char>(s[0]);
  if (c < 0x80) return pythonSpace(c) ? 1 : 0;
  auto d = decodeUtf8(s);
  return d.cp >= 0 && pythonSpace(d.cp) ? d.len : 0;
}

// The length of the white space character at the end of `s`, or 0.
size_t spaceBefore(std::string_view s) {
  auto c = static_cast<unsigned char>(s.back());
  if (c < 0x80) return pythonSpace(c) ? 1 : 0;
  size_t start = s.size() - 1;
  while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  auto d = decodeUtf8(s.substr(start));
  return d.cp >= 0 && start + d.len == s.size() && pythonSpace(d.cp) ? d.len : 0;
}

std::string_view rstrip(std::string_view s) {
  while (!s.empty()) {
    size_t n = spaceBefore(s);
    if (!n) break;
    s.remove_suffix(n);
  }
  return s;
}

struct strippedLine {
  std::string_view text;  // without white space at either end
  size_t indent = 0;      // white space characters before it
};

strippedLine strip(std::string_view line) {
  strippedLine l;
  while (!line.empty()) {
    size_t n = spaceAt(line);
    if (!n) break;
    line.remove_prefix(n);
    ++l.indent;
  }
  l.text = rstrip(line);
  return l;
}

// The end of the line that begins at `at`, past its LF, CR LF or lone CR.
size_t lineEnd(std::string_view text, size_t at) {
  const char* begin = text.data() + at;
  size_t left = text.size() - at;
  auto lf = static_cast<const char*>(std::memchr(begin, '\n', left));
  size_t upTo = lf ? static_cast<size_t>(lf - begin) : left;
  if (auto cr = static_cast<const char*>(std::memchr(begin, '\r', upTo))) {
    size_t end = at + static_cast<size_t>(cr - begin) + 1;
    return end < text.size() && text[end] == '\n' ? end + 1 : end;
  }
  return lf ? at + upTo + 1 : text.size();
}

// The raw name of a header line's stripped text, or nothing when it is no header.
std::optional<std::string_view> headerName(std::string_view text) {
  if (text.empty() || text[0] != '[') return std::nullopt;
  size_t close = text.rfind(']');
  if (close == std::string_view::npos || close < 2) return std::nullopt;
  return text.substr(1, close - 1);
}

enum class lineKind { blank, comment, continuation, header, option, other };

// Reads lines one after the other, as the reader's state does: whether a header was seen, whether
// the last option line named an option, and the indentation of the last line that was neither
// blank, a comment nor a continuation.
struct lineReader {
  bool inSection = false;
  bool namedOption = false;
  size_t indent = 0;

  lineKind read(const strippedLine& l) {
    if (l.text.empty()) return lineKind::blank;
    if (l.text[0] == '#' || l.text[0] == ';') return lineKind::comment;
    if (inSection && namedOption && l.indent > indent) return lineKind::continuation;
    indent = l.indent;
    if (headerName(l.text)) {
      inSection = true;
      namedOption = false;
      return lineKind::header;
    }
    if (!inSection) return lineKind::other;
    size_t delim = l.text.find_first_of("=:");
    if (delim == std::string_view::npos) return lineKind::other;
    namedOption = delim > 0;
    return lineKind::option;
  }
};

// The words of `s` as Python's shlex.split reads them (POSIX rules, no comments), or nothing when
// a quote or a final backslash is left open.
std::optional<std::vector<std::string>> shellWords(std::string_view s) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;  // true also for a word of empty quotes
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\\') {
      if (++i == s.size()) return std::nullopt;
      word += s[i];
    } else if (c == '\'') {
      size_t close = s.find('\'', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      word.append(s.substr(i + 1, close - i - 1));
      i = close;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i == s.size()) return std::nullopt;
        if (s[i] == '"') break;
        if (s[i] == '\\') {
          if (++i == s.size()) return std::nullopt;
          if (s[i] != '"' && s[i] != '\\') word += '\\';
        }
        word += s[i];
      }
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

// The profile a header's raw name gives, as botocore's build_profile_map names it: "default", or
// the second of exactly two shell words after "profile". Any other section is no profile.
std::string profileName(std::string_view raw) {
  if (raw.substr(0, 7) == "profile") {
    auto words = shellWords(raw);
    return words && words->size() == 2 ? (*words)[1] : std::string();
  }
  return raw == "default" ? "default" : "";
}

// Whether an option name, as written, is `key` (lower-case ASCII) once the reader lower-cases it.
bool sameKey(std::string_view name, std::string_view key) {
  bool ascii = true;
  for (char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (!ascii) return lowerCase(name) == key;
  if (name.size() != key.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != key[i]) return false;
  }
  return true;
}

}  // namespace

std::string awsProfile::section() const {
  std::string s;
  s.reserve(160 + Name.size() + Org.size() + Login.size() + RoleArn.size() + TokenFile.size() +
            SessionName.size() + Region.size());
  s.append("[profile ").append(Name).append("]\n");
  s.append("tanrel_org = ").append(Org).append("\n");
  s.append("tanrel_login = ").append(Login).append("\n");
  s.append("role_arn = ").append(RoleArn).append("\n");
  s.append("web_identity_token_file = ").append(TokenFile).append("\n");
  s.append("role_session_name = ").append(SessionName).append("\n");
  s.append("region = ").append(Region).append("\n");
  return s;
}

std::vector<std::string_view> splitSections(std::string_view content) {
  std::vector<std::string_view> blocks;
  lineReader reader;
  size_t blockStart = 0;
  for (size_t at = 0; at < content.size();) {
    size_t end = lineEnd(content, at);
    if (reader.read(strip(content.substr(at, end - at))) == lineKind::header && at > blockStart) {
      blocks.push_back(content.substr(blockStart, at - blockStart));
      blockStart = at;
    }
    at = end;
  }
  if (blockStart < content.size()) blocks.push_back(content.substr(blockStart));
  return blocks;
}

std::string sectionName(std::string_view block) {
  if (block.empty()) return {};
  auto raw = headerName(strip(block.substr(0, lineEnd(block, 0))).text);
  return raw ? profileName(*raw) : std::string();
}

std::string value(std::string_view block, std::string_view key) {
  lineReader reader;
  std::string out;
  bool found = false;
  size_t blanks = 0;  // blank lines since the last part of the value
  for (size_t at = 0; at < block.size();) {
    size_t end = lineEnd(block, at);
    strippedLine l = strip(block.substr(at, end - at));
    at = end;
    lineKind kind = reader.read(l);
    if (found) {
      // The value goes on over continuation lines, with the blank lines between them, up to the
      // next option or header; comments in it are left out.
      if (kind == lineKind::option || kind == lineKind::header) break;
      if (kind == lineKind::blank) ++blanks;
      if (kind != lineKind::continuation) continue;
      out.append(blanks + 1, '\n').append(l.text);
      blanks = 0;
      continue;
    }
    if (kind != lineKind::option) continue;
    size_t delim = l.text.find_first_of("=:");
    if (!sameKey(rstrip(l.text.substr(0, delim)), key)) continue;
    found = true;
    out = strip(l.text.substr(delim + 1)).text;
  }
  return out;
}

bool ownedBy(std::string_view block, std::string_view org) { return value(block, "tanrel_org") == org; }

std::string loginOf(std::string_view block, std::string_view org) {
  std::string login = value(block, "tanrel_login");
  if (login.empty()) return "tanrel login " + std::string(org);
  return login;
}

mergeResult mergeConfig(std::string_view existing, std::string_view org, std::string_view login,
                        const std::vector<awsProfile>& profiles) {
  std::unordered_set<std::string_view> newNames;
  for (const auto& p : profiles) newNames.insert(p.Name);

  auto blocks = splitSections(existing);
  std::vector<std::string> names(blocks.size());
  std::vector<bool> dropped(blocks.size());
  // Decided from the end: a header indented deeper than the option line above it would continue
  // that option's value, so the block above a kept block with an indented header stays too.
  bool nextKeptIndented = false;
  for (size_t i = blocks.size(); i-- > 0;) {
    names[i] = sectionName(blocks[i]);
    dropped[i] = !nextKeptIndented && !names[i].empty() && ownedBy(blocks[i], org) &&
                 (loginOf(blocks[i], org) == login || newNames.count(names[i]));
    if (!dropped[i]) nextKeptIndented = blocks[i][0] != '[';
  }

  mergeResult r;
  r.merged.reserve(existing.size() + profiles.size() * 256);
  std::unordered_set<std::string_view> taken;  // names of kept profiles, then of written ones
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (dropped[i]) continue;
    r.merged.append(blocks[i]);
    if (!names[i].empty()) taken.insert(names[i]);
  }
  while (!r.merged.empty() && r.merged.back() == '\n') r.merged.pop_back();

  for (const auto& p : profiles) {
    if (!taken.insert(p.Name).second) {
      r.skipped.push_back(p.Name);
      continue;
    }
    if (!r.merged.empty()) r.merged.append("\n\n");
    std::string s = p.section();
    s.pop_back();
    r.merged.append(s);
  }
  if (!r.merged.empty()) r.merged.push_back('\n');
  return r;
}

std::set<std::string> tokenFiles(std::string_view content) {
  std::set<std::string> files;
  for (std::string_view block : splitSections(content)) {
    std::string file = value(block, "web_identity_token_file");
    if (!file.empty()) files.insert(std::move(file));
  }
  return files;
}

namespace {

// Whether `base` is a name this program gives a token file: a profile name (an ASCII letter or
// digit, then letters, digits, ".", "_" and "-") and ".jwt".
bool tokenFileName(std::string_view base) {
  if (base.size() <= 4 || base.substr(base.size() - 4) != ".jwt") return false;
  base.remove_suffix(4);
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (!alnum(base[0])) return false;
  for (char c : base)
    if (!alnum(c) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

}  // namespace

std::set<std::string> removedTokens(std::string_view before, std::string_view after, std::string_view dir) {
  std::set<std::string> still = tokenFiles(after);
  std::set<std::string> removed;
  for (const std::string& path : tokenFiles(before)) {
    if (still.count(path)) continue;
    std::string base = platform::baseName(path);
    if (!tokenFileName(base)) continue;
    // Exactly <dir>/<name>.jwt: a path that only cleans to the directory ("sub/../x.jwt") could
    // leave it through a symbolic link.
    if (platform::dirName(path) != dir || platform::joinPath({dir, base}) != path) continue;
    removed.insert(path);
  }
  return removed;
}
