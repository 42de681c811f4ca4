// The AWS config merge on any text. Checked inside: the blocks give back the text, every block
// the merge keeps is there byte for byte, a second merge changes nothing, every profile that the
// AWS CLI would list and that tanrel did not write keeps its keys and values (by the model of
// botocore's reading in tests/botocore_model.cpp), the token files the merge finds unnamed are those
// that the text names and the merged text does not, and they are only <dir>/<name>.jwt files, with
// a name tanrel gives profiles, that no profile of the merged text names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../tests/botocore_model.h"
#include "awsconfig.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

awsProfile profile(const std::string& name) {
  return {name,
          "acme",
          "arn:aws:iam::123456789012:role/tanrel-a",
          "/h/.aws/tanrel/acme/" + name + ".jwt",
          "ann",
          "eu-west-1",
          "tanrel login acme"};
}

bool profileNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto blocks = splitSections(text);
  std::string joined;
  for (auto b : blocks) joined += b;
  check(joined == text);

  const std::vector<awsProfile> profiles{profile("acme-a"), profile("acme-b"), profile("default")};
  auto once = mergeConfig(text, "acme", "tanrel login acme", profiles);
  auto twice = mergeConfig(once.merged, "acme", "tanrel login acme", profiles);
  check(twice.merged == once.merged);

  size_t at = 0;
  for (auto b : blocks) {
    if (ownedBy(b, "acme")) continue;
    std::string_view body = b;
    while (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    size_t found = once.merged.find(body, at);
    check(found != std::string::npos);
    at = found + body.size();
  }

  const std::string dir = "/h/.aws/tanrel/acme";
  auto removed = removedTokens(once, dir);
  check(removed == removedTokens(text, once.merged, dir));
  auto before = botocoreProfiles(text);
  // The merged text is read when there is something to check it for (most inputs are texts that
  // botocore refuses).
  std::optional<modelProfiles> after;
  if (before || !removed.empty()) after = botocoreProfiles(once.merged);
  check(!changedForeignProfile(before, after, "acme"));
  check(!before || after);

  auto still = tokenFiles(once.merged);
  for (const auto& path : removed) {
    check(path.size() > dir.size() + 5 && path.compare(0, dir.size() + 1, dir + "/") == 0);
    check(path.compare(path.size() - 4, 4, ".jwt") == 0);
    std::string_view name(path.data() + dir.size() + 1, path.size() - dir.size() - 5);
    check(name[0] != '.' && name[0] != '_' && name[0] != '-');
    for (char c : name) check(profileNameChar(c));
    check(!still.count(path));
    if (after)
      for (const auto& [unused, p] : *after) {
        auto named = p.options.find("web_identity_token_file");
        check(named == p.options.end() || named->second != path);
      }
  }
  return 0;
}
