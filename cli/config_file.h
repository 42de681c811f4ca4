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

/// The file that replacing `config` writes: `config` itself, or the file its links point to. An
/// error, before anything is written, when that is no regular file (a device, a pipe) or one this
/// user may not write, as the AWS CLI's own writes fail on it.
[[nodiscard]] result<std::string> configTarget(const std::string& config);

/// Merges `records` into the config file at `config` (through configTarget) and replaces it,
/// under a lock beside it, keeping the file's permission bits (0600 for a new file). Creates its
/// directory (0700) when missing.
[[nodiscard]] result<replacement> replaceConfig(const std::string& config, const std::string& org,
                                                const std::string& login, const std::vector<awsProfile>& records);
