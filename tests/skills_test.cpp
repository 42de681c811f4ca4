/*
 * Tests the skills command, which installs or removes tanrel's SKILL.md in the agent folders of a
 * temporary home and records the choice in settings.json as installed or declined. The skill goes
 * to .agents even when it is missing, and to .claude and .kiro when they are folders or links to
 * them. A SKILL.md counts as tanrel's only when it carries markerSentence; others are reported and
 * left alone. Also covers readSettings turning odd content into no answer and saveSettings writing
 * exact bytes and modes.
 */
#include "skills.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <sstream>

#include "settings.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

// run returns the printed output, or "error: " and the error text, so a test compares one string.
struct home {
  tempDir dir;
  std::string path = dir.path.string();
  std::string settingsFile = dir / ".config/tanrel/settings.json";
  std::string skill(const std::string& agent) const { return dir / (agent + "/skills/tanrel/SKILL.md"); }

  std::string run(const std::vector<std::string>& args) {
    std::ostringstream out;
    auto r = skillsCommand(args, path, settingsFile, out);
    return r ? out.str() : "error: " + r.err().text;
  }
};

// The exact bytes saveSettings writes, with a two-space indent and a final newline: 28 bytes for
// installed, 27 for declined.
const std::string installed = "{\n  \"skills\": \"installed\"\n}\n";
const std::string declined = "{\n  \"skills\": \"declined\"\n}\n";

}  // namespace

// The embedded text must open with a --- front-matter block that names tanrel and ends with
// markerSentence. It must use LF only, end in a newline and match cli/SKILL.md in the source tree.
TEST(skillText, carriesTheMarkerInItsFrontMatter) {
  std::string_view text = skillText;
  ASSERT_EQ(text.substr(0, 4), "---\n");
  auto end = text.find("\n---\n", 4);
  ASSERT_NE(end, std::string_view::npos);
  std::string_view front = text.substr(0, end);
  EXPECT_NE(front.find("name: tanrel\n"), std::string_view::npos);
  EXPECT_TRUE(front.ends_with(markerSentence));  // the description ends with it
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string_view::npos);
  EXPECT_EQ(text, readAll(TANREL_SOURCE_DIR "/cli/SKILL.md"));
}

TEST(skillsCommand, installsForEachAgentFound) {
  home h;
  fs::create_directory(h.dir / ".claude");
  // A plain file named .kiro is not taken for an agent folder. .agents gets the skill though it
  // did not exist.
  writeAllText(h.dir / ".kiro", "a file is not an agent folder");
  EXPECT_EQ(h.run({"install"}), "Installed " + h.skill(".agents") + "\nInstalled " + h.skill(".claude") + "\n");
  EXPECT_EQ(readAll(h.skill(".agents")), skillText);
  EXPECT_EQ(modeOf(h.skill(".claude")), kept(0644u));
  // Each folder the install made is 0755 and the skill 0644; the settings file is 0600 in a 0700
  // folder.
  for (auto folder : {".agents", ".agents/skills", ".agents/skills/tanrel", ".claude/skills/tanrel"})
    EXPECT_EQ(modeOf(h.dir / folder), kept(0755u)) << folder;
  EXPECT_EQ(readAll(h.settingsFile), installed);
  EXPECT_EQ(modeOf(h.settingsFile), kept(0600u));
  EXPECT_EQ(modeOf(h.dir / ".config/tanrel"), kept(0700u));

  // A second install writes nothing and reports the same.
  auto before = fs::last_write_time(h.skill(".agents"));
  // A second install returns an empty list, and the file's write time is unchanged, so an
  // identical copy is not rewritten.
  auto again = installSkill(h.path);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(fs::last_write_time(h.skill(".agents")), before);
}

TEST(skillsCommand, followsLinksAndLeavesForeignFiles) {
  home h;
  fs::create_directory(h.dir / "real-kiro");
  if (!makeLink(h.dir / "real-kiro", h.dir / ".kiro", true)) GTEST_SKIP() << "no symbolic links here";
  fs::create_directories(h.dir / ".claude/skills/tanrel");
  // An old copy carrying markerSentence is replaced as tanrel's, while this one, without it, is
  // reported and kept. The .kiro link leads the write into real-kiro.
  const std::string foreign = "---\nname: tanrel\n---\nsomeone else's\n";
  writeAllText(h.skill(".claude"), foreign);
  fs::create_directories(h.dir / ".agents/skills/tanrel");
  writeAllText(h.skill(".agents"), "old copy. " + std::string(markerSentence));

  EXPECT_EQ(h.run({"install"}), "Installed " + h.skill(".agents") + "\nNot installed: " + h.skill(".claude") +
                                    " exists and was not written by tanrel.\nInstalled " + h.skill(".kiro") + "\n");
  EXPECT_EQ(readAll(h.skill(".agents")), skillText);
  EXPECT_EQ(readAll(h.skill(".claude")), foreign);
  EXPECT_EQ(readAll(h.dir / "real-kiro/skills/tanrel/SKILL.md"), skillText);

  // Remove deletes only tanrel's SKILL.md: a user's notes.md keeps its folder, while real-kiro's
  // emptied skills/tanrel goes. Removing records declined.
  writeAllText(h.dir / ".agents/skills/tanrel/notes.md", "mine");
  EXPECT_EQ(h.run({"remove"}), "Removed " + h.skill(".agents") + "\nRemoved " + h.skill(".kiro") + "\n");
  EXPECT_FALSE(fs::exists(h.skill(".agents")));
  EXPECT_TRUE(fs::exists(h.dir / ".agents/skills/tanrel/notes.md"));
  EXPECT_FALSE(fs::exists(h.dir / "real-kiro/skills/tanrel"));
  EXPECT_EQ(readAll(h.skill(".claude")), foreign);
  EXPECT_EQ(readAll(h.settingsFile), declined);

  // With nothing left to remove the command says so, and declined stays.
  EXPECT_EQ(h.run({"remove"}), "The skill was not installed.\n");
  EXPECT_EQ(readAll(h.settingsFile), declined);
}

TEST(skillsCommand, refusesOtherWords) {
  home h;
  // The word must be install or remove alone and exactly. Empty, capitalised, extra or other words
  // get the same usage error and create nothing.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"Install"}, {"install", "now"}, {"uninstall"}}) {
    EXPECT_EQ(h.run(args), "error: use tanrel skills install or tanrel skills remove");
  }
  EXPECT_FALSE(fs::exists(h.dir / ".agents"));
  EXPECT_FALSE(fs::exists(h.settingsFile));
}

TEST(skillsCommand, reportsAFailingInstall) {
  home h;
  // A file in place of .agents makes the mkdir fail, and settings are not written.
  writeAllText(h.dir / ".agents", "in the way");
  auto out = h.run({"install"});
  EXPECT_EQ(out, "error: mkdir " + (h.dir / ".agents") + ": not a directory");
  EXPECT_FALSE(fs::exists(h.settingsFile));
}

namespace {

// A folder whose files cannot be removed, for as long as the object lives: root passes over
// permission bits, so as root the folder is made immutable instead. On Windows the file itself is
// made read-only, which keeps it from being deleted.
struct undeletable {
  std::string dir, file;
  bool ok = false;
  std::string reason = "permission denied";
  undeletable(std::string d, std::string f) : dir(std::move(d)), file(std::move(f)) {
#ifdef _WIN32
    std::error_code ec;
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove, ec);
    ok = !ec;
#else
    // Root's permission checks ignore mode bits, so the immutable flag is used instead, and the
    // removal error reads differently. If chattr fails, ok stays false and the test skips.
    if (geteuid() == 0) {
      ok = runShell("chattr +i '" + dir + "' 2>/dev/null").status == 0;
      reason = "operation not permitted";
    } else {
      ok = chmod(dir.c_str(), 0555) == 0;
    }
#endif
  }
  // Lifts the block so tempDir can delete the folder.
  ~undeletable() {
#ifdef _WIN32
    std::error_code ec;
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add, ec);
#else
    if (geteuid() == 0)
      (void)runShell("chattr -i '" + dir + "'");
    else
      chmod(dir.c_str(), 0755);
#endif
  }
};

}  // namespace

// With .agents stuck, remove still removes .claude's copy and records declined, then fails with
// the .agents error.
TEST(skillsCommand, reportsAFailedRemoval) {
  home h;
  fs::create_directory(h.dir / ".claude");
  ASSERT_TRUE(installSkill(h.path));
  undeletable stuck(h.dir / ".agents/skills/tanrel", h.skill(".agents"));
  if (!stuck.ok) GTEST_SKIP() << "cannot make a folder whose files cannot be removed here (chattr +i)";
  std::ostringstream out;
  auto r = skillsCommand({"remove"}, h.path, h.settingsFile, out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.err().text, "remove " + h.skill(".agents") + ": " + stuck.reason);
  EXPECT_EQ(out.str(), "Removed " + h.skill(".claude") + "\n");
  EXPECT_TRUE(fs::exists(h.skill(".agents")));
  EXPECT_FALSE(fs::exists(h.skill(".claude")));
  EXPECT_EQ(readAll(h.settingsFile), declined);
}

TEST(readSettings, countsAnythingOddAsNoAnswer) {
  tempDir dir;
  const std::string path = dir / "settings.json";
  struct row {
    std::string content, want;
  };
  // The skills key is matched in any case, while its value is kept as written. A non-string value,
  // trailing text, non-JSON, empty content, 100000-deep nesting or padding past 1 MiB all read as
  // no answer.
  const row rows[] = {
      {installed, "installed"},
      {R"({"SKILLS":"declined"})", "declined"},
      {R"({"skills":"Installed"})", "Installed"},  // read as it is; only firstRun judges it
      {R"({"skills":5})", ""},
      {R"({"skills":["installed"]})", ""},
      {R"({"skills":"installed"} trailing)", ""},
      {"not json", ""},
      {"", ""},
      {std::string(100000, '['), ""},
      {R"({"skills":"installed","pad":")" + std::string(1 << 20, 'x') + "\"}", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.content.substr(0, 40));
    writeAllText(path, r.content);
    EXPECT_EQ(readSettings(path).skills, r.want);
  }
  // A missing file, and a directory at the path, read as no answer too.
  fs::remove(path);
  EXPECT_EQ(readSettings(path).skills, "");
  fs::create_directory(path);
  EXPECT_EQ(readSettings(path).skills, "");
}

TEST(saveSettings, writesTheExactBytes) {
  tempDir dir;
  const std::string path = dir / "a/b/settings.json";
  // saveSettings makes the missing a/b folders 0700 and the file 0600. The shorter declined save
  // leaves exactly 27 bytes, so no tail of the longer content remains.
  ASSERT_TRUE(saveSettings(path, {"installed"}));
  EXPECT_EQ(readAll(path), installed);
  EXPECT_EQ(installed.size(), 28u);
  ASSERT_TRUE(saveSettings(path, {"declined"}));
  EXPECT_EQ(readAll(path).size(), 27u);
  EXPECT_EQ(modeOf(path), kept(0600u));
  EXPECT_EQ(modeOf(dir / "a"), kept(0700u));
}
