// The writer's seam: the zlib calls it makes, replaceable so that a test can have compressing
// fail, which real memory and disks cannot be made to do on demand. Internal to the writer; only
// tests and benchmarks include it.
#pragma once

#include <zlib.h>

#include <functional>
#include <utility>

namespace tarivo::xlsx {

// The calls. An empty one stands for zlib's own: `deflate` is called as zlib's deflate(stream,
// flush) is, and returns a zlib status (Z_OK, Z_STREAM_END, Z_BUF_ERROR, Z_STREAM_ERROR, ...).
struct DeflateCalls {
  std::function<int(z_stream* stream, int flush)> deflate = {};
};

// Makes every write_workbook from now on use `calls`, and returns the calls used until now. Not
// safe while another thread writes a workbook.
//   set_deflate_calls({.deflate = [](z_stream*, int) { return Z_MEM_ERROR; }});  // memory runs out
DeflateCalls set_deflate_calls(DeflateCalls calls);

// Uses `calls` for as long as it lives, then the calls used before.
//   ScopedDeflateCalls broken({.deflate = [](z_stream*, int) { return Z_STREAM_ERROR; }});
//   save_excel(table, "/home/me/milk.xlsx");  // throws Error: "... (stream error)."
class ScopedDeflateCalls {
 public:
  explicit ScopedDeflateCalls(DeflateCalls calls)
      : previous_(set_deflate_calls(std::move(calls))) {}
  ScopedDeflateCalls(const ScopedDeflateCalls&) = delete;
  ScopedDeflateCalls& operator=(const ScopedDeflateCalls&) = delete;
  ~ScopedDeflateCalls() { set_deflate_calls(std::move(previous_)); }

 private:
  DeflateCalls previous_;
};

}  // namespace tarivo::xlsx
