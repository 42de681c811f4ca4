#pragma once
// The settings file that keeps the answer to the first-run question.

#include <string>

#include "error.h"

/// What the settings file keeps.
struct savedSettings {
  std::string skills;  // "skills": "installed", "declined", or no answer yet
};

/// <configuration directory>/tanrel/settings.json.
[[nodiscard]] result<std::string> settingsPath();

/// The record in `path`; a missing or unreadable file, or one that is not such a record, gives
/// an empty record.
savedSettings readSettings(const std::string& path);

/// Writes the record as two-blank indented JSON and a line feed, mode 0600, folder 0700.
[[nodiscard]] result<void> saveSettings(const std::string& path, const savedSettings& s);
