#include "core/platform/replace_file.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace tarivo::platform {
namespace {

[[noreturn]] void throw_system_error(int error_number) {
  throw std::system_error(error_number, std::generic_category());
}

// The file a rename must replace: the end of a chain of links, so that the links stay.
std::filesystem::path resolve_links(const std::filesystem::path& path) {
  std::error_code ignored;
  if (!std::filesystem::is_symlink(path, ignored)) return path;
  std::filesystem::path target = std::filesystem::weakly_canonical(path, ignored);
  if (target.empty()) throw_system_error(ELOOP);
  return target;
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

}  // namespace

FileReplacement::FileReplacement(const std::filesystem::path& path) : target_(resolve_links(path)) {
  std::error_code ignored;
  if (std::filesystem::exists(target_, ignored) && ::access(target_.c_str(), W_OK) != 0) {
    throw_system_error(errno);
  }
  std::filesystem::path folder = target_.parent_path();
  if (folder.empty()) folder = ".";
  // Beside the target, so that the rename stays on one file system and is atomic; under a short
  // name of its own, since the target's name may already be as long as a name can be.
  std::string pattern = (folder / ".tarivo-export-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw_system_error(errno);
  ::close(fd);
  temporary_ = pattern;
  mode_ = mode_for(target_);
}

FileReplacement::~FileReplacement() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void FileReplacement::commit() {
  // Set now rather than at creation: a library writing the temporary file may have replaced it
  // with a file of its own mode.
  if (::chmod(temporary_.c_str(), static_cast<mode_t>(mode_)) != 0) throw_system_error(errno);
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) throw_system_error(errno);
  temporary_.clear();
}

}  // namespace tarivo::platform
