// The AWS config file under stress: logins killed while saving, and many logins at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "awsconfig.h"
#include "platform.h"
#include "test_util.h"
#include "token_service.h"

namespace fs = std::filesystem;

namespace {

const std::string foreign = "[default]\r\nregion = us-east-1\r\n\r\n[profile mine]\nrole_arn = x\n; keep me\n";

std::vector<awsProfile> recordsFor(const std::string& home, const std::string& org, int n) {
  std::vector<awsProfile> out;
  for (int i = 0; i < n; ++i) {
    std::string name = org + "-p" + std::to_string(i);
    out.push_back({name, org, "arn:aws:iam::123456789012:role/tanrel-p" + std::to_string(i),
                   platform::joinPath({home, ".aws", "tanrel", org, name + ".jwt"}), "ann@example.com", "eu-west-1",
                   "tanrel login " + org});
  }
  return out;
}

std::vector<std::string> tempFiles(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.rfind(".config.", 0) == 0 && name != ".config.tanrel-lock") out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Files anywhere under `dir` named like a temporary file of the replacement: ".<base>.<digits>".
std::set<std::string> partialFiles(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    auto dot = name.rfind('.');
    if (name[0] == '.' && dot > 1 && dot + 1 < name.size() &&
        name.find_first_not_of("0123456789", dot + 1) == std::string::npos)
      out.insert(e.path().string());
  }
  return out;
}

}  // namespace

// Kills, SIGINT and SIGTERM at random moments after the service has answered: the config is
// always the old text or the new one, never a mix. SIGINT and SIGTERM wait for a replacement
// under way to end (Windows has no signals to send: there only kills), so they leave no temporary file; those that a
// kill leaves are removed by the next run.
TEST(crashSafety, configIsOldOrNewAfterAKill) {
  tokenService svc;
  svc.profiles = 20;
  tempDir home;
  const std::string config = home / ".aws/config";
  fs::create_directories(home / ".aws");
  writeAllText(config, foreign);
  const std::vector<std::string> env{std::string(homeVariable) + "=" + home.path.string(), "AWS_CONFIG_FILE"};
  // How long a save takes in this build (sanitizers make it several times slower; under Wine
  // it varies from run to run): the kills are spread over the longest of three and beyond.
  long long saveSpan = 0;
  for (int probe = 0; probe < 3; ++probe) {
    int answered = svc.answered;
    int pid = startTanrel({"login", svc.http.base(), "--code", "org0"}, env);
    while (svc.answered == answered) std::this_thread::sleep_for(std::chrono::microseconds(100));
    auto start = std::chrono::steady_clock::now();
    waitProcess(pid);
    saveSpan = std::max<long long>(
        saveSpan,
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
  }
#ifdef _WIN32
  const auto killWindow = static_cast<unsigned long>(saveSpan * 2 + 1);
#else
  const auto killWindow = static_cast<unsigned long>(saveSpan * 5 / 4 + 1);
#endif
  std::mt19937 rng(42);
#ifdef _WIN32
  // Each process start takes Wine a good part of a second: fewer runs, all of them kills.
  const stopBy stops[] = {stopBy::kill};
  const int runs = 100;
#else
  const int runs = 300;
  const stopBy stops[] = {stopBy::kill, stopBy::interrupt, stopBy::terminate};
#endif
  int sawOld = 0, sawNew = 0;
  std::map<stopBy, int> endedBy;  // stop: runs it ended
  for (int run = 0; run < runs; ++run) {
    const stopBy how = stops[run % std::size(stops)];
    std::string org = "org" + std::to_string(run / 3 % 3);
    std::string before = readAll(config);
    std::string after =
        mergeConfig(before, org, "tanrel login " + org, recordsFor(home.path.string(), org, 20)).text(before);
    const auto partialBefore = partialFiles(home.path);
    int answered = svc.answered;
    int pid = startTanrel({"login", svc.http.base(), "--code", org}, env);
    ASSERT_GT(pid, 0);
    while (svc.answered == answered) std::this_thread::sleep_for(std::chrono::microseconds(100));
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % killWindow));
    if (stopProcess(pid, how)) ++endedBy[how];
    std::string now = readAll(config);
    ASSERT_TRUE(now == before || now == after) << "run " << run << ", stop " << static_cast<int>(how) << ":\n" << now;
    ASSERT_EQ(now.rfind(foreign.substr(0, foreign.size() - 1), 0), 0u);
    (now == before ? sawOld : sawNew)++;
    if (how != stopBy::kill) {
      for (const auto& f : partialFiles(home.path))
        ASSERT_TRUE(partialBefore.count(f)) << "run " << run << ", stop " << static_cast<int>(how) << " left " << f;
    }
  }
  // Both outcomes happened, and every kind of stop ended runs, so the kills did land inside the save.
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
  for (stopBy how : stops) EXPECT_GT(endedBy[how], 0) << "stop " << static_cast<int>(how);

  // A complete run afterwards removes what the kills left beside the config, and a file of that
  // naming that was there before (an older run's), but nothing else.
  writeAllText(home / ".aws/.config.4242", "[profile half");
  writeAllText(home / ".aws/.config.bak", "mine");
  writeAllText(home / ".aws/.config.12a", "mine");
  std::string before = readAll(config);
  auto done = runTanrel({"login", svc.http.base(), "--code", "org9"}, env);
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(readAll(config),
            mergeConfig(before, "org9", "tanrel login org9", recordsFor(home.path.string(), "org9", 20)).text(before));
  EXPECT_EQ(tempFiles(home / ".aws"), (std::vector<std::string>{".config.12a", ".config.bak"}));
}

// Twenty logins of different orgs into one config at the same time lose no profile.
TEST(concurrentLogins, loseNoProfile) {
  tokenService svc;
  svc.profiles = 5;
  tempDir home;
  const std::string config = home / ".aws/config";
  fs::create_directories(home / ".aws");
  writeAllText(config, foreign);
  const std::vector<std::string> env{std::string(homeVariable) + "=" + home.path.string(), "AWS_CONFIG_FILE"};
  std::vector<std::thread> logins;
  std::vector<int> status(20, -1);
  for (int i = 0; i < 20; ++i)
    logins.emplace_back([&, i] {
      status[i] = runTanrel({"login", svc.http.base(), "--code", "org" + std::to_string(i)}, env).status;
    });
  for (auto& t : logins) t.join();
  for (int s : status) EXPECT_EQ(s, 0);

  std::string text = readAll(config);
  EXPECT_EQ(text.rfind(foreign, 0), 0u);
  auto blocks = splitSections(text);
  EXPECT_EQ(blocks.size(), 2u + 20 * 5);
  for (int i = 0; i < 20; ++i)
    for (int p = 0; p < 5; ++p) {
      std::string name = "org" + std::to_string(i) + "-p" + std::to_string(p);
      EXPECT_EQ(std::count_if(blocks.begin(), blocks.end(), [&](auto b) { return sectionName(b) == name; }), 1) << name;
    }
  EXPECT_TRUE(tempFiles(home / ".aws").empty());
}

// A login that finds another one writing the config says so on standard error after a second,
// and goes on once the other has finished.
TEST(concurrentLogins, tellWhileTheyWait) {
  tokenService svc;
  svc.profiles = 1;
  tempDir home;
  const std::string config = home / ".aws/config";
  fs::create_directories(home / ".aws");
  tempDir io;
  const std::string err = io / "err";
  int pid = -1;
  {
    auto other = platform::tryLockFile(home / ".aws/.config.tanrel-lock");
    ASSERT_TRUE(other && other->held());
    auto env = homeEnv(home.path.string(), home / ".config");
    env.emplace_back("AWS_CONFIG_FILE");
    pid = startTanrel({"login", svc.http.base(), "--code", "acme"}, env, err);
    ASSERT_GT(pid, 0);
    // The other run lets go once this one has said that it waits (or after a minute, when it never does).
    for (int i = 0; i < 6000 && readAll(err).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const int status = waitProcess(pid);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readAll(err), "Waiting for another tanrel to finish writing " + config + "\n");
  EXPECT_NE(readAll(config).find("[profile acme-p0]"), std::string::npos);
  EXPECT_FALSE(fs::exists(home / ".aws/.config.tanrel-lock"));
}
