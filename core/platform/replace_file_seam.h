// The seam of the POSIX FileReplacement: the calls that set a file's mode and flush a file or a
// folder, replaceable so that a test can play a file system that keeps no modes (FAT, exFAT)
// and a benchmark can weigh the flushes. Internal; only tests and benchmarks include it.
#pragma once

#include <functional>
#include <utility>

namespace tarivo::platform {

// The calls, each on an open file or folder, returning 0 or the system's error number (EPERM,
// EIO) as errno would hold it. An empty one stands for the system's own call (fchmod, fsync).
struct FileCalls {
  std::function<int(int fd, unsigned mode)> set_mode = {};
  std::function<int(int fd)> flush = {};
};

// Makes every FileReplacement from now on use `calls`, and returns the calls used until now.
// Not safe while another thread replaces a file.
//   set_file_calls({.set_mode = [](int, unsigned) { return EPERM; }});  // a FAT stick
FileCalls set_file_calls(FileCalls calls);

// Uses `calls` for as long as it lives, then the calls used before.
//   ScopedFileCalls no_flush({.flush = [](int) { return 0; }});
class ScopedFileCalls {
 public:
  explicit ScopedFileCalls(FileCalls calls) : previous_(set_file_calls(std::move(calls))) {}
  ScopedFileCalls(const ScopedFileCalls&) = delete;
  ScopedFileCalls& operator=(const ScopedFileCalls&) = delete;
  ~ScopedFileCalls() { set_file_calls(std::move(previous_)); }

 private:
  FileCalls previous_;
};

}  // namespace tarivo::platform
