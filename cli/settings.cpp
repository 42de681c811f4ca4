#include "settings.h"

#include <nlohmann/json.hpp>

#include "json_decode.h"
#include "platform.h"
#include "skills.h"
#include "text.h"
#include "write_file.h"

namespace {

constexpr std::string_view question =
    "Install the tanrel skill for your AI coding agents (Claude Code, Codex, Cursor, Kiro)?\n"
    "When your AWS access expires, they will tell you to run tanrel login instead of aws sso login. [Y/n] ";

// A settings file is a few bytes; anything much larger is not ours and is not read whole.
constexpr size_t maxSettingsSize = 64 * 1024;

bool yes(std::string line) {
  std::string answer = lowerCase(trimSpace(line));
  return answer.empty() || answer == "y" || answer == "yes";
}

}  // namespace

result<std::string> settingsPath() {
  auto dir = platform::configDir();
  if (!dir) return dir.err();
  return platform::joinPath({*dir, "tanrel", "settings.json"});
}

settings readSettings(const std::string& path) {
  settings s;
  if (platform::isDirectory(path)) return s;
  auto data = platform::readFile(path);
  if (!data || !data->has_value() || (*data)->size() > maxSettingsSize) return s;
  settings decoded;
  if (decodeJSON(**data, jsonObject{{{"skills", &decoded.Skills}}, {}})) s = decoded;
  return s;
}

result<void> saveSettings(const std::string& path, const settings& s) {
  if (auto r = platform::makeDirs(platform::dirName(path), 0700); !r) return r;
  nlohmann::ordered_json j = {{"skills", s.Skills}};
  return writeFile(path, j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", 0600);
}

bool interactive() { return platform::stdinIsConsole(); }

void firstRun(const std::string& home, const std::string& path, bool ask, std::istream& in, std::ostream& out) {
  settings s = readSettings(path);
  if (s.Skills == "declined") return;
  if (s.Skills == "installed") {
    (void)installSkill(home);
    return;
  }
  if (!ask) return;

  out << question << std::flush;
  std::string line;
  std::getline(in, line);
  if (yes(line)) {
    auto written = installSkill(home);
    if (!written) {
      out << "Could not install the skill: " << written.err().text << "\n" << std::flush;
      return;
    }
    for (const auto& p : *written) out << "Installed " << p << "\n";
    out << "Remove it with: tanrel skills remove\n";
    s.Skills = "installed";
  } else {
    out << "Not installed. Install it later with: tanrel skills install\n";
    s.Skills = "declined";
  }
  out << "\n";
  if (auto r = saveSettings(path, s); !r) out << "Could not save the answer, tanrel will ask again: " << r.err().text << "\n";
  out << std::flush;
}
