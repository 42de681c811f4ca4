// Entry: the command table, the first-run step, and the one place that prints an error and
// chooses the exit status.

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "first_run.h"
#include "online.h"
#include "platform.h"
#include "settings.h"
#include "skills.h"
#include "usage.h"
#include "version.h"

namespace {

// Exit status for a command that ran and failed; finish returns it for every error result.
constexpr int statusFailed = 1;
// Exit status when the command word is missing or unknown, after the usage text goes to stderr.
constexpr int statusMisuse = 2;

struct context {
  std::vector<std::string> args;  // the words after the command word
  result<std::string> home;
  result<std::string> settingsFile;
};

using handler = int (*)(context&);

// 0 on success; otherwise the error text goes to stderr with a tanrel: prefix and status 1.
int finish(const result<void>& r) {
  if (r) return 0;
  std::cerr << "tanrel: " << r.err().text << "\n" << std::flush;
  return statusFailed;
}

int showUsage(context&) {
  std::cout << usageText << std::flush;
  return 0;
}

int showVersion(context&) {
  std::cout << version << "\n" << std::flush;
  return 0;
}

int runLogin(context& c) { return finish(onlineLogin(c.args, std::cout, std::cerr)); }

// Skills needs both paths; the first lookup error, home before settings, becomes the command's
// failure.
int runSkills(context& c) {
  if (!c.home) return finish(c.home.err());
  if (!c.settingsFile) return finish(c.settingsFile.err());
  return finish(skillsCommand(c.args, *c.home, *c.settingsFile, std::cout));
}

struct command {
  std::string_view word;
  handler run;
  bool firstRun;  // whether the first-run step comes before it
};

// Matched by exact word; login and skills are the only entries with the first-run step.
constexpr command commands[] = {
    {"-h", showUsage, false},          {"help", showUsage, false},  {"--help", showUsage, false},
    {"login", runLogin, true},         {"skills", runSkills, true}, {"version", showVersion, false},
    {"--version", showVersion, false},
};

}  // namespace

int main(int argc, char** argv) {
  platform::ignoreBrokenPipe();
  platform::setUpStreams();
  std::vector<std::string> words = platform::arguments(argc, argv);
  if (words.size() < 2) {
    std::cerr << usageText << std::flush;
    return statusMisuse;
  }
  std::string_view word = words[1];
  // Lookup errors are kept, not reported here, so help and version still work without a home
  // folder.
  context c{std::vector<std::string>(words.begin() + 2, words.end()), platform::homeDir(), settingsPath()};
  if (c.home) platform::actForHomeOwner(*c.home);

  const command* found = nullptr;
  for (const auto& cmd : commands)
    if (cmd.word == word) found = &cmd;
  if (!found) {
    std::cerr << usageText << std::flush;
    return statusMisuse;
  }
  // Skipped when either path lookup failed; only login, and only when interactive() holds, may ask
  // questions.
  if (found->firstRun && c.home && c.settingsFile) {
    bool ask = word == "login" && interactive();
    firstRun(*c.home, *c.settingsFile, ask, std::cin, std::cerr);
  }
  return found->run(c);
}
