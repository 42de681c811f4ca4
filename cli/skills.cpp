/*
 * Puts the compiled-in skill file into each agent skills folder under the home directory and
 * removes it again. Both directions walk skillDirs and touch only files that hold the marker
 * sentence. The command reports on each folder and then records the choice in the settings file.
 */
#include "skills.h"

#include "platform.h"
#include "settings.h"
#include "write_file.h"

namespace {

std::string skillFile(const std::string& dir) { return platform::joinPath({dir, "tanrel", "SKILL.md"}); }

}  // namespace

std::vector<std::string> skillDirs(const std::string& home) {
  std::vector<std::string> dirs{platform::joinPath({home, ".agents", "skills"})};
  // Only agents whose folder already exists get a skills entry; .agents/skills is always listed
  // first.
  for (const char* agent : {".claude", ".kiro"})
    if (platform::isDirectory(platform::joinPath({home, agent})))
      dirs.push_back(platform::joinPath({home, agent, "skills"}));
  return dirs;
}

bool ours(const std::string& path) {
  auto data = platform::readFile(path);
  return data && data->has_value() && (*data)->find(markerSentence) != std::string::npos;
}

result<std::vector<std::string>> installSkill(const std::string& home) {
  std::vector<std::string> written;
  for (const auto& dir : skillDirs(home)) {
    std::string file = skillFile(dir);
    auto data = platform::readFile(file);
    if (data && data->has_value()) {
      // An identical copy is skipped, and a file without the marker is never overwritten; a file
      // that cannot be read is treated as missing and written.
      if (**data == skillText) continue;
      if ((*data)->find(markerSentence) == std::string::npos) continue;
    }
    // The first failure stops the loop and is returned; files written earlier in the loop stay.
    if (auto r = platform::makeDirs(platform::dirName(file), 0755); !r) return r.err();
    if (auto r = writeFile(file, skillText, 0644); !r) return r.err();
    written.push_back(file);
  }
  return written;
}

skillRemoval removeSkill(const std::string& home) {
  skillRemoval r;
  for (const auto& dir : skillDirs(home)) {
    std::string file = skillFile(dir);
    if (!ours(file)) continue;
    if (auto gone = platform::deleteFile(file); !gone) {
      r.failed.push_back(gone.err());
      continue;
    }
    // The folder goes only when nothing else is left in it.
    platform::removeEmptyDir(platform::dirName(file));
    r.removed.push_back(file);
  }
  return r;
}

result<void> skillsCommand(const std::vector<std::string>& args, const std::string& home,
                           const std::string& settingsFile, std::ostream& out) {
  if (args.size() != 1 || (args[0] != "install" && args[0] != "remove"))
    return error{"use tanrel skills install or tanrel skills remove"};
  savedSettings s = readSettings(settingsFile);
  if (args[0] == "install") {
    if (auto written = installSkill(home); !written) return written.err();
    // The report re-reads each file instead of using the written list, so a copy skipped because
    // it was already current still shows as installed.
    for (const auto& dir : skillDirs(home)) {
      std::string file = skillFile(dir);
      if (ours(file))
        out << "Installed " << file << "\n";
      else
        out << "Not installed: " << file << " exists and was not written by tanrel.\n";
    }
    s.skills = "installed";
  } else {
    auto removal = removeSkill(home);
    if (removal.removed.empty() && removal.failed.empty()) out << "The skill was not installed.\n";
    for (const auto& file : removal.removed) out << "Removed " << file << "\n";
    // The choice is recorded even when a file stays, so that no later run writes the skill again.
    s.skills = "declined";
    // The report is flushed before the settings are written, so it is out before any error is
    // returned.
    out << std::flush;
    auto saved = saveSettings(settingsFile, s);
    // Removal failures outrank a failed settings save; their texts are joined with "; ".
    if (!removal.failed.empty()) {
      std::string text;
      for (const auto& e : removal.failed) text += (text.empty() ? "" : "; ") + e.text;
      return error{text};
    }
    return saved;
  }
  out << std::flush;
  return saveSettings(settingsFile, s);
}
