// Replacing a file so that after a power cut it is either whole or as it was: a temporary file is
// written beside the target, flushed to the disk and renamed over it only when complete. The one
// place that knows the operating system's file calls.
#pragma once

#include <filesystem>
#include <system_error>

namespace tarivo::platform {

// The refusal of a file the user may write in a folder the user may not: the temporary file
// cannot be made beside it, and writing the file in place could leave it cut short. Carries
// EACCES, so that a caller that does not tell it apart still reads "Permission denied".
class FolderNotWritable : public std::system_error {
 public:
  FolderNotWritable();
};

// How old a temporary file left by an export that never ended (killed, or cut off by a power cut)
// must be before a later export into its folder removes it: older than any export runs.
inline constexpr int STALE_TEMPORARY_SECONDS = 24 * 60 * 60;

// A new, empty temporary file beside the file at `path`, which replaces that file when
// committed and is removed otherwise.
//
// `path` may be a link, or a chain of links: each is followed in turn, a relative target from
// the link's own folder, and the file at the end is replaced or, where there is none yet, made,
// while the links stay. The replacement gets the mode of the file it replaces, or for a new file
// the mode the user's umask gives (0644 under umask 022); on a file system that keeps no modes
// (FAT and exFAT as mounted by default) it has the mode the mount gives every file. It also gets,
// as far as the system lets the user give them, the replaced file's group (when the user is a
// member of it), its owner (only root may give a file away), and its access control list and
// other extended attributes; none of them is a reason to fail.
//
// The temporary file is named ".tarivo-export-XXXXXX.tmp" (on Windows eight hexadecimal digits,
// and hidden), and libzip writes its own copy beside it as that name and ".XXXXXX". Both are
// removed on every failure; those of an export that was killed are removed by a later export
// into the same folder once older than STALE_TEMPORARY_SECONDS, unless an export still holds them
// (on POSIX, a lock on the file; on Windows, the file open). A file the
// user may not write is refused rather than replaced, since renaming would otherwise succeed
// where writing would not. Failures throw std::system_error carrying the system's error code.
//
// On Windows the replacement takes the replaced file's hidden, system and not-indexed attributes
// instead of a mode, a new file none of them, and the replaced file's security descriptor (its
// owner, group and access control list) as far as the user may set it; a read-only file is refused
// as one the user may not write, and a file that another program holds open (as Excel holds the
// workbook it shows) is refused with ERROR_SHARING_VIOLATION, whose message is FILE_IN_USE_TEXT
// (windows_error.h). A link there is followed and kept only where it leads to an existing file; one
// that leads nowhere yet is replaced by the file, and a loop of links gives
// ERROR_CANT_RESOLVE_FILENAME.
//   FileReplacement out("/home/me/milk.xlsx");
//   write_everything_to(out.temporary());
//   out.commit();  // "/home/me/milk.xlsx" now holds what was written, on the disk
class FileReplacement {
 public:
  // Creates the temporary file; throws std::system_error (EACCES for a file the user may not
  // write, ENOENT for a missing folder, ELOOP for a loop of links or more than 40 in a chain, on
  // Windows ERROR_SHARING_VIOLATION for a file open in another program), or FolderNotWritable
  // for an existing file the user may write in a folder the user may not.
  explicit FileReplacement(const std::filesystem::path& path);
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  // Removes the temporary file unless it was committed.
  ~FileReplacement();

  // The temporary file to write. Whatever is at this path when commit() runs replaces the target,
  // so it may be written by a library that itself replaces the file.
  const std::filesystem::path& temporary() const { return temporary_; }

  // Gives the temporary file the target's mode where the file system keeps modes, flushes it to
  // the disk, renames it over the target atomically, then flushes the folder so that the rename
  // too survives a power cut (on Windows the move itself writes through to the disk, and the
  // temporary file takes the attributes instead of the mode). Throws std::system_error: before
  // the rename (EISDIR when the target is a folder, EIO when the disk cannot take the contents,
  // on Windows ERROR_SHARING_VIOLATION when another program opened the target meanwhile) the
  // target is as it was; a failure to flush the folder (EIO) comes after the target was
  // replaced, and says that the replacement may not survive a power cut.
  void commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  // The mode (POSIX) or the attributes (Windows) that the replacement takes.
  unsigned mode_ = 0;
  // POSIX: the replaced file's owner and group, or none (-1) for a new file; and the temporary
  // file, held open and locked while the export runs.
  unsigned owner_ = static_cast<unsigned>(-1);
  unsigned group_ = static_cast<unsigned>(-1);
  int lock_ = -1;
};

}  // namespace tarivo::platform
