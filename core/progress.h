// Progress of long work (reading a workbook, writing an export), reported on the caller's thread
// so that a window can repaint and offer to cancel without a worker thread.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>

namespace tarivo {

// Called now and then during long work with how much is done and the total, in the work's own
// unit (bytes of sheet XML for a load, rows for an export); `total` is 0 when it is not known.
// To stop the work it throws (Cancelled, usually): the work then leaves everything as it was
// and the exception reaches the caller unchanged.
//   load_excel(path, [&](std::uint64_t done, std::uint64_t total) { bar.set(done, total); });
using ProgressCallback = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Thrown by a progress callback to cancel the work. Not an Error: nothing failed, so there is no
// message to show.
class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "Cancelled."; }
};

}  // namespace tarivo
