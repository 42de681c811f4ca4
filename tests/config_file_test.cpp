#include "config_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform.h"
#include "test_util.h"

namespace {

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

const awsProfile record{
    "acme-a", "acme", "arn:aws:iam::123456789012:role/a", "/t/acme-a.jwt", "ann", "eu-west-1", "tanrel login acme"};

}  // namespace

TEST(replaceConfig, leavesNoLockFileBehind) {
  tempDir home;
  const std::string config = home / ".aws/config";
  auto r = replaceConfig(config, "acme", "tanrel login acme", {record});
  ASSERT_TRUE(r) << r.err().text;
  EXPECT_EQ(readAll(config), record.section());
  EXPECT_EQ(namesIn(home / ".aws"), std::vector<std::string>{"config"});
}

// A [DEFAULT] value that the AWS CLI cannot read in a profile: with the new profiles it would read
// none of the file, so nothing is written.
TEST(replaceConfig, refusesAConfigWhoseDefaultsNoProfileCanRead) {
  tempDir home;
  const std::string config = home / ".aws/config";
  const std::string text = "[DEFAULT]\nca_bundle =\n  /etc/ssl/a.pem\n";
  std::filesystem::create_directories(home / ".aws");
  writeAllText(config, text);
  auto r = replaceConfig(config, "acme", "tanrel login acme", {record});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.err().text, "the AWS CLI cannot read profiles from " + config +
                              " while its [DEFAULT] section sets ca_bundle to lines without \"=\"");
  EXPECT_EQ(readAll(config), text);
}

// Another run holding the lock: one line after the notice time, an error after the limit, and
// nothing written; once it lets go, the lock file is gone and the next run goes through.
TEST(replaceConfig, waitsForAnotherRunAndGivesUp) {
  tempDir home;
  const std::string config = home / ".aws/config";
  std::filesystem::create_directories(home / ".aws");
  std::ostringstream tell;
  int prepared = 0;
  replaceSteps steps;
  steps.prepare = [&](const mergeResult&) -> result<void> {
    ++prepared;
    return {};
  };
  {
    auto other = platform::tryLockFile(home / ".aws/.config.tanrel-lock");
    ASSERT_TRUE(other && other->held());
    auto r = replaceConfig(config, "acme", "tanrel login acme", {record}, steps,
                           lockWait{std::chrono::milliseconds(20), std::chrono::milliseconds(300), &tell});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.err().text, "gave up after 300 milliseconds waiting for another tanrel writing " + config);
    EXPECT_EQ(tell.str(), "Waiting for another tanrel to finish writing " + config + "\n");
    EXPECT_EQ(prepared, 0);
    EXPECT_EQ(namesIn(home / ".aws"), std::vector<std::string>{".config.tanrel-lock"});
  }
  EXPECT_TRUE(namesIn(home / ".aws").empty());
  tell.str("");
  auto r = replaceConfig(config, "acme", "tanrel login acme", {record}, steps, lockWait{{}, {}, &tell});
  ASSERT_TRUE(r) << r.err().text;
  EXPECT_EQ(tell.str(), "");
  EXPECT_EQ(prepared, 1);
}

// A program that writes the config without the lock while the caller prepares: what was
// prepared for the first merge is taken back, and the merge starts over from the new text.
TEST(replaceConfig, preparesAgainWhenTheFileChangedMeanwhile) {
  tempDir home;
  const std::string config = home / ".aws/config";
  std::vector<std::string> calls;
  replaceSteps steps;
  steps.prepare = [&](const mergeResult& m) -> result<void> {
    calls.push_back("prepare " + std::to_string(m.skipped.size()));
    if (calls.size() == 1) writeAllText(config, "[profile acme-a]\nregion = us-east-1\n");
    return {};
  };
  steps.undo = [&] { calls.push_back("undo"); };
  steps.finish = [&](const replacement& r) -> result<void> {
    calls.push_back("finish " + r.before);
    return {};
  };
  auto r = replaceConfig(config, "acme", "tanrel login acme", {record}, steps);
  ASSERT_TRUE(r) << r.err().text;
  EXPECT_EQ(r->merge.skipped, std::vector<std::string>{"acme-a"});
  EXPECT_EQ(calls, (std::vector<std::string>{"prepare 0", "undo", "prepare 1",
                                             "finish [profile acme-a]\nregion = us-east-1\n"}));
  EXPECT_EQ(readAll(config), "[profile acme-a]\nregion = us-east-1\n");
}

// Holders remove the lock file before they let go of it, so a waiter may end up holding a file
// that no longer has the name; the lock still lets only one holder in at a time.
TEST(tryLockFile, excludesWhileHoldersRemoveTheFile) {
  tempDir dir;
  const std::string path = dir / "lock";
  std::atomic<int> inside{0}, entered{0};
  std::atomic<bool> failed{false}, overlapped{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000 && !failed; ++i) {
        auto lock = platform::tryLockFile(path);
        if (!lock) failed = true;
        if (!lock || !lock->held()) continue;
        if (++inside > 1) overlapped = true;
        std::this_thread::yield();
        --inside;
        ++entered;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(failed);
  EXPECT_GT(entered, 0);
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(std::filesystem::exists(path));
}
