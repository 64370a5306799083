// The seam of FileReplacement: the calls that set a file's mode and owner and flush a file or a
// folder, replaceable so that a test can play a file system that keeps no modes (FAT, exFAT), a
// user who may not give a file away, or a disk that fails, and a benchmark can weigh the flushes.
// Internal; only tests and benchmarks include it.
#pragma once

#include <functional>
#include <utility>

namespace tarivo::platform {

// An open file or folder as the system hands it out: a descriptor on POSIX, a HANDLE on Windows.
#ifdef _WIN32
using NativeFile = void*;
#else
using NativeFile = int;
#endif

// Passed to set_owner for the owner or the group it leaves as it is, as fchown's -1.
inline constexpr unsigned KEEP_ID = static_cast<unsigned>(-1);

// The calls, each on an open file or folder, returning 0 or an error number (EPERM, EIO) as
// errno would hold it. An empty one stands for the system's own call (fchmod, fchown and fsync,
// or FlushFileBuffers). Windows keeps no modes or numeric owners, so set_mode and set_owner are
// never called there.
struct FileCalls {
  std::function<int(NativeFile file, unsigned mode)> set_mode = {};
  std::function<int(NativeFile file, unsigned owner, unsigned group)> set_owner = {};
  std::function<int(NativeFile file)> flush = {};
};

// Makes every FileReplacement from now on use `calls`, and returns the calls used until now.
// Not safe while another thread replaces a file.
//   set_file_calls({.set_mode = [](NativeFile, unsigned) { return EPERM; }});  // a FAT stick
FileCalls set_file_calls(FileCalls calls);

// Uses `calls` for as long as it lives, then the calls used before.
//   ScopedFileCalls no_flush({.flush = [](NativeFile) { return 0; }});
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
