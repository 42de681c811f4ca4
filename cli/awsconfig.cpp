#include "awsconfig.h"

#include <unordered_set>

#include "patterns.h"
#include "platform.h"
#include "text.h"

namespace {

std::string_view withoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

bool isSpaceClass(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Whether `line` (without its line ending) is a header line. Only the pattern decides; it runs
// without a capture group so that RE2 can answer from its DFA.
bool headerLine(std::string_view line) {
  return line.find('[') != std::string_view::npos &&
         RE2::FullMatch(re2::StringPiece(line.data(), line.size()), patterns().sectionHeader);
}

// The capture group of sectionHeader for a line that matched it, taken by hand because a capture
// makes RE2 leave its DFA and header lines are most of the work of reading a config. It follows
// the pattern's backtracking: the white space runs are greedy but leave the group at least one
// character, "profile" is a prefix only when white space and one more character follow, and the
// group is as short as the trailing white space allows.
std::string_view headerGroup(std::string_view line) {
  size_t open = line.find('[');
  std::string_view inner = line.substr(open + 1, line.rfind(']') - open - 1);
  size_t i = 0;
  while (i + 1 < inner.size() && isSpaceClass(inner[i])) ++i;
  inner.remove_prefix(i);
  if (inner.size() > 8 && inner.substr(0, 7) == "profile" && isSpaceClass(inner[7])) {
    size_t j = 8;
    while (j + 1 < inner.size() && isSpaceClass(inner[j])) ++j;
    inner.remove_prefix(j);
  }
  while (inner.size() > 1 && isSpaceClass(inner.back())) inner.remove_suffix(1);
  return inner;
}

bool isHeader(std::string_view line) { return headerLine(withoutLineEnd(line)); }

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
  size_t blockStart = 0;
  for (size_t at = 0; at < content.size();) {
    size_t lf = content.find('\n', at);
    size_t end = lf == std::string_view::npos ? content.size() : lf + 1;
    if (at > blockStart && isHeader(content.substr(at, end - at))) {
      blocks.push_back(content.substr(blockStart, at - blockStart));
      blockStart = at;
    }
    at = end;
  }
  if (blockStart < content.size()) blocks.push_back(content.substr(blockStart));
  return blocks;
}

std::string_view sectionName(std::string_view block) {
  std::string_view first = block.substr(0, block.find('\n'));
  while (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  if (!headerLine(first)) return {};
  return headerGroup(first);
}

std::string_view value(std::string_view block, std::string_view key) {
  while (!block.empty()) {
    size_t lf = block.find('\n');
    std::string_view line = block.substr(0, lf);
    block = lf == std::string_view::npos ? std::string_view() : block.substr(lf + 1);
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (trimSpace(line.substr(0, eq)) == key) return trimSpace(line.substr(eq + 1));
  }
  return {};
}

bool ownedBy(std::string_view block, std::string_view org) { return value(block, "tanrel_org") == org; }

std::string loginOf(std::string_view block, std::string_view org) {
  std::string_view login = value(block, "tanrel_login");
  if (login.empty()) return "tanrel login " + std::string(org);
  return std::string(login);
}

mergeResult mergeConfig(std::string_view existing, std::string_view org, std::string_view login,
                        const std::vector<awsProfile>& profiles) {
  std::unordered_set<std::string_view> newNames;
  for (const auto& p : profiles) newNames.insert(p.Name);

  mergeResult r;
  r.merged.reserve(existing.size() + profiles.size() * 256);
  std::unordered_set<std::string_view> kept;
  for (std::string_view block : splitSections(existing)) {
    std::string_view name = sectionName(block);
    bool dropped = ownedBy(block, org) && (loginOf(block, org) == login || newNames.count(name));
    if (dropped) continue;
    r.merged.append(block);
    if (!name.empty()) kept.insert(name);
  }
  while (!r.merged.empty() && r.merged.back() == '\n') r.merged.pop_back();

  for (const auto& p : profiles) {
    if (kept.count(p.Name)) {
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
    std::string_view file = value(block, "web_identity_token_file");
    if (!file.empty()) files.emplace(file);
  }
  return files;
}

std::set<std::string> removedTokens(std::string_view before, std::string_view after, std::string_view dir) {
  std::set<std::string> still = tokenFiles(after);
  std::set<std::string> removed;
  for (const std::string& path : tokenFiles(before)) {
    if (still.count(path)) continue;
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".jwt") != 0) continue;
    // Exactly <dir>/<name>.jwt: a path that only cleans to the directory ("sub/../x.jwt") could
    // leave it through a symbolic link.
    if (platform::dirName(path) != dir || platform::joinPath({dir, platform::baseName(path)}) != path) continue;
    removed.insert(path);
  }
  return removed;
}
