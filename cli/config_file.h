#pragma once
// The AWS config file's read, merge and replacement, serialised between tanrel runs.

#include <string>
#include <vector>

#include "awsconfig.h"
#include "error.h"

struct replacement {
  std::string before;  // the text the merge started from
  mergeResult merge;
};

/// Merges `records` into the config file at `config` and replaces it, under a lock beside it,
/// keeping the file's permission bits (0600 for a new file). Creates its directory (0700) when
/// missing.
[[nodiscard]] result<replacement> replaceConfig(const std::string& config, const std::string& org,
                                                const std::string& login, const std::vector<awsProfile>& records);
