// Replacing a file: the order in which it reaches the disk, a file system that keeps no modes
// (played through the seam), and chains of links followed to a file that is not there yet.
#include "core/platform/replace_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/platform/replace_file_seam.h"
#include "tests/support/temp_dir.h"

namespace tarivo::platform {
namespace {

using ::tarivo::testing::TempDir;

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Replaces the file at `path` with one holding `text`.
void replace(const std::filesystem::path& path, const std::string& text) {
  FileReplacement file(path);
  std::ofstream(file.temporary(), std::ios::binary) << text;
  file.commit();
}

// The error code that replacing the file at `path` throws, or none.
std::error_code replace_error(const std::filesystem::path& path) {
  try {
    replace(path, "new");
  } catch (const std::system_error& error) {
    return error.code();
  }
  return {};
}

TEST(FileReplacement, FlushesTheFileBeforeTheRenameAndTheFolderAfterIt) {
  TempDir temp;
  const std::filesystem::path target = temp / "out.xlsx";
  std::ofstream(target) << "old";
  // Each flush as what it flushed and what the target held at that moment.
  std::vector<std::string> flushes;
  {
    ScopedFileCalls spy({.flush = [&](int fd) {
      struct stat status {};
      if (::fstat(fd, &status) != 0) return errno;
      flushes.push_back(
          (S_ISDIR(status.st_mode) ? "folder, target holds " : "file, target holds ") +
          contents(target));
      return 0;
    }});
    replace(target, "new");
  }
  EXPECT_EQ(flushes,
            (std::vector<std::string>{"file, target holds old", "folder, target holds new"}));
  EXPECT_EQ(contents(target), "new");
}

TEST(FileReplacement, AFailedFlushOfTheFileKeepsTheTarget) {
  TempDir temp;
  std::ofstream(temp / "out.xlsx") << "old";
  {
    ScopedFileCalls failing({.flush = [](int) { return EIO; }});
    EXPECT_EQ(replace_error(temp / "out.xlsx"), std::make_error_code(std::errc::io_error));
  }
  EXPECT_EQ(contents(temp / "out.xlsx"), "old");
  EXPECT_EQ(temp.names(), std::vector<std::string>{"out.xlsx"}) << "no temporary file left";
}

TEST(FileReplacement, AFileSystemThatRefusesModesStillTakesTheFile) {
  const struct Case {
    const char* name;
    int refusal;  // what setting the mode gives
    std::error_code expected;
  } cases[] = {
      {"FAT refuses a change of permission bits", EPERM, {}},
      {"a file system with no modes at all", ENOTSUP, {}},
      {"a FUSE file system without the call, as fusefat", ENOSYS, {}},
      {"a failing disk still fails", EIO, std::make_error_code(std::errc::io_error)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    std::ofstream(temp / "out.xlsx") << "old";
    {
      ScopedFileCalls stick({.set_mode = [&](int, unsigned) { return c.refusal; }});
      EXPECT_EQ(replace_error(temp / "out.xlsx"), c.expected);
    }
    EXPECT_EQ(contents(temp / "out.xlsx"), c.expected ? "old" : "new");
    EXPECT_EQ(temp.names(), std::vector<std::string>{"out.xlsx"});
  }
}

TEST(FileReplacement, FollowsAChainOfLinksAndKeepsIt) {
  const struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link, then where it leads
    std::string written;                                     // the file that is written
  } cases[] = {
      {"to a file not yet made", {{"l.xlsx", "real/new.xlsx"}}, "real/new.xlsx"},
      {"through two links", {{"l.xlsx", "m.xlsx"}, {"m.xlsx", "real/new.xlsx"}}, "real/new.xlsx"},
      {"a relative target from the link's own folder",
       {{"l.xlsx", "real/m.xlsx"}, {"real/m.xlsx", "../real/deep/new.xlsx"}},
       "real/deep/new.xlsx"},
      {"an absolute target", {{"l.xlsx", "@/real/new.xlsx"}}, "real/new.xlsx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    std::filesystem::create_directories(temp / "real" / "deep");
    for (const auto& [link, target] : c.links) {
      // "@" stands for the test's folder, which only exists once the test runs.
      std::filesystem::create_symlink(
          target.starts_with('@') ? temp.path().string() + target.substr(1) : target, temp / link);
    }
    replace(temp / "l.xlsx", "new");
    EXPECT_EQ(contents(temp / c.written), "new");
    for (const auto& [link, target] : c.links) {
      EXPECT_TRUE(std::filesystem::is_symlink(temp / link)) << link;
    }
  }
}

TEST(FileReplacement, ALoopOfLinksOrTooLongAChainIsRefused) {
  TempDir temp;
  std::filesystem::create_symlink("self.xlsx", temp / "self.xlsx");
  std::filesystem::create_symlink("b.xlsx", temp / "a.xlsx");
  std::filesystem::create_symlink("a.xlsx", temp / "b.xlsx");
  // Links 0 to 40, each to the next; 40 leads to the file. From 1 the chain is 40 links long.
  for (int i = 0; i <= 40; ++i) {
    std::filesystem::create_symlink(i == 40 ? "end.xlsx" : "chain" + std::to_string(i + 1),
                                    temp / ("chain" + std::to_string(i)));
  }
  const struct Case {
    const char* name;
    std::string link;
    std::error_code expected;
  } cases[] = {
      {"a link to itself", "self.xlsx",
       std::make_error_code(std::errc::too_many_symbolic_link_levels)},
      {"two links to each other", "a.xlsx",
       std::make_error_code(std::errc::too_many_symbolic_link_levels)},
      {"41 links", "chain0", std::make_error_code(std::errc::too_many_symbolic_link_levels)},
      {"40 links", "chain1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(replace_error(temp / c.link), c.expected);
  }
  EXPECT_EQ(contents(temp / "end.xlsx"), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "chain40"));
}

}  // namespace
}  // namespace tarivo::platform
