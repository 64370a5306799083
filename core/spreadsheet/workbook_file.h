// A workbook file opened once for reading: its name, its size and its first bytes, which the
// reading face (reader.h) looks at to choose a format and then hands, still open, to that format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>

namespace tarivo {

// An open workbook file that owns its stream and closes it when destroyed, unless released.
// Moving it moves the stream; a moved-from file holds none.
class WorkbookFile {
 public:
  // The most bytes of the file's start that head() holds.
  static constexpr std::size_t HEAD_BYTES = 8;

  // Opens the file at `path` and reads its first HEAD_BYTES bytes (all of a shorter file); the
  // stream is left just past them. Throws Error with CANNOT_OPEN_MESSAGE and the system's reason
  // when the file cannot be opened or read: missing, a folder, refused to the user.
  //   WorkbookFile file = WorkbookFile::open("codes.xlsx");  // file.head() starts "PK"
  static WorkbookFile open(const std::filesystem::path& path);

  // The path the file was opened by, for messages; the file may since have been renamed.
  const std::filesystem::path& path() const { return path_; }

  // The file's size in bytes when it was opened, learnt from the open file; 0 when the system
  // cannot tell. For reserving memory, never trusted further.
  std::uint64_t size() const { return size_; }

  // The file's first bytes, as many as HEAD_BYTES: fewer only for a shorter file.
  std::span<const std::byte> head() const { return {head_.data(), head_size_}; }

  // The open stream, positioned where the last reader left it (just past the head at first);
  // owned still by this object. nullptr once released or moved from.
  std::FILE* stream() const { return stream_.get(); }

  // Hands over the stream, which the caller then closes; this object closes nothing after.
  std::FILE* release() { return stream_.release(); }

  // Throws Error with CANNOT_OPEN_MESSAGE naming this file and the reason of `error_code` (an
  // errno value), for a read that failed after the opening.
  //   file.fail_reading(EIO);  // "Cannot open the file "codes.xls": Input/output error."
  [[noreturn]] void fail_reading(int error_code) const;

 private:
  WorkbookFile(std::filesystem::path path, std::FILE* stream);

  struct Close {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
  };

  std::filesystem::path path_;
  std::unique_ptr<std::FILE, Close> stream_;
  std::uint64_t size_ = 0;
  std::array<std::byte, HEAD_BYTES> head_{};
  std::size_t head_size_ = 0;
};

}  // namespace tarivo
