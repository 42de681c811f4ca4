#include "patterns.h"

namespace {

RE2::Options latin1() {
  // Bytes, not characters: the patterns are ASCII and must never match across invalid UTF-8.
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  o.set_log_errors(false);
  return o;
}

}  // namespace

const patternSet& patterns() {
  static const patternSet set{
      RE2(R"(^[a-z0-9]([a-z0-9-]{0,30}[a-z0-9])?$)", latin1()),
      RE2(R"(^[a-z0-9][a-z0-9-]{0,127}$)", latin1()),
      RE2(R"(^arn:aws:iam::\d{12}:role/tanrel-[a-z0-9-]{1,57}$)", latin1()),
      RE2(R"(^[a-z]{2}(-[a-z]+)+-\d$)", latin1()),
      RE2(R"(^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$)", latin1()),
  };
  return set;
}

bool matchesWhole(const RE2& re, std::string_view s) {
  return RE2::FullMatch(re2::StringPiece(s.data(), s.size()), re);
}
