#include "awsconfig.h"

#include <array>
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
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return cp >= 0x2000 && cp <= 0x200A;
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

// The end of the line that begins at `at`, past its LF, CR LF or lone CR. (One plain loop: lines
// are short, and two memchr calls a line cost more than they save.)
size_t lineEnd(std::string_view text, size_t at) {
  for (size_t i = at; i < text.size(); ++i) {
    if (text[i] == '\n') return i + 1;
    if (text[i] == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1;
  }
  return text.size();
}

// The raw name of a header line's stripped text, or nothing when it is no header.
std::optional<std::string_view> headerName(std::string_view text) {
  if (text.empty() || text[0] != '[') return std::nullopt;
  size_t close = text.rfind(']');
  if (close == std::string_view::npos || close < 2) return std::nullopt;
  return text.substr(1, close - 1);
}

// Where the first "=" or ":" of `text` is, or npos. (A plain loop: string_view::find_first_of
// calls memchr over the set of characters once for every character of the text.)
size_t delimiterOf(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '=' || text[i] == ':') return i;
  return std::string_view::npos;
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
    size_t delim = delimiterOf(l.text);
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
    if (raw.find_first_of("\\'\"") == std::string_view::npos) {
      // Without quotes or backslashes the words are the runs between blanks: no copies needed.
      auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
      std::string_view words[3];
      size_t count = 0;
      for (size_t i = 0; i < raw.size() && count < 3;) {
        if (blank(raw[i])) {
          ++i;
          continue;
        }
        size_t start = i;
        while (i < raw.size() && !blank(raw[i])) ++i;
        words[count++] = raw.substr(start, i - start);
      }
      return count == 2 ? std::string(words[1]) : std::string();
    }
    auto words = shellWords(raw);
    return words && words->size() == 2 ? (*words)[1] : std::string();
  }
  return raw == "default" ? "default" : "";
}

// Which of `keys` (lower-case ASCII) an option name, as written, is once the reader lower-cases
// it, or N when none is.
template <size_t N>
size_t keyOf(std::string_view name, const std::array<std::string_view, N>& keys) {
  bool ascii = true;
  for (char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (!ascii) {
    // The reader's str.lower maps U+0130 to "i" and U+0307, so a name with it is none of the keys
    // (lowerCase maps it to a plain "i").
    if (name.find("\xC4\xB0") != std::string_view::npos) return N;
    std::string lower = lowerCase(name);
    for (size_t k = 0; k < N; ++k)
      if (lower == keys[k]) return k;
    return N;
  }
  for (size_t k = 0; k < N; ++k) {
    std::string_view key = keys[k];
    if (name.size() != key.size()) continue;
    size_t i = 0;
    for (; i < name.size(); ++i) {
      char c = name[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != key[i]) break;
    }
    if (i == name.size()) return k;
  }
  return N;
}

// The values the AWS CLI reads for `keys` (lower case) in one block, fed its lines one after the
// other: each the first option of that name with its continuation lines, or empty.
template <size_t N>
struct valueReader {
  const std::array<std::string_view, N>& keys;
  std::array<std::string, N> out{};
  std::array<bool, N> found{};
  size_t active = N;  // the key whose value the lines below go on, or N
  size_t blanks = 0;  // blank lines since the last part of that value

  void reset() {
    for (auto& o : out) o.clear();
    found = {};
    active = N;
    blanks = 0;
  }

  void read(lineKind kind, const strippedLine& l) {
    if (active < N) {
      // The value goes on over continuation lines, with the blank lines between them, up to the
      // next option or header; comments in it are left out.
      if (kind == lineKind::blank) ++blanks;
      if (kind == lineKind::continuation) {
        out[active].append(blanks + 1, '\n').append(l.text);
        blanks = 0;
      }
      if (kind != lineKind::option && kind != lineKind::header) return;
      active = N;
    }
    if (kind != lineKind::option) return;
    size_t delim = delimiterOf(l.text);
    size_t k = keyOf(rstrip(l.text.substr(0, delim)), keys);
    if (k == N || found[k]) return;
    found[k] = true;
    active = k;
    blanks = 0;
    out[k] = strip(l.text.substr(delim + 1)).text;
  }
};

// A block as the merge reads it.
struct blockRead {
  std::string_view text;
  std::string name;                 // as sectionName gives it
  std::array<std::string, 3> vals;  // tanrel_org, tanrel_login, web_identity_token_file
};

constexpr std::array<std::string_view, 3> mergeKeys{"tanrel_org", "tanrel_login", "web_identity_token_file"};

// Calls `each` with every block of `content` as splitSections gives it, with its name and values,
// in one pass over the lines. A header line leaves the reader in the same state whatever came
// before it, so the values read here are those that reading each block alone gives.
template <class F>
void readBlocks(std::string_view content, F&& each) {
  lineReader reader;
  valueReader<3> v{mergeKeys};
  blockRead block;
  size_t blockStart = 0;
  auto finish = [&](size_t end) {
    block.text = content.substr(blockStart, end - blockStart);
    block.vals.swap(v.out);
    each(block);
    block.name.clear();
    v.reset();
  };
  for (size_t at = 0; at < content.size();) {
    size_t end = lineEnd(content, at);
    strippedLine l = strip(content.substr(at, end - at));
    lineKind kind = reader.read(l);
    if (kind == lineKind::header) {
      if (at > blockStart) finish(at);
      blockStart = at;
      block.name = profileName(*headerName(l.text));
    }
    v.read(kind, l);
    at = end;
  }
  if (blockStart < content.size()) finish(content.size());
}

}  // namespace

std::string awsProfile::section() const {
  std::string s;
  s.reserve(160 + name.size() + org.size() + login.size() + roleArn.size() + tokenFile.size() + sessionName.size() +
            region.size());
  s.append("[profile ").append(name).append("]\n");
  s.append("tanrel_org = ").append(org).append("\n");
  s.append("tanrel_login = ").append(login).append("\n");
  s.append("role_arn = ").append(roleArn).append("\n");
  s.append("web_identity_token_file = ").append(tokenFile).append("\n");
  s.append("role_session_name = ").append(sessionName).append("\n");
  s.append("region = ").append(region).append("\n");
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

namespace {

template <size_t N>
std::array<std::string, N> values(std::string_view block, const std::array<std::string_view, N>& keys) {
  lineReader reader;
  valueReader<N> v{keys};
  for (size_t at = 0; at < block.size();) {
    size_t end = lineEnd(block, at);
    strippedLine l = strip(block.substr(at, end - at));
    v.read(reader.read(l), l);
    at = end;
  }
  return std::move(v.out);
}

}  // namespace

std::string value(std::string_view block, std::string_view key) { return std::move(values<1>(block, {key})[0]); }

bool ownedBy(std::string_view block, std::string_view org) { return value(block, "tanrel_org") == org; }

namespace {

// The keys that awsProfile::section writes.
constexpr std::array<std::string_view, 6> writtenKeys{
    "tanrel_org", "tanrel_login", "role_arn", "web_identity_token_file", "role_session_name", "region"};

// The length of the line boundary that str.splitlines sees at the start of `s`, or 0.
size_t splitlinesBoundary(std::string_view s) {
  auto c = static_cast<unsigned char>(s[0]);
  if (c == '\r') return s.size() > 1 && s[1] == '\n' ? 2 : 1;
  if (c == '\n' || c == 0x0B || c == 0x0C || (c >= 0x1C && c <= 0x1E)) return 1;
  if (s.substr(0, 2) == "\xC2\x85") return 2;                                          // U+0085
  if (s.substr(0, 3) == "\xE2\x80\xA8" || s.substr(0, 3) == "\xE2\x80\xA9") return 3;  // U+2028, U+2029
  return 0;
}

// Whether botocore fails on `value`: one that begins on the next line it reads as nested keys and
// values, and each of its lines (as str.splitlines cuts them) that is not blank must hold "=".
bool nestedFails(std::string_view value) {
  if (value.empty() || value[0] != '\n') return false;
  size_t start = 0;
  for (size_t i = 0;;) {
    size_t boundary = i < value.size() ? splitlinesBoundary(value.substr(i)) : 0;
    if (i < value.size() && boundary == 0) {
      ++i;
      continue;
    }
    std::string_view line = strip(value.substr(start, i - start)).text;
    if (!line.empty() && line.find('=') == std::string_view::npos) return true;
    if (i == value.size()) return false;
    i += boundary;
    start = i;
  }
}

}  // namespace

std::optional<std::string> unreadableDefault(std::string_view content) {
  // Only a text that holds "[DEFAULT]" can have that section; most have none, and are not read.
  if (content.find("[DEFAULT]") == std::string_view::npos) return std::nullopt;
  lineReader reader;
  bool inDefault = false;
  std::string_view key;  // the option whose value the lines below go on, as written, when it counts
  std::string val;
  size_t blanks = 0;
  for (size_t at = 0; at < content.size();) {
    size_t end = lineEnd(content, at);
    strippedLine l = strip(content.substr(at, end - at));
    lineKind kind = reader.read(l);
    at = end;
    if (kind == lineKind::blank) ++blanks;
    if (kind == lineKind::continuation && !key.empty()) {
      val.append(blanks + 1, '\n').append(l.text);
      blanks = 0;
    }
    if (kind != lineKind::header && kind != lineKind::option) continue;
    if (!key.empty() && nestedFails(val)) return std::string(key);
    key = {};
    if (kind == lineKind::header) {
      inDefault = *headerName(l.text) == "DEFAULT";
    } else if (inDefault) {
      size_t delim = delimiterOf(l.text);
      std::string_view name = rstrip(l.text.substr(0, delim));
      // A key that the written sections set themselves is theirs, not the one of [DEFAULT].
      if (!name.empty() && keyOf(name, writtenKeys) == writtenKeys.size()) {
        key = name;
        val = strip(l.text.substr(delim + 1)).text;
        blanks = 0;
      }
    }
  }
  if (!key.empty() && nestedFails(val)) return std::string(key);
  return std::nullopt;
}

std::string loginOf(std::string_view block, std::string_view org) {
  std::string login = value(block, "tanrel_login");
  if (login.empty()) return "tanrel login " + std::string(org);
  return login;
}

mergeResult mergeConfig(std::string_view existing, std::string_view org, std::string_view login,
                        const std::vector<awsProfile>& profiles) {
  std::unordered_set<std::string_view> newNames;
  for (const auto& p : profiles) newNames.insert(p.name);

  // Each block is read once, for its name, its tanrel_org and tanrel_login and its token file;
  // what the merge needs of it is kept.
  const std::string defaultLogin = "tanrel login " + std::string(org);  // a section without tanrel_login
  struct blockFacts {
    std::string_view text;
    bool mine;  // a profile of `org` that this login replaces
  };
  std::vector<blockFacts> blocks;
  std::vector<std::pair<size_t, std::string>> tokens;    // block, token file: any section may name one
  std::vector<std::pair<size_t, std::string>> namedNew;  // block, the name of a new profile it has
  readBlocks(existing, [&](blockRead& b) {
    bool isNew = !b.name.empty() && newNames.count(b.name);
    bool mine =
        !b.name.empty() && b.vals[0] == org && ((b.vals[1].empty() ? defaultLogin : b.vals[1]) == login || isNew);
    if (!b.vals[2].empty()) tokens.emplace_back(blocks.size(), std::move(b.vals[2]));
    if (isNew) namedNew.emplace_back(blocks.size(), std::move(b.name));
    blocks.push_back({b.text, mine});
  });
  // Decided from the end: a header indented deeper than the option line above it would continue
  // that option's value, so the block above a kept block with an indented header stays too.
  std::vector<bool> dropped(blocks.size());
  bool nextKeptIndented = false;
  for (size_t i = blocks.size(); i-- > 0;) {
    dropped[i] = !nextKeptIndented && blocks[i].mine;
    if (!dropped[i]) nextKeptIndented = blocks[i].text[0] != '[';
  }
  std::vector<std::string> keptTokens, droppedTokens;
  for (auto& [i, t] : tokens) (dropped[i] ? droppedTokens : keptTokens).push_back(std::move(t));
  std::unordered_set<std::string> keptNew;  // kept profiles named like a new one
  for (auto& [i, name] : namedNew)
    if (!dropped[i]) keptNew.insert(std::move(name));
  // The kept blocks, joined into runs of adjacent ones, without the final line feeds of the last.
  mergeResult r;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (dropped[i]) continue;
    size_t at = static_cast<size_t>(blocks[i].text.data() - existing.data());
    if (!r.kept.empty() && r.kept.back().first + r.kept.back().second == at)
      r.kept.back().second += blocks[i].text.size();
    else
      r.kept.emplace_back(at, blocks[i].text.size());
  }
  while (!r.kept.empty()) {
    auto& [at, size] = r.kept.back();
    while (size > 0 && existing[at + size - 1] == '\n') --size;
    if (size > 0) break;
    r.kept.pop_back();
  }

  std::unordered_set<std::string_view> written;
  for (const auto& p : profiles) {
    if (keptNew.count(p.name) || !written.insert(p.name).second) {
      r.skipped.push_back(p.name);
      continue;
    }
    if (!r.kept.empty() || !r.added.empty()) r.added.append("\n\n");
    std::string s = p.section();
    s.pop_back();
    r.added.append(s);
    ++r.sections;
  }
  if (!r.kept.empty() || !r.added.empty()) r.added.push_back('\n');

  // The token files the dropped sections named and no section of the merged text names. The
  // kept blocks read the same in the merged text, and the written sections start at a header.
  if (!droppedTokens.empty()) {
    r.unnamedTokens.insert(droppedTokens.begin(), droppedTokens.end());
    for (const auto& t : keptTokens) r.unnamedTokens.erase(t);
    for (const auto& t : tokenFiles(r.added)) r.unnamedTokens.erase(t);
  }
  return r;
}

std::vector<std::string_view> mergeResult::pieces(std::string_view existing) const {
  std::vector<std::string_view> out;
  out.reserve(kept.size() + 1);
  for (auto [at, size] : kept) out.push_back(existing.substr(at, size));
  if (!added.empty()) out.push_back(added);
  return out;
}

std::string mergeResult::text(std::string_view existing) const {
  std::string out;
  for (auto piece : pieces(existing)) out.append(piece);
  return out;
}

std::set<std::string> tokenFiles(std::string_view content) {
  std::set<std::string> files;
  readBlocks(content, [&](blockRead& b) {
    if (!b.vals[2].empty()) files.insert(std::move(b.vals[2]));
  });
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

// The paths of `tokens` that a merge may delete.
std::set<std::string> deletable(std::set<std::string> tokens, std::string_view dir) {
  for (auto it = tokens.begin(); it != tokens.end();) {
    const std::string& path = *it;
    std::string base = platform::baseName(path);
    // Exactly <dir>/<name>.jwt: a path that only cleans to the directory ("sub/../x.jwt") could
    // leave it through a symbolic link.
    bool ok = tokenFileName(base) && platform::dirName(path) == dir && platform::joinPath({dir, base}) == path;
    it = ok ? std::next(it) : tokens.erase(it);
  }
  return tokens;
}

}  // namespace

std::set<std::string> removedTokens(std::string_view before, std::string_view after, std::string_view dir) {
  std::set<std::string> gone = tokenFiles(before);
  for (const auto& path : tokenFiles(after)) gone.erase(path);
  return deletable(std::move(gone), dir);
}

std::set<std::string> removedTokens(const mergeResult& merge, std::string_view dir) {
  return deletable(merge.unnamedTokens, dir);
}
