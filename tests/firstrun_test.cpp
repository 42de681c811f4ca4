// The first-run question, asked through a real pseudo-terminal so that the program sees a console.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <filesystem>

#include "skills.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

// The prompt ends in a space with no newline; the tests concatenate it with what follows, so it
// must match exactly.
const std::string question =
    "Install the tanrel skill for your AI coding agents (Claude Code, Codex, Cursor, Kiro)?\n"
    "When your AWS access expires, they will tell you to run tanrel login instead of aws sso login. [Y/n] ";

#ifdef _WIN32
#define SKIP_WITHOUT_TERMINAL() GTEST_SKIP() << "needs a pseudo-terminal, which Windows does not have"
runResult onTerminal(const std::vector<std::string>&, const std::string&, const std::string&) { return {}; }
#else
#define SKIP_WITHOUT_TERMINAL()

// Runs tanrel on a terminal, types `input` (with echo off) and returns all it printed, line ends
// as the program wrote them.
runResult onTerminal(const std::vector<std::string>& args, const std::string& homeDir, const std::string& input) {
  int master = -1;
  // The child gets the pseudo-terminal as its standard streams, and everything it prints is read
  // back through master.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    termios t{};
    tcgetattr(STDIN_FILENO, &t);
    // With echo off the typed keys do not show up in the captured output; ECHOCTL would otherwise
    // echo ^D as visible text.
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOCTL);
    // Clearing ONLCR stops the terminal turning "\n" into "\r\n", so the expected strings can use
    // plain "\n".
    t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
    setenv("HOME", homeDir.c_str(), 1);
    // Points settings.json at home/.config, where the tests look for it.
    setenv("XDG_CONFIG_HOME", (homeDir + "/.config").c_str(), 1);
    std::vector<std::string> argv{TANREL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    execv(cargv[0], cargv.data());
    // Reached only if execv fails; _exit skips the test process's exit handlers in the child.
    _exit(127);
  }
  runResult r;
  // Type only once the question is on the screen, as a person would; EOF (^D) is a key too.
  std::string out;
  char buf[4096];
  bool typed = input.empty();
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    // A read result of zero or less, which happens once the child side closes, ends the capture.
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    // Searching the whole capture so far finds the prompt even when it arrives split across reads.
    if (!typed && out.find("[Y/n] ") != std::string::npos) {
      for (char c : input) {
        (void)write(master, &c, 1);
        // The pause lets the program take one ^D before the next arrives, so "n\x04\x04" reaches
        // it as separate reads.
        if (c == '\x04') usleep(50000);  // each ^D ends one read
      }
      typed = true;
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal reports -1.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = out;
  return r;
}
#endif

// Every run passes --bogus, so the command fails with status 1 right after any first-run handling.
const std::string failed = "tanrel: unknown option --bogus\n";

}  // namespace

TEST(firstRun, asksOnceAtAConsole) {
  SKIP_WITHOUT_TERMINAL();
  struct row {
    std::string input;
    bool yes;
  };
  // Answers are trimmed and compared without case; an empty line or a bare EOF means yes, and
  // anything else, "yep" included, means no.
  const row rows[] = {{"\n", true},   {"y\n", true},     {"YES\n", true},  {"  YES  \n", true}, {"\x04", true},
                      {"n\n", false}, {"nope\n", false}, {"yep\n", false}, {"n\x04\x04", false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.input);
    tempDir home;
    auto got = onTerminal({"login", "--bogus"}, home.path.string(), r.input);
    EXPECT_EQ(got.status, 1);
    const std::string skill = home / ".agents/skills/tanrel/SKILL.md";
    if (r.yes) {
      EXPECT_EQ(got.out, question + "Installed " + skill + "\nRemove it with: tanrel skills remove\n\n" + failed);
      EXPECT_EQ(readAll(home / ".config/tanrel/settings.json"), "{\n  \"skills\": \"installed\"\n}\n");
      EXPECT_EQ(readAll(skill), skillText);
    } else {
      EXPECT_EQ(got.out, question + "Not installed. Install it later with: tanrel skills install\n\n" + failed);
      EXPECT_EQ(readAll(home / ".config/tanrel/settings.json"), "{\n  \"skills\": \"declined\"\n}\n");
      EXPECT_FALSE(fs::exists(skill));
    }
    // Once answered, never asked again.
    auto again = onTerminal({"login", "--bogus"}, home.path.string(), "");
    EXPECT_EQ(again.out, failed);
  }
}

TEST(firstRun, staysQuietWithoutAConsole) {
  tempDir home;
  writeAllText(home / "answer", "y\n");
  const auto env = homeEnv(home.path.string(), home / ".config");
  // An empty stdin and a file as stdin are both not a terminal.
  for (const std::string& input : {std::string(), home / "answer"}) {
    auto got = runTanrel({"login", "--bogus"}, env, input);
    EXPECT_EQ(got.err, failed);
    EXPECT_EQ(got.out, "");
  }
  auto piped = runTanrelPiped({"login", "--bogus"}, env, "y\n");
  EXPECT_EQ(piped.err, failed);
  EXPECT_EQ(piped.out, "");
  // Without a console no answer is saved and nothing is installed.
  EXPECT_FALSE(fs::exists(home / ".config"));
  EXPECT_FALSE(fs::exists(home / ".agents"));
}

TEST(firstRun, neverAsksBeforeSkills) {
  SKIP_WITHOUT_TERMINAL();
  tempDir home;
  auto skills = onTerminal({"skills", "remove"}, home.path.string(), "");
  EXPECT_EQ(skills.out, "The skill was not installed.\n");
}

TEST(firstRun, refreshesAnInstalledSkillSilently) {
  tempDir home;
  const auto env = homeEnv(home.path.string(), home / ".config");
  ASSERT_EQ(runTanrel({"skills", "install"}, env).status, 0);
  const std::string skill = home / ".agents/skills/tanrel/SKILL.md";
  // Removing the file makes the refresh write it again; the new .claude directory gets a second
  // copy.
  fs::remove(skill);
  fs::create_directory(home / ".claude");
  auto got = runTanrel({"login", "--bogus"}, env);
  EXPECT_EQ(got.err, failed);
  EXPECT_EQ(readAll(skill), skillText);
  EXPECT_EQ(readAll(home / ".claude/skills/tanrel/SKILL.md"), skillText);

  // remove runs the refresh first, then removes what it wrote
  auto removed = runTanrel({"skills", "remove"}, env);
  EXPECT_EQ(removed.out, "Removed " + skill + "\nRemoved " + (home / ".claude/skills/tanrel/SKILL.md") + "\n");
}

TEST(firstRun, reportsAFailingInstallAndAsksAgainLater) {
  SKIP_WITHOUT_TERMINAL();
  tempDir home;
  // A plain file named .agents makes creating the skill directory fail.
  writeAllText(home / ".agents", "in the way");
  auto got = onTerminal({"login", "--bogus"}, home.path.string(), "y\n");
  EXPECT_EQ(got.out,
            question + "Could not install the skill: mkdir " + (home / ".agents") + ": not a directory\n" + failed);
  // A failed install saves no answer, so the next run asks again.
  EXPECT_FALSE(fs::exists(home / ".config/tanrel/settings.json"));

  // An answer that cannot be saved is reported after the blank line; the command goes on.
  fs::remove(home / ".agents");
  // A plain file at .config makes saving settings.json fail.
  writeAllText(home / ".config", "in the way");
  got = onTerminal({"login", "--bogus"}, home.path.string(), "n\n");
  EXPECT_EQ(got.out, question +
                         "Not installed. Install it later with: tanrel skills install\n\n"
                         "Could not save the answer, tanrel will ask again: mkdir " +
                         (home / ".config") + ": not a directory\n" + failed);
}
