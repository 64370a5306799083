// The writer's test seam: a compression failure on demand, which real memory and disks cannot be
// made to give. Internal to the writer; only tests include it.
#pragma once

namespace tarivo::xlsx {

// Makes the next export's first deflate call report `zlib_status` (Z_STREAM_ERROR, Z_MEM_ERROR)
// instead of its own result, once; that export then fails as a real compression failure does.
//   fail_next_deflate(Z_STREAM_ERROR);
//   save_excel(table, "/home/me/milk.xlsx");  // throws Error: "... (stream error)."
void fail_next_deflate(int zlib_status);

}  // namespace tarivo::xlsx
