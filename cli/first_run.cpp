/*
 * Decides from the saved settings whether to refresh the skill, skip, or ask about installing it.
 * A new answer is saved so later runs skip the question.
 */
#include "first_run.h"

#include "platform.h"
#include "settings.h"
#include "skills.h"
#include "text.h"

namespace {

constexpr std::string_view question =
    "Install the tanrel skill for your AI coding agents (Claude Code, Codex, Cursor, Kiro)?\n"
    "When your AWS access expires, they will tell you to run tanrel login instead of aws sso login. [Y/n] ";

// Empty input counts as yes, as the [Y/n] default says; case and surrounding spaces are ignored,
// so " YES " agrees.
bool yes(const std::string& line) {
  std::string answer = lowerCase(trimSpace(line));
  return answer.empty() || answer == "y" || answer == "yes";
}

}  // namespace

bool interactive() { return platform::stdinIsConsole(); }

void firstRun(const std::string& home, const std::string& path, bool ask, std::istream& in, std::ostream& out) {
  savedSettings s = readSettings(path);
  if (s.skills == "declined") return;
  // An installed skill is written again on each run; a failure is dropped because this step never
  // fails the command.
  if (s.skills == "installed") {
    (void)installSkill(home);
    return;
  }
  // Nothing is saved here, so a later run with ask set puts the question again.
  if (!ask) return;

  out << question << std::flush;
  std::string line;
  // At end of input getline leaves line empty, which yes() takes as agreement.
  std::getline(in, line);
  if (yes(line)) {
    auto written = installSkill(home);
    if (!written) {
      out << "Could not install the skill: " << written.err().text << "\n" << std::flush;
      // Nothing is saved after a failed install, so the question comes again next time.
      return;
    }
    for (const auto& p : *written) out << "Installed " << p << "\n";
    out << "Remove it with: tanrel skills remove\n";
    s.skills = "installed";
  } else {
    out << "Not installed. Install it later with: tanrel skills install\n";
    s.skills = "declined";
  }
  out << "\n";
  if (auto r = saveSettings(path, s); !r)
    out << "Could not save the answer, tanrel will ask again: " << r.err().text << "\n";
  out << std::flush;
}
