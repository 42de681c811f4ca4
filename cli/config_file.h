#pragma once
// The AWS config file's read, merge and replacement, serialised between tanrel runs.

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "awsconfig.h"
#include "error.h"

struct replacement {
  std::string before;  // the text the merge started from
  mergeResult merge;
};

/// How long replaceConfig waits for another run that holds the lock: after `notice` it says so
/// in one line on `tell` (when given), after `limit` it gives up.
struct lockWait {
  std::chrono::milliseconds notice{std::chrono::seconds(1)};
  std::chrono::milliseconds limit{std::chrono::seconds(60)};
  std::ostream* tell = nullptr;
};

/// Merges `records` into the config file at `config` and replaces it, under a lock beside it,
/// keeping the file's permission bits (0600 for a new file). Creates its directory (0700) when
/// missing. Nothing is written when the lock cannot be had.
[[nodiscard]] result<replacement> replaceConfig(const std::string& config, const std::string& org,
                                                const std::string& login, const std::vector<awsProfile>& records,
                                                const lockWait& wait = {});
