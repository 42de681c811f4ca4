#pragma once
// A small model of how the AWS CLI reads an AWS config file: Python's configparser (strict, "="
// and ":" delimiters, "#" and ";" comments, indented continuation lines, a [DEFAULT] section whose
// keys every section inherits) under botocore's configloader (profile names from [default] and
// [profile <name>] headers split like a shell line). It is written straight from that code, for
// clarity rather than speed, and shares nothing with the reader in cli/awsconfig.cpp that it
// checks. A test compares it with botocore itself.

#include <map>
#include <optional>
#include <string>
#include <string_view>

struct modelProfile {
  std::map<std::string, std::string> options;  // keys and values, those of [DEFAULT] included
  std::optional<std::string> org;              // the tanrel_org of the profile's own section
};

using modelProfiles = std::map<std::string, modelProfile>;

/// The profiles botocore lists for `text` (the raw values, before it splits nested ones), or
/// nothing when it refuses the whole file.
std::optional<modelProfiles> botocoreProfiles(std::string_view text);

/// A profile that `before` lists, whose own section does not carry tanrel_org = `org`, and that
/// `after` lacks or reads with other keys or values; nothing when there is none. A text that
/// botocore refuses lists no profile.
std::optional<std::string> changedForeignProfile(const std::optional<modelProfiles>& before,
                                                 const std::optional<modelProfiles>& after, std::string_view org);
