#include "merge_invariants.h"

#include "botocore_model.h"
#include "platform.h"

namespace {

bool profileNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

}  // namespace

std::optional<std::string> brokenMergeInvariant(std::string_view text, std::string_view org, std::string_view login,
                                                const std::vector<awsProfile>& profiles, const std::string& tokenDir) {
  const auto blocks = splitSections(text);
  size_t next = 0;  // where the next block must begin
  for (auto b : blocks) {
    if (b.empty() || b.data() != text.data() + next) return "the blocks do not give back the text";
    next += b.size();
  }
  if (next != text.size()) return "the blocks do not give back the text";

  const auto once = mergeConfig(text, org, login, profiles);
  const std::string merged = once.text(text);
  if (mergeConfig(merged, org, login, profiles).text(merged) != merged) return "a second merge changes the text";

  size_t at = 0;
  for (auto b : blocks) {
    if (ownedBy(b, org)) continue;
    std::string_view body = b;
    // the kept text's final line feeds may be replaced
    while (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    size_t found = merged.find(body, at);
    if (found == std::string::npos) return "a block is lost or out of order: " + std::string(b);
    at = found + body.size();
  }

  // Those of the text's token files that the merged text does not name (the merge may delete no
  // other).
  const auto removed = removedTokens(once, tokenDir);
  if (removed != removedTokens(text, merged, tokenDir)) return "the merge's unnamed token files differ from the texts'";

  const auto before = botocoreProfiles(text);
  // The merged text is read when there is something to check it for (most fuzzed inputs are texts
  // that botocore refuses).
  std::optional<modelProfiles> after;
  if (before || !removed.empty()) after = botocoreProfiles(merged);
  if (auto changed = changedForeignProfile(before, after, org)) return "a foreign profile changed: " + *changed;
  // The login writes no new section into a text whose [DEFAULT] section no section can be read
  // with.
  const bool refused = once.sections > 0 && unreadableDefault(text).has_value();
  if (before && !after && !refused) return "botocore refuses the merged text";
  if (before && after && refused) return "the login refuses a text whose merged text botocore reads";

  for (const auto& path : removed) {
    if (path.size() <= tokenDir.size() + 5 ||
        path.compare(0, tokenDir.size() + 1, tokenDir + platform::separator()) != 0 ||
        path.compare(path.size() - 4, 4, ".jwt") != 0)
      return "an unnamed token file outside " + tokenDir + ": " + path;
    std::string_view name(path.data() + tokenDir.size() + 1, path.size() - tokenDir.size() - 5);
    bool named = name[0] != '.' && name[0] != '_' && name[0] != '-';
    for (char c : name) named = named && profileNameChar(c);
    if (!named) return "an unnamed token file not named like a profile: " + path;
    if (after)
      for (const auto& [profile, p] : *after) {
        auto file = p.options.find("web_identity_token_file");
        if (file != p.options.end() && file->second == path) return profile + " still names " + path;
      }
  }
  return std::nullopt;
}
