#pragma once
// The options of `tanrel login`.

#include <string>
#include <vector>

#include "error.h"

struct loginOptions {
  std::string target;         // org name or address, before any "/<account>"
  std::string code;           // one-time code pasted from the portal
  std::string account;        // account name or ID to keep
  std::string permissionSet;  // permission set to keep
  std::string profile;        // name of the single profile to write
  std::string prefix;         // prefix of the profile names instead of the org

  bool scoped() const { return !account.empty() || !permissionSet.empty(); }
};

/// Parses the words after "login". Checks the names the user gives, not the target.
[[nodiscard]] result<loginOptions> parseLoginArgs(const std::vector<std::string>& args);
