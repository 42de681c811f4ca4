#pragma once
// Where a login reads and writes: found once, from the environment and the platform, before
// anything else happens, and passed down as plain values.

#include <optional>
#include <string>

#include "error.h"

struct loginPlaces {
  std::string home;    // the user's home directory: the token files lie under it
  std::string config;  // the AWS config file
};

/// The AWS config file: `awsConfigFile` (the value of AWS_CONFIG_FILE) when set and not empty,
/// with a leading "~/" (on Windows "~\\" too) standing for <home>/; else <home>/.aws/config.
std::string configPath(const std::string& home, const std::optional<std::string>& awsConfigFile);

/// The home directory and the AWS config file of this process's user and environment.
[[nodiscard]] result<loginPlaces> findPlaces();
