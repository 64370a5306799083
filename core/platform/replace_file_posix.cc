// The POSIX form of FileReplacement.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "core/platform/replace_file.h"
#include "core/platform/replace_file_seam.h"

namespace tarivo::platform {
namespace {

// As many links as Linux follows in one path before it gives ELOOP.
constexpr int MAX_LINKS = 40;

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
// of 0666 for a new file.
unsigned mode_for(const std::filesystem::path& target) {
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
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
  // Beside the target, so that the rename stays on one file system and is atomic; under a short
  // name of its own, since the target's name may already be as long as a name can be.
  std::string pattern = (folder_of(target_) / ".tarivo-export-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    // The file itself may be written, so the refusal is the folder's.
    if (errno == EACCES && replacing) throw FolderNotWritable();
    throw_system_error(errno);
  }
  ::close(fd);
  temporary_ = pattern;
  mode_ = mode_for(target_);
}

FileReplacement::~FileReplacement() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void FileReplacement::commit() {
  {
    // Opened now rather than kept from creation: a library writing the temporary file may have
    // replaced it with a file of its own, and of its own mode.
    const Descriptor file(temporary_, O_RDONLY | O_CLOEXEC);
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
