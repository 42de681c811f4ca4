#pragma once
// The AWS config file's read, merge and replacement, serialised between tanrel runs.

#include <chrono>
#include <functional>
#include <ostream>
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

/// What a caller does under the lock, around the replacement.
struct replaceSteps {
  /// Once the merge is known, just before the config is replaced. An error ends replaceConfig
  /// with the config as it was.
  std::function<result<void>(const mergeResult&)> prepare;
  /// Takes back what `prepare` did when the config is then not replaced with that merge: it
  /// failed (in `prepare` too), or another program changed the file and the merge starts over.
  std::function<void()> undo;
  /// After the replacement.
  std::function<result<void>(const replacement&)> finish;
};

/// How long replaceConfig waits for another run that holds the lock: after `notice` it says so
/// in one line on `tell` (when given), after `limit` it gives up.
struct lockWait {
  std::chrono::milliseconds notice{std::chrono::seconds(1)};
  std::chrono::milliseconds limit{std::chrono::seconds(60)};
  std::ostream* tell = nullptr;
};

/// Merges `records` into the config file at `given` (through configTarget) and replaces it,
/// under a lock beside it, keeping the file's permission bits (0600 for a new file). Creates its
/// directory (0700) when missing. Nothing is written when the lock cannot be had.
[[nodiscard]] result<replacement> replaceConfig(const std::string& given, const std::string& org,
                                                const std::string& login, const std::vector<awsProfile>& records,
                                                const replaceSteps& steps = {}, const lockWait& wait = {});
