#include "write_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>

#include "platform.h"
#include "test_util.h"

namespace {

// Files left in `dir` other than `keep`.
std::vector<std::string> leftovers(const tempDir& dir, const std::string& keep) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    if (e.path().filename() != keep) out.push_back(e.path().filename().string());
  return out;
}

}  // namespace

TEST(writeFile, createsAndReplacesWithTheMode) {
  tempDir dir;
  const std::string path = dir / "config";
  ASSERT_TRUE(writeFile(path, "first", 0644));
  EXPECT_EQ(readAll(path), "first");
  EXPECT_EQ(modeOf(path), kept(0644u));
  ASSERT_TRUE(writeFile(path, "", 0600, durability::flush));
  EXPECT_EQ(readAll(path), "");
  EXPECT_EQ(modeOf(path), kept(0600u));
  EXPECT_TRUE(leftovers(dir, "config").empty());
}

// Pieces are written in order whatever their sizes: small ones gathered, large ones on their own,
// empty ones skipped.
TEST(writeFile, writesPiecesInOrder) {
  const std::string big(300 * 1024, 'b'), small = "s\n", many(1000, 'm');
  struct row {
    const char* name;
    std::vector<std::string_view> pieces;
  };
  std::vector<row> rows = {
      {"none", {}},
      {"empty ones", {"", ""}},
      {"small ones", {small, "", small}},
      {"a large one between small ones", {small, big, small}},
      {"small ones past the buffer", std::vector<std::string_view>(400, many)},
  };
  tempDir dir;
  const std::string path = dir / "config";
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::string want;
    for (auto p : r.pieces) want.append(p);
    ASSERT_TRUE(writeFile(path, r.pieces, 0600));
    EXPECT_EQ(readAll(path), want);
  }
}

TEST(writeFile, replacesALinkNotItsTarget) {
  tempDir dir;
  writeAllText(dir / "target", "theirs");
  if (!makeLink(dir / "target", dir / "link", false)) GTEST_SKIP() << "no symbolic links here";
  ASSERT_TRUE(writeFile(dir / "link", "ours", 0600));
  EXPECT_EQ(readAll(dir / "target"), "theirs");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "link"));
  EXPECT_EQ(readAll(dir / "link"), "ours");
}

TEST(writeFile, failsWithoutTouchingTheTarget) {
  tempDir dir;
  auto missing = writeFile(dir / "no/such/dir/file", "x", 0600);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.err().text.find(dir / "no/such/dir/.file."), std::string::npos) << missing.err().text;

  // A directory in the target's place: the rename fails and the temporary file goes.
  std::filesystem::create_directory(dir / "taken");
  writeAllText(dir / "taken/inside", "kept");
  auto r = writeFile(dir / "taken", "x", 0600);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.err().text.rfind("rename ", 0), 0u) << r.err().text;
  EXPECT_EQ(readAll(dir / "taken/inside"), "kept");
  EXPECT_TRUE(leftovers(dir, "taken").empty());

#ifndef _WIN32           // Windows has no permission bits for folders
  if (geteuid() != 0) {  // root writes into read-only folders
    std::filesystem::permissions(dir.path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_FALSE(writeFile(dir / "ro", "x", 0600));
  }
#endif
}

// writeFile tries another temporary name only when the name was taken; other failures end it.
TEST(createNew, tellsATakenNameFromOtherFailures) {
  tempDir dir;
  writeAllText(dir / "taken", "kept");
  struct row {
    std::string path;
    bool created;
    errorKind kind;
  };
  for (const auto& r : {row{dir / "new", true, errorKind::other}, row{dir / "taken", false, errorKind::fileExists},
                        row{dir / "no/such/file", false, errorKind::other}}) {
    SCOPED_TRACE(r.path);
    auto fd = platform::createNew(r.path);
    ASSERT_EQ(fd.ok(), r.created);
    if (fd)
      EXPECT_TRUE(platform::closeFile(*fd, r.path));
    else
      EXPECT_EQ(fd.err().kind, r.kind) << fd.err().text;
  }
  EXPECT_EQ(readAll(dir / "taken"), "kept");
  EXPECT_EQ(modeOf(dir / "new"), kept(0600u));
}

// Replacing a file keeps its owner and group, also when root replaces a file of another user.
TEST(writeFile, keepsTheOwnerAndGroup) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no owner and group IDs to keep";
#else
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  tempDir dir;
  const std::string path = dir / "config";
  writeAllText(path, "old");
  ASSERT_EQ(chown(path.c_str(), 12345, 23456), 0);
  ASSERT_TRUE(writeFile(path, "new", 0640));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 12345u);
  EXPECT_EQ(st.st_gid, 23456u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(readAll(path), "new");
#endif
}
