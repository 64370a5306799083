// Replacing a file atomically: a temporary file is written beside the target and renamed over it
// only when complete. The one place that knows the operating system's file calls (POSIX here).
#pragma once

#include <filesystem>
#include <system_error>

namespace tarivo::platform {

// A new, empty temporary file beside the file at `path`, which replaces that file when
// committed and is removed otherwise.
//
// `path` may be a link: the file it leads to is replaced and the link kept, as writing into the
// file would do. The replacement gets the mode of the file it replaces, or for a new file the
// mode the user's umask gives (0644 under umask 022). A file the user may not write is refused
// rather than replaced, since renaming would otherwise succeed where writing would not.
// Failures throw std::system_error carrying the system's error code.
//   FileReplacement out("/home/me/milk.xlsx");
//   write_everything_to(out.temporary());
//   out.commit();  // "/home/me/milk.xlsx" now holds what was written
class FileReplacement {
 public:
  // Creates the temporary file; throws std::system_error (EACCES for a file the user may not
  // write, ENOENT for a missing folder, ELOOP for a link that leads nowhere).
  explicit FileReplacement(const std::filesystem::path& path);
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  // Removes the temporary file unless it was committed.
  ~FileReplacement();

  // The temporary file to write. Whatever is at this path when commit() runs replaces the target,
  // so it may be written by a library that itself replaces the file.
  const std::filesystem::path& temporary() const { return temporary_; }

  // Gives the temporary file the target's mode and renames it over the target, atomically;
  // throws std::system_error (EISDIR when the target is a folder) and leaves the target as it was.
  void commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  unsigned mode_ = 0;
};

}  // namespace tarivo::platform
