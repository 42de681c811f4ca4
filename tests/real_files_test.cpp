// The AWS config file as users keep it: behind a link, not a file at all, read-only, and in the
// home of another user when root runs tanrel for them.

#ifdef _WIN32

#include <gtest/gtest.h>

#include <filesystem>

#include "config_file.h"
#include "test_util.h"

namespace fs = std::filesystem;

// What the POSIX build checks here besides: configs behind links (the program does not follow
// them on Windows, and Wine makes none), devices, pipes and sockets in the config's place, owners,
// and root acting for another user. None of them has a Windows form that this build can make.
TEST(replaceConfig, linksSpecialFilesAndOwners) {
  GTEST_SKIP() << "links, special files, owners and root acting for a user are POSIX matters";
}

// A read-only config is left alone with an error, as the AWS CLI's configure set fails on it.
TEST(replaceConfig, refusesAReadOnlyConfigOfItsUser) {
  const std::vector<awsProfile> records{{"acme-a", "acme", "arn:aws:iam::123456789012:role/a", "C:\\t\\acme-a.jwt",
                                         "ann", "eu-west-1", "tanrel login acme"}};
  const std::string mine = "[profile mine]\nregion = us-east-1\n";
  tempDir dir;
  const std::string config = dir / "config";
  writeAllText(config, mine);
  fs::permissions(config, fs::perms::owner_write, fs::perm_options::remove);
  auto r = replaceConfig(config, "acme", "tanrel login acme", records);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.err().text, "cannot write " + config + ": permission denied");
  EXPECT_EQ(readAll(config), mine);
  fs::permissions(config, fs::perms::owner_write, fs::perm_options::add);
}

#else

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "config_file.h"
#include "test_util.h"
#include "token_service.h"

namespace fs = std::filesystem;

namespace {

const std::vector<awsProfile> records{
    {"acme-a", "acme", "arn:aws:iam::123456789012:role/a", "/t/acme-a.jwt", "ann", "eu-west-1", "tanrel login acme"}};
const std::string mine = "[profile mine]\nregion = us-east-1\n";

std::string merged(const std::string& before) {
  return mergeConfig(before, "acme", "tanrel login acme", records).text(before);
}

result<replacement> replace(const std::string& config) {
  return replaceConfig(config, "acme", "tanrel login acme", records);
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The user that the tests hand files to, and run as, when they run as root.
constexpr uid_t otherUser = 65534;
constexpr gid_t otherGroup = 65534;

// Runs `f` as `otherUser` in a child process when this process is root, else here; returns f's text.
std::string asOtherUser(const std::function<std::string()>& f) {
  if (geteuid() != 0) return f();
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string text = setgroups(0, nullptr) == 0 && setresgid(otherGroup, otherGroup, otherGroup) == 0 &&
                               setresuid(otherUser, otherUser, otherUser) == 0
                           ? f()
                           : "cannot become the other user";
    (void)!write(fds[1], text.data(), text.size());
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return text;
}

// Everything under `dir` (not `dir` itself) whose owner or group is not the given one.
std::vector<std::string> ownedByOthers(const fs::path& dir, uid_t uid, gid_t gid) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    if (lstat(e.path().c_str(), &st) != 0 || st.st_uid != uid || st.st_gid != gid)
      out.push_back(fs::relative(e.path(), dir).string() + " " + std::to_string(st.st_uid) + ":" +
                    std::to_string(st.st_gid));
  }
  return out;
}

// A Unix socket's file at `path`.
void makeSocket(const std::string& path) {
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof a.sun_path);
  std::copy(path.begin(), path.end(), a.sun_path);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  close(s);
}

void chownAll(const fs::path& dir, uid_t uid, gid_t gid) {
  ASSERT_EQ(lchown(dir.c_str(), uid, gid), 0);
  for (const auto& e : fs::recursive_directory_iterator(dir)) ASSERT_EQ(lchown(e.path().c_str(), uid, gid), 0);
}

}  // namespace

// A config behind a link (dotfiles): the file it points to is replaced and the link stays.
TEST(replaceConfig, replacesTheFileALinkPointsTo) {
  struct linkCase {
    const char* name;
    // Makes <root>/home/.aws/config a link, returns the file the merge must land in.
    std::function<fs::path(const fs::path&)> setUp;
  };
  const std::vector<linkCase> cases{
      {"absolute link",
       [](const fs::path& root) {
         fs::create_directories(root / "dotfiles/aws");
         fs::create_directories(root / "home/.aws");
         fs::create_symlink(root / "dotfiles/aws/config", root / "home/.aws/config");
         return root / "dotfiles/aws/config";
       }},
      {"relative link inside a linked folder",
       [](const fs::path& root) {
         fs::create_directories(root / "dotfiles/aws");
         fs::create_directories(root / "dotfiles/shared");
         fs::create_directories(root / "home");
         fs::create_directory_symlink(root / "dotfiles/aws", root / "home/.aws");
         // ".." is taken from the real folder, dotfiles/aws, not from home/.aws
         fs::create_symlink("../shared/config", root / "dotfiles/aws/config");
         return root / "dotfiles/shared/config";
       }},
      {"link to a link",
       [](const fs::path& root) {
         fs::create_directories(root / "dotfiles");
         fs::create_directories(root / "home/.aws");
         fs::create_symlink("real-config", root / "dotfiles/config");
         fs::create_symlink(root / "dotfiles/config", root / "home/.aws/config");
         return root / "dotfiles/real-config";
       }},
  };
  for (const auto& c : cases) {
    for (bool exists : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (exists ? ", file exists" : ", file missing"));
      tempDir root;
      fs::path real = c.setUp(root.path);
      const fs::path config = root.path / "home/.aws/config";
      const fs::path pointsTo = fs::read_symlink(config);
      if (exists) {
        writeAllText(real, mine);
        fs::permissions(real, fs::perms(0640));
      }
      auto r = replace(config);
      ASSERT_TRUE(r) << r.err().text;
      EXPECT_TRUE(fs::is_symlink(config));
      EXPECT_EQ(fs::read_symlink(config), pointsTo);
      EXPECT_EQ(readAll(real), merged(exists ? mine : ""));
      EXPECT_EQ(modeOf(real), exists ? 0640u : 0600u);
      // Nothing of the replacement (temporary file, lock) lands beside the link.
      if (fs::canonical(config.parent_path()) != real.parent_path()) {
        EXPECT_EQ(entries(config.parent_path()), std::vector<std::string>{"config"});
      }
    }
  }
}

// A device, a pipe or a socket in the config's place is refused before anything is written.
TEST(replaceConfig, refusesWhatIsNotARegularFile) {
  struct nodeCase {
    const char* kind;
    mode_t type;
  };
  for (const auto& c :
       {nodeCase{"a character device", S_IFCHR}, nodeCase{"a socket", S_IFSOCK}, nodeCase{"a named pipe", S_IFIFO}}) {
    SCOPED_TRACE(c.kind);
    tempDir dir;
    const std::string config = dir / "config";
    if (c.type == S_IFCHR) {
      if (geteuid() != 0) {
        std::cout << "[  SKIPPED ] a character device needs root to make\n";
        continue;
      }
      ASSERT_EQ(mknod(config.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);  // a null device, made here
    } else if (c.type == S_IFIFO) {
      ASSERT_EQ(mkfifo(config.c_str(), 0666), 0);
    } else {
      makeSocket(config);
    }
    auto r = replace(config);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.err().text, config + " is " + c.kind + ", not a regular file");
    struct stat st {};
    ASSERT_EQ(lstat(config.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    EXPECT_EQ(entries(dir.path), std::vector<std::string>{"config"});
  }
}

// A config that cannot be replaced is found before the sign-in, so the one-time code is not
// spent and nothing is written.
TEST(login, refusesAConfigThatCannotBeReplacedBeforeSigningIn) {
  tokenService svc;
  tempDir home;
  const std::string config = home / "config";
  makeSocket(config);
  auto r = runTanrel({"login", svc.http.base(), "--code", "acme"},
                     {"HOME=" + home.path.string(), "AWS_CONFIG_FILE=" + config});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tanrel: " + config + " is a socket, not a regular file\n");
  EXPECT_EQ(svc.answered, 0);
  EXPECT_EQ(entries(home.path), std::vector<std::string>{"config"});
}

// A config its user may not write is left alone with an error, as the AWS CLI's configure set
// fails on it. Root may write any file, and so does the AWS CLI run as root.
TEST(replaceConfig, refusesAReadOnlyConfigOfItsUser) {
  tempDir dir;
  const std::string config = dir / "aws/config";
  fs::create_directory(dir / "aws");
  writeAllText(config, mine);
  fs::permissions(config, fs::perms(0444));
  fs::permissions(dir.path, fs::perms(0755));  // the other user passes through the test's folder
  if (geteuid() == 0) chownAll(dir / "aws", otherUser, otherGroup);
  std::string outcome = asOtherUser([&] {
    auto r = replace(config);
    return r ? std::string("replaced") : r.err().text;
  });
  EXPECT_EQ(outcome, "cannot write " + config + ": permission denied");
  EXPECT_EQ(readAll(config), mine);
  EXPECT_EQ(entries(dir / "aws"), std::vector<std::string>{"config"});

  if (geteuid() == 0) {
    chownAll(dir / "aws", 0, 0);
    ASSERT_TRUE(replace(config));
    EXPECT_EQ(readAll(config), merged(mine));
    EXPECT_EQ(modeOf(config), 0444u);
  }
}

// A home with its .aws folder, in a test folder that the other user may pass through.
struct usersHome {
  tempDir root;
  fs::path home = root.path / "home";
  usersHome() {
    fs::permissions(root.path, fs::perms(0755));
    fs::create_directories(home / ".aws");
  }
};

// Root running tanrel with another user's home (sudo -E, a provisioning script) leaves every
// file and folder there to that user, as if they had run it.
TEST(rootRun, leavesTheHomeToItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run tanrel for another user";
  tokenService svc;
  usersHome user;
  const fs::path& home = user.home;
  fs::create_directories(home / ".claude");
  writeAllText(home / ".aws/config", mine);
  fs::permissions(home / ".aws/config", fs::perms(0640));
  chownAll(home, otherUser, otherGroup);
  const std::vector<std::string> env{"HOME=" + home.string(), "AWS_CONFIG_FILE", "XDG_CONFIG_HOME"};

  for (int run = 0; run < 2; ++run) {  // the second replaces what the first created
    auto login = runTanrel({"login", svc.http.base(), "--code", "acme"}, env);
    ASSERT_EQ(login.status, 0) << login.err;
  }
  auto skills = runTanrel({"skills", "install"}, env);
  ASSERT_EQ(skills.status, 0) << skills.err;

  ASSERT_TRUE(fs::exists(home / ".aws/tanrel/acme"));
  ASSERT_TRUE(fs::exists(home / ".claude/skills/tanrel/SKILL.md"));
  ASSERT_TRUE(fs::exists(home / ".config/tanrel/settings.json"));
  EXPECT_EQ(ownedByOthers(home, otherUser, otherGroup), std::vector<std::string>{});
  EXPECT_EQ(modeOf(home / ".aws/config"), 0640u);

  // The user's own tools read what was written.
  std::string check = asOtherUser([&] {
    return readAll(home / ".aws/config").find("[profile acme-p0]") != std::string::npos ? "readable" : "not found";
  });
  EXPECT_EQ(check, "readable");
}

// Root running for another user follows the user's config link only to a file of that user.
TEST(rootRun, followsALinkOnlyToTheUsersOwnFile) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run tanrel for another user";
  tokenService svc;
  usersHome user;
  const tempDir& root = user.root;
  const fs::path& home = user.home;
  const std::string system = root / "system-file";
  writeAllText(system, "root's\n");
  fs::create_symlink(system, home / ".aws/config");
  chownAll(home, otherUser, otherGroup);
  const std::vector<std::string> env{"HOME=" + home.string(), "AWS_CONFIG_FILE", "XDG_CONFIG_HOME"};

  auto login = runTanrel({"login", svc.http.base(), "--code", "acme"}, env);
  EXPECT_EQ(login.status, 1);
  EXPECT_EQ(login.err, "tanrel: " + (home / ".aws/config").string() + " points to " + system +
                           ", which does not belong to the owner of " + home.string() + "\n");
  EXPECT_EQ(readAll(system), "root's\n");
  EXPECT_TRUE(fs::is_symlink(home / ".aws/config"));

  // To a file of the user's own the link is followed.
  const std::string theirs = root / "theirs";
  writeAllText(theirs, mine);
  ASSERT_EQ(lchown(theirs.c_str(), otherUser, otherGroup), 0);
  fs::remove(home / ".aws/config");
  fs::create_symlink(theirs, home / ".aws/config");
  login = runTanrel({"login", svc.http.base(), "--code", "acme"}, env);
  EXPECT_EQ(login.status, 0) << login.err;
  EXPECT_EQ(readAll(theirs).rfind(mine, 0), 0u);
  EXPECT_NE(readAll(theirs).find("[profile acme-p0]"), std::string::npos);
  EXPECT_TRUE(fs::is_symlink(home / ".aws/config"));
}

#endif
