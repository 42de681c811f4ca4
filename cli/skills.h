#pragma once
// The skill file for AI coding agents: where it goes, writing and removing it, and the command.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

/// The bytes of cli/SKILL.md, compiled into the program.
extern const std::string_view skillText;

/// Marks a skill file as this program's own; files without it are never written or removed.
constexpr std::string_view markerSentence = "Installed by the tanrel command line.";

/// <home>/.agents/skills, then .claude/skills and .kiro/skills when those agent folders exist.
std::vector<std::string> skillDirs(const std::string& home);

/// Whether the file can be read and holds the marker sentence.
bool ours(const std::string& path);

/// Writes the skill where it is missing or an older own copy; returns the files written.
[[nodiscard]] result<std::vector<std::string>> installSkill(const std::string& home);

/// What removeSkill did: the own skill files removed, and the failures of those it could not
/// remove, in skill-directory order.
struct skillRemoval {
  std::vector<std::string> removed;
  std::vector<error> failed;
};

/// Removes the own skill files and their emptied folders; a failure does not stop the others.
skillRemoval removeSkill(const std::string& home);

/// `tanrel skills install|remove`: reports on `out` and records the choice in the settings file.
[[nodiscard]] result<void> skillsCommand(const std::vector<std::string>& args, const std::string& home,
                                         const std::string& settingsFile, std::ostream& out);
