#pragma once
// Decoding of small JSON records by the rules the service's answers and the settings file share:
// exactly one value, an object or null; member names matched ignoring letter case; unknown
// members ignored at every level; a later duplicate wins; null leaves a field as it is; a value of
// the wrong type fails the whole decoding; bytes that are not UTF-8 become U+FFFD.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"

struct jsonObject;

/// A member that holds a list of objects.
struct jsonList {
  std::function<void()> clear;         // the member was null or a new array begins
  std::function<jsonObject()> append;  // a new element with every field empty
};

/// Where the members of one object go.
struct jsonObject {
  std::vector<std::pair<std::string_view, std::string*>> strings;
  std::vector<std::pair<std::string_view, jsonList>> lists;
};

/// Fills `root` from `text`; an error when the text breaks one of the rules above.
[[nodiscard]] result<void> decodeJSON(std::string_view text, const jsonObject& root);
