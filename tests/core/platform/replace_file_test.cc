// Replacing a file: the order in which it reaches the disk and a disk that fails (played through
// the seam), and the temporary files of killed exports cleared away; on POSIX a file system that
// keeps no modes, an owner and group kept as far as the user may (through the seam, and as root
// for real, as two users), the extended attributes kept, and chains of links followed to a file
// that is not there yet; on Windows the attributes kept and the files that cannot be replaced.
#include "core/platform/replace_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/platform/replace_file_seam.h"
#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include "core/platform/windows_error.h"
#include "tests/support/held_open.h"
#else
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace tarivo::platform {
namespace {

using ::tarivo::test_support::TempDir;
#ifdef _WIN32
using ::tarivo::test_support::HeldOpen;
#endif

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Replaces the file at `path` with one holding `text`; `before_commit` runs once the new
// contents are written.
void replace(const std::filesystem::path& path, const std::string& text,
             const std::function<void()>& before_commit = {}) {
  FileReplacement file(path);
  std::ofstream(file.temporary(), std::ios::binary) << text;
  if (before_commit) before_commit();
  file.commit();
}

// The error code that replacing the file at `path` throws, or none.
std::error_code replace_error(const std::filesystem::path& path,
                              const std::function<void()>& before_commit = {}) {
  try {
    replace(path, "new", before_commit);
  } catch (const std::system_error& error) {
    return error.code();
  }
  return {};
}

// Whether `file`, as the seam hands it over, is a folder; nothing when the system cannot tell.
std::optional<bool> is_folder(NativeFile file) {
#ifdef _WIN32
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(file, &information)) return std::nullopt;
  return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
#else
  struct stat status {};
  if (::fstat(file, &status) != 0) return std::nullopt;
  return S_ISDIR(status.st_mode);
#endif
}

TEST(FileReplacement, FlushesTheFileBeforeTheRenameAndTheFolderAfterIt) {
  TempDir temp;
  const std::filesystem::path target = temp / "out.xlsx";
  std::ofstream(target) << "old";
  // Each flush as what it flushed and what the target held at that moment.
  std::vector<std::string> flushes;
  {
    ScopedFileCalls spy({.flush = [&](NativeFile file) {
      const std::optional<bool> folder = is_folder(file);
      if (!folder) return EBADF;
      flushes.push_back((*folder ? "folder, target holds " : "file, target holds ") +
                        contents(target));
      return 0;
    }});
    replace(target, "new");
  }
#ifdef _WIN32
  // The move writes through to the disk before it returns, the folder's entry with it.
  EXPECT_EQ(flushes, (std::vector<std::string>{"file, target holds old"}));
#else
  EXPECT_EQ(flushes,
            (std::vector<std::string>{"file, target holds old", "folder, target holds new"}));
#endif
  EXPECT_EQ(contents(target), "new");
}

TEST(FileReplacement, AFailedFlushOfTheFileKeepsTheTarget) {
  TempDir temp;
  std::ofstream(temp / "out.xlsx") << "old";
  {
    ScopedFileCalls failing({.flush = [](NativeFile) { return EIO; }});
    EXPECT_EQ(replace_error(temp / "out.xlsx"), std::make_error_code(std::errc::io_error));
  }
  EXPECT_EQ(contents(temp / "out.xlsx"), "old");
  EXPECT_EQ(temp.names(), std::vector<std::string>{"out.xlsx"}) << "no temporary file left";
}

TEST(FileReplacement, ALaterExportRemovesOnlyOurStaleTemporaryFiles) {
  using namespace std::chrono_literals;
#ifdef _WIN32
  const std::string own = ".tarivo-export-0a1b2c3d.tmp";
  const std::string libzips = ".tarivo-export-0a1b2c3d.tmp.00000001";
  const std::string orphan = ".tarivo-export-99999999.tmp.0000abcd";
  const std::string fresh = ".tarivo-export-12345678.tmp";
  const std::string short_name = ".tarivo-export-1234567.tmp";
#else
  const std::string own = ".tarivo-export-Ab3dE1.tmp";
  const std::string libzips = ".tarivo-export-Ab3dE1.tmp.x7Y2qZ";
  const std::string orphan = ".tarivo-export-Zz9Zz9.tmp.a1b2c3";
  const std::string fresh = ".tarivo-export-Fresh1.tmp";
  const std::string short_name = ".tarivo-export-Ab3dE.tmp";
#endif
  const struct Case {
    std::string name;
    std::chrono::hours age;
    bool removed;
  } cases[] = {
      {own, 48h, true},
      {libzips, 48h, true},
      {orphan, 30h, true},
      {fresh, 1h, false},
      {short_name, 48h, false},
      {".tarivo-export-notes.txt", 48h, false},
      {"tarivo-export-Ab3dE1.tmp", 48h, false},
      {"milk-results.xlsx", 48h, false},
  };
  TempDir temp;
  for (const Case& c : cases) {
    std::ofstream(temp / c.name) << "partial";
    std::filesystem::last_write_time(temp / c.name,
                                     std::filesystem::file_time_type::clock::now() - c.age);
  }
  std::filesystem::create_directory(temp / (own + ".d"));
  replace(temp / "out.xlsx", "new");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::filesystem::exists(temp / c.name), !c.removed);
  }
  EXPECT_TRUE(std::filesystem::exists(temp / (own + ".d")));
  EXPECT_EQ(contents(temp / "out.xlsx"), "new");
}

TEST(FileReplacement, AnotherExportsTemporaryFileStaysWhileItRuns) {
  using namespace std::chrono_literals;
  TempDir temp;
  FileReplacement running(temp / "first.xlsx");
  std::ofstream(running.temporary()) << "partial";
#ifdef _WIN32
  // On Windows the running export's writer (libzip) holds its file open.
  std::optional<HeldOpen> writer;
  writer.emplace(running.temporary(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(writer->held());
#endif
  // As old as a file left behind, so that only its being in use keeps it.
  std::filesystem::last_write_time(running.temporary(),
                                   std::filesystem::file_time_type::clock::now() - 48h);
  replace(temp / "second.xlsx", "second");
  EXPECT_TRUE(std::filesystem::exists(running.temporary()));
#ifdef _WIN32
  writer.reset();
#endif
  running.commit();
  EXPECT_EQ(contents(temp / "first.xlsx"), "partial");
}

#ifndef _WIN32
// POSIX only: modes, and links. Windows keeps no modes, so the seam's set_mode is never called
// there; Wine cannot make symbolic links (CreateSymbolicLinkW claims to and makes none).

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
      ScopedFileCalls stick({.set_mode = [&](NativeFile, unsigned) { return c.refusal; }});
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

// What the seam's set_owner was asked, call by call.
struct OwnerCall {
  unsigned owner;
  unsigned group;
  bool operator==(const OwnerCall&) const = default;
};

TEST(FileReplacement, KeepsTheGroupWhenTheOwnerCannotBeKept) {
  struct stat before {};
  const struct Case {
    const char* name;
    bool existing;
    std::vector<int> answers;  // what each call of set_owner gives
    size_t calls;              // how many calls are made
  } cases[] = {
      {"root gives the file back to its owner", true, {0}, 1},
      {"a member of the file's group keeps the group", true, {EPERM, 0}, 2},
      {"a user who may keep neither still replaces the file", true, {EPERM, EPERM}, 2},
      {"a new file keeps the user's own", false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const std::filesystem::path target = temp / "out.xlsx";
    if (c.existing) {
      std::ofstream(target) << "old";
      ASSERT_EQ(::stat(target.c_str(), &before), 0);
    }
    std::vector<OwnerCall> calls;
    {
      ScopedFileCalls spy({.set_owner = [&](NativeFile, unsigned owner, unsigned group) {
        const int answer = calls.size() < c.answers.size() ? c.answers[calls.size()] : EIO;
        calls.push_back({owner, group});
        return answer;
      }});
      EXPECT_EQ(replace_error(target), std::error_code());
    }
    EXPECT_EQ(contents(target), "new");
    ASSERT_EQ(calls.size(), c.calls);
    if (c.calls >= 1) {
      EXPECT_EQ(calls[0], (OwnerCall{before.st_uid, before.st_gid}));
    }
    if (c.calls >= 2) {
      EXPECT_EQ(calls[1], (OwnerCall{KEEP_ID, before.st_gid}));
    }
  }
}

TEST(FileReplacement, KeepsTheExtendedAttributesAndTheAccessList) {
  TempDir temp;
  const std::filesystem::path target = temp / "out.xlsx";
  std::ofstream(target) << "old";
  const std::string note = "checked by the accounts team";
  if (::setxattr(target.c_str(), "user.tarivo.note", note.data(), note.size(), 0) != 0) {
    GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
  }
  // An access list that lets one more user write: version 2, the owner, that user, the group,
  // the mask and the others (struct posix_acl_xattr_entry: tag, permissions, id).
  struct Entry {
    uint16_t tag;
    uint16_t permissions;
    uint32_t id;
  };
  const uint32_t header = 2;
  const Entry entries[] = {{0x01, 6, static_cast<uint32_t>(-1)},
                           {0x02, 6, 61003},
                           {0x04, 4, static_cast<uint32_t>(-1)},
                           {0x10, 6, static_cast<uint32_t>(-1)},
                           {0x20, 4, static_cast<uint32_t>(-1)}};
  std::string acl(reinterpret_cast<const char*>(&header), sizeof(header));
  acl.append(reinterpret_cast<const char*>(entries), sizeof(entries));
  const bool has_acl =
      ::setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  replace(target, "new");
  EXPECT_EQ(contents(target), "new");
  char read[256] = {};
  const ssize_t length = ::getxattr(target.c_str(), "user.tarivo.note", read, sizeof(read));
  ASSERT_GT(length, 0);
  EXPECT_EQ(std::string(read, static_cast<size_t>(length)), note);
  if (has_acl) {
    std::string kept(acl.size(), '\0');
    EXPECT_EQ(::getxattr(target.c_str(), "system.posix_acl_access", kept.data(), kept.size()),
              static_cast<ssize_t>(acl.size()));
    EXPECT_EQ(kept, acl) << "the access list is kept";
  }
}

// Runs `work` in a child process as user `uid` with primary group `uid` and the supplementary
// group `group`, and gives its exit status; a failed expectation in the child makes it 1.
int as_user(uid_t uid, gid_t group, const std::function<bool()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    const gid_t groups[] = {group};
    if (::setgroups(1, groups) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    ::_exit(work() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

TEST(FileReplacement, AsAnotherUserInASharedFolderTheGroupAndModeStay) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as two users";
  // Two users of the system, by number: the owner of the file and a colleague who shares its
  // group and the folder.
  constexpr uid_t OWNER = 61002;
  constexpr uid_t COLLEAGUE = 61001;
  constexpr gid_t SHARED = 62000;
  TempDir temp;
  const std::filesystem::path folder = temp / "shared";
  std::filesystem::create_directory(folder);
  ASSERT_EQ(::chown(temp.path().c_str(), 0, SHARED), 0);
  ASSERT_EQ(::chmod(temp.path().c_str(), 0750), 0);
  ASSERT_EQ(::chown(folder.c_str(), 0, SHARED), 0);
  // Without the set-group-ID bit, so that a new file takes its maker's own group.
  ASSERT_EQ(::chmod(folder.c_str(), 0775), 0);
  const std::filesystem::path target = folder / "milk-results.xlsx";
  struct Case {
    const char* name;
    uid_t exporter;
    uid_t owner_after;
  };
  const Case cases[] = {
      {"the colleague exports over the owner's file", COLLEAGUE, COLLEAGUE},
      {"root exports over it", 0, OWNER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(target);
    ASSERT_EQ(as_user(OWNER, SHARED,
                      [&] {
                        ::umask(002);
                        std::ofstream(target) << "old";
                        return ::chown(target.c_str(), static_cast<uid_t>(-1), SHARED) == 0 &&
                               ::chmod(target.c_str(), 0664) == 0;
                      }),
              0);
    const auto export_over = [&] {
      try {
        replace(target, "new");
        return true;
      } catch (const std::exception&) {
        return false;
      }
    };
    if (c.exporter == 0) {
      EXPECT_TRUE(export_over());
    } else {
      EXPECT_EQ(as_user(c.exporter, SHARED, export_over), 0);
    }
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(after.st_uid, c.owner_after);
    EXPECT_EQ(after.st_gid, SHARED) << "the group can still write it";
    EXPECT_EQ(after.st_mode & 07777, 0664u);
    // And the owner can export over it in turn.
    EXPECT_EQ(as_user(OWNER, SHARED, export_over), 0);
  }
}

#else
// Windows only: attributes in place of modes, and files that Windows will not let a program
// replace.

// The attributes of the file at `path` that a replacement may change. Not the archive
// attribute, which Wine reports on every file.
DWORD attributes_of(const std::filesystem::path& path) {
  return ::GetFileAttributesW(path.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                               FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY);
}

TEST(FileReplacement, KeepsTheReplacedFilesAttributes) {
  const struct Case {
    const char* name;
    bool exists;
    DWORD attributes;  // of the file replaced, and so of the replacement
  } cases[] = {
      {"hidden", true, FILE_ATTRIBUTE_HIDDEN},
      {"hidden and system", true, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
      {"a new file is not hidden as the temporary file was", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const std::filesystem::path target = temp / "out.xlsx";
    if (c.exists) {
      std::ofstream(target) << "old";
      ASSERT_TRUE(::SetFileAttributesW(target.c_str(), c.attributes));
      ASSERT_EQ(attributes_of(target), c.attributes);
    }
    replace(target, "new");
    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(attributes_of(target), c.attributes);
    EXPECT_EQ(temp.names(), std::vector<std::string>{"out.xlsx"});
  }
}

// The access list of the file at `path` in the system's text form (SDDL), or "" when it cannot
// be read.
std::wstring access_list(const std::filesystem::path& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  wchar_t* text = nullptr;
  std::wstring result;
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    result = text;
    ::LocalFree(text);
  }
  ::LocalFree(descriptor);
  return result;
}

TEST(FileReplacement, KeepsTheReplacedFilesAccessList) {
  TempDir temp;
  const std::filesystem::path target = temp / "out.xlsx";
  std::ofstream(target) << "old";
  // Protected from the folder's: everyone may read, the owner's group may do everything.
  PSECURITY_DESCRIPTOR wanted = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;;FR;;;WD)(A;;FA;;;BA)", SDDL_REVISION_1, &wanted, nullptr));
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted));
  std::wstring name = target.native();
  const DWORD set = ::SetNamedSecurityInfoW(
      name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, dacl, nullptr);
  ::LocalFree(wanted);
  ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));
  const std::wstring before = access_list(target);
  if (before.find(L"(A;;FR;;;WD)") == std::wstring::npos) {
    GTEST_SKIP() << "this system keeps no access list of its own for the file";
  }
  replace(target, "new");
  EXPECT_EQ(contents(target), "new");
  EXPECT_EQ(access_list(target), before);
}

TEST(FileReplacement, AFileThatCannotBeReplacedIsRefusedAndKept) {
  const std::error_code in_use = windows_error_code(ERROR_SHARING_VIOLATION);
  const std::error_code denied = std::make_error_code(std::errc::permission_denied);
  enum class Held { kNot, kFromTheStart, kOnceWritten };
  const struct Case {
    const char* name;
    bool read_only;
    Held held;      // when another program opens the file for reading
    DWORD sharing;  // what that program lets others do with it meanwhile
    std::error_code expected;
  } cases[] = {
      {"read-only", true, Held::kNot, 0, denied},
      {"held open without sharing", false, Held::kFromTheStart, 0, in_use},
      {"held open and shared for reading, as Excel holds a workbook", false, Held::kFromTheStart,
       FILE_SHARE_READ, in_use},
      {"held open and shared for everything, deleting too", false, Held::kFromTheStart,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, in_use},
      {"opened by another program while the new contents were written", false, Held::kOnceWritten,
       0, in_use},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const std::filesystem::path target = temp / "out.xlsx";
    std::ofstream(target) << "old";
    if (c.read_only) {
      std::filesystem::permissions(target, std::filesystem::perms::all,
                                   std::filesystem::perm_options::remove);
      ASSERT_TRUE(::GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_READONLY);
    }
    std::optional<HeldOpen> other;
    const auto open_elsewhere = [&] {
      other.emplace(target, GENERIC_READ, c.sharing);
      ASSERT_TRUE(other->held());
    };
    if (c.held == Held::kFromTheStart) open_elsewhere();
    bool written = false;
    const std::error_code error = replace_error(target, [&] {
      written = true;
      if (c.held == Held::kOnceWritten) open_elsewhere();
    });
    EXPECT_EQ(error, c.expected);
    // Refused before the contents are written, unless the program came later.
    EXPECT_EQ(written, c.held == Held::kOnceWritten);
    if (error == in_use) {
      EXPECT_EQ(error.message(), "The file is open in another program");
    }
    other.reset();
    EXPECT_EQ(contents(target), "old");
    EXPECT_EQ(temp.names(), std::vector<std::string>{"out.xlsx"}) << "no temporary file left";
    std::filesystem::permissions(target, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
}

#endif

}  // namespace
}  // namespace tarivo::platform
