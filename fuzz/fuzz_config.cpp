// The AWS config merge on any text. Checked inside: the blocks give back the text, every block
// the merge keeps is there byte for byte, a second merge changes nothing, and removedTokens
// offers only <dir>/<name>.jwt files that the merged text no longer names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "awsconfig.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

awsProfile profile(const std::string& name) {
  return {name, "acme", "arn:aws:iam::123456789012:role/tanrel-a", "/h/.aws/tanrel/acme/" + name + ".jwt", "ann",
          "eu-west-1", "tanrel login acme"};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string joined;
  for (auto b : splitSections(text)) joined += b;
  check(joined == text);

  const std::vector<awsProfile> profiles{profile("acme-a"), profile("acme-b"), profile("default")};
  auto once = mergeConfig(text, "acme", "tanrel login acme", profiles);
  auto twice = mergeConfig(once.merged, "acme", "tanrel login acme", profiles);
  check(twice.merged == once.merged);

  size_t at = 0;
  for (auto b : splitSections(text)) {
    if (ownedBy(b, "acme")) continue;
    std::string_view body = b;
    while (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    size_t found = once.merged.find(body, at);
    check(found != std::string::npos);
    at = found + body.size();
  }

  const std::string dir = "/h/.aws/tanrel/acme";
  auto still = tokenFiles(once.merged);
  for (const auto& path : removedTokens(text, once.merged, dir)) {
    check(path.size() > dir.size() + 5 && path.compare(0, dir.size() + 1, dir + "/") == 0);
    check(path.find('/', dir.size() + 1) == std::string::npos);
    check(path.compare(path.size() - 4, 4, ".jwt") == 0);
    check(!still.count(path));
  }
  return 0;
}
