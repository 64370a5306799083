// The POSIX form of FileReplacement.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/platform/replace_file.h"
#include "core/platform/replace_file_seam.h"

namespace tarivo::platform {
namespace {

// As many links as Linux follows in one path before it gives ELOOP.
constexpr int MAX_LINKS = 40;

// A temporary file's name: TEMPORARY_PREFIX, six letters or digits, TEMPORARY_SUFFIX.
constexpr char TEMPORARY_PREFIX[] = ".tarivo-export-";
constexpr char TEMPORARY_SUFFIX[] = ".tmp";
constexpr std::size_t TEMPORARY_NAME_LENGTH =
    sizeof(TEMPORARY_PREFIX) - 1 + 6 + sizeof(TEMPORARY_SUFFIX) - 1;

[[noreturn]] void throw_system_error(int error_number) {
  throw std::system_error(error_number, std::generic_category());
}

FileCalls& file_calls() {
  static FileCalls calls;
  return calls;
}

int set_mode(int fd, unsigned mode) {
  if (file_calls().set_mode) return file_calls().set_mode(fd, mode);
  return ::fchmod(fd, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

int set_owner(int fd, unsigned owner, unsigned group) {
  if (file_calls().set_owner) return file_calls().set_owner(fd, owner, group);
  return ::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0 ? 0 : errno;
}

int flush(int fd) {
  if (file_calls().flush) return file_calls().flush(fd);
  return ::fsync(fd) == 0 ? 0 : errno;
}

// An open file or folder, closed when it goes.
class Descriptor {
 public:
  // Opens `path` with `flags`; throws std::system_error when it cannot.
  Descriptor(const std::filesystem::path& path, int flags) : fd_(::open(path.c_str(), flags)) {
    if (fd_ < 0) throw_system_error(errno);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { ::close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The file a rename must replace: the end of the chain of links at `path`, so that the links
// stay. Followed by hand because the library's canonical forms stop at a link whose target does
// not exist yet, which is just the link a new export is meant to create.
std::filesystem::path resolve_links(std::filesystem::path path) {
  for (int followed = 0;; ++followed) {
    struct stat status {};
    // A path that is missing or unreadable is left to the calls that create the file, which
    // report it with their own reason.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    if (followed == MAX_LINKS) throw_system_error(ELOOP);
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(path, error);
    if (error) throw std::system_error(error);
    // Joined without normalizing: "folder-link/../x" must climb from where the link leads, as
    // the system resolves it, not from where it stands.
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
}

// The mode a replacement of `target` gets: the mode of the file there, or what the umask leaves
// of 0666 for a new file; and the owner and group of the file there, if any.
unsigned mode_for(const std::filesystem::path& target, unsigned& owner, unsigned& group) {
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    owner = existing.st_uid;
    group = existing.st_gid;
    return existing.st_mode & 07777;
  }
  // umask can only be read by setting it; the old value goes straight back.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::filesystem::path folder_of(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  return folder.empty() ? "." : folder;
}

// Gives the file open as `fd` the extended attributes of the file at `from`: its access control
// list (system.posix_acl_access) and the user's own attributes, where the file system keeps them.
// Best effort: an attribute the file system or the user may not set is left out.
void copy_attributes(const std::filesystem::path& from, int fd) {
  const ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<std::size_t>(size));
  const ssize_t listed = ::listxattr(from.c_str(), names.data(), names.size());
  if (listed <= 0) return;
  std::vector<char> value;
  for (std::size_t at = 0; at < static_cast<std::size_t>(listed);) {
    const char* name = names.data() + at;
    at += std::string_view(name).size() + 1;
    const ssize_t length = ::getxattr(from.c_str(), name, nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<std::size_t>(length));
    const ssize_t got = ::getxattr(from.c_str(), name, value.data(), value.size());
    if (got < 0) continue;
    ::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(got), 0);
  }
}

// Whether `name` is one of this program's temporary files: ".tarivo-export-XXXXXX.tmp", or the
// copy libzip writes beside it, ".tarivo-export-XXXXXX.tmp.XXXXXX".
bool is_temporary_name(std::string_view name) {
  constexpr std::string_view prefix = TEMPORARY_PREFIX;
  constexpr std::string_view suffix = TEMPORARY_SUFFIX;
  const auto random_part = [](std::string_view part) {
    if (part.size() != 6) return false;
    for (const char c : part) {
      const bool alphanumeric =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!alphanumeric) return false;
    }
    return true;
  };
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  if (name.size() < 6 || !random_part(name.substr(0, 6))) return false;
  name.remove_prefix(6);
  if (!name.starts_with(suffix)) return false;
  name.remove_prefix(suffix.size());
  return name.empty() || (name.size() == 7 && name[0] == '.' && random_part(name.substr(1)));
}

// Removes the temporary files of exports that ended without cleaning up (killed, or the power
// cut) from `folder`: ours, older than STALE_TEMPORARY_SECONDS, and not held by an export that
// still runs, which keeps a lock on its file. Best effort: what cannot be removed stays.
void remove_stale_temporaries(const std::filesystem::path& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  const time_t now = ::time(nullptr);
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(listing)) {
    if (is_temporary_name(entry->d_name)) stale.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  for (const std::string& name : stale) {
    const std::filesystem::path path = folder / name;
    // The lock is on the export's own file; libzip's copy beside it goes with it.
    const std::filesystem::path own = folder / name.substr(0, TEMPORARY_NAME_LENGTH);
    const int fd = ::open(own.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      const bool in_use = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
      ::close(fd);
      if (in_use) continue;
    }
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    if (now - status.st_mtime < STALE_TEMPORARY_SECONDS) continue;
    ::unlink(path.c_str());
  }
}

// Flushes the folder's list of names, so that a rename in it survives a power cut.
void flush_folder(const std::filesystem::path& folder) {
  // A folder the user may write but not read cannot be opened to be flushed; the rename then
  // reaches the disk when the system next writes the folder back, as it did before flushing.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EACCES) return;
    throw_system_error(errno);
  }
  const int error = flush(fd);
  ::close(fd);
  // EINVAL: a file system that has no way to flush a folder, and so nothing to wait for.
  if (error != 0 && error != EINVAL) throw_system_error(error);
}

}  // namespace

FileCalls set_file_calls(FileCalls calls) { return std::exchange(file_calls(), std::move(calls)); }

FolderNotWritable::FolderNotWritable() : std::system_error(EACCES, std::generic_category()) {}

FileReplacement::FileReplacement(const std::filesystem::path& path) : target_(resolve_links(path)) {
  std::error_code ignored;
  const bool replacing = std::filesystem::exists(target_, ignored);
  if (replacing && ::access(target_.c_str(), W_OK) != 0) throw_system_error(errno);
  remove_stale_temporaries(folder_of(target_));
  // Beside the target, so that the rename stays on one file system and is atomic; under a short
  // name of its own, since the target's name may already be as long as a name can be.
  std::string pattern =
      (folder_of(target_) / (std::string(TEMPORARY_PREFIX) + "XXXXXX" + TEMPORARY_SUFFIX)).string();
  const int fd = ::mkstemps(pattern.data(), static_cast<int>(sizeof(TEMPORARY_SUFFIX) - 1));
  if (fd < 0) {
    // The file itself may be written, so the refusal is the folder's.
    if (errno == EACCES && replacing) throw FolderNotWritable();
    throw_system_error(errno);
  }
  // Held, and locked, for as long as the export runs, so that another export into the folder
  // sees that the file is in use.
  ::flock(fd, LOCK_EX | LOCK_NB);
  lock_ = fd;
  temporary_ = pattern;
  mode_ = mode_for(target_, owner_, group_);
}

FileReplacement::~FileReplacement() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  if (lock_ >= 0) ::close(lock_);
}

void FileReplacement::commit() {
  {
    // Opened now rather than kept from creation: a library writing the temporary file may have
    // replaced it with a file of its own, and of its own mode.
    const Descriptor file(temporary_, O_RDONLY | O_CLOEXEC);
    // The replaced file's owner and group, where the process may give them: the owner only as
    // root, the group when the user is one of its members. Then its access control list and
    // other extended attributes. None is a reason to fail; the mode follows, since a change of
    // owner clears the set-user-ID bits.
    if (owner_ != KEEP_ID && set_owner(file.get(), owner_, group_) != 0) {
      set_owner(file.get(), KEEP_ID, group_);
    }
    if (owner_ != KEEP_ID) copy_attributes(target_, file.get());
    // FAT and exFAT keep no modes and refuse to change them (EPERM from the kernel's FAT, ENOTSUP
    // or, from a FUSE file system without the call, ENOSYS); the file then has the mode the mount
    // gives every file there, as any file copied onto the stick has.
    const int refused = set_mode(file.get(), mode_);
    if (refused != 0 && refused != EPERM && refused != ENOTSUP && refused != ENOSYS) {
      throw_system_error(refused);
    }
    // The contents reach the disk before the new name does: a file system that does not flush
    // on rename could otherwise keep the rename through a power cut but not the data, and leave
    // the target empty or cut short.
    if (const int error = flush(file.get()); error != 0) throw_system_error(error);
  }
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) throw_system_error(errno);
  temporary_.clear();
  flush_folder(folder_of(target_));
}

}  // namespace tarivo::platform
