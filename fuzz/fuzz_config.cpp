// The AWS config merge on any text, checked by the merge's invariants (tests/merge_invariants.h):
// the blocks give back the text, every block the merge keeps is there byte for byte, a second merge
// changes nothing, every profile that the AWS CLI would list and that tanrel did not write keeps
// its keys and values, and the token files the merge finds unnamed are only those it may delete.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../tests/merge_invariants.h"
#include "awsconfig.h"

namespace {

// Short values: every input's merged text carries these sections, and the checker reads that text
// several times, so on small inputs their length is most of the work.
awsProfile profile(const std::string& name) {
  return {name, "acme", "arn:r", "/h/.aws/tanrel/acme/" + name + ".jwt", "a", "r", "tanrel login acme"};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<awsProfile> profiles{profile("acme-a"), profile("acme-b"), profile("default")};
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (brokenMergeInvariant(text, "acme", "tanrel login acme", profiles, "/h/.aws/tanrel/acme")) __builtin_trap();
  return 0;
}
