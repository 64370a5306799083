// Giving memory that the program has freed back to the operating system. Kept apart so that a port
// to another C library changes this file alone.
#pragma once

namespace tarivo {

// Asks the C library to return the free pages of its heap to the system, so that a large table
// that was dropped no longer counts towards the program's resident memory. Takes a few
// milliseconds on a heap of a million rows; glibc trims its arenas and Windows compacts the C
// runtime's heap, and it does nothing where the C library offers no such call.
// Never fails.
//   df = std::move(small);  release_free_memory();   // the million rows' pages go back
void release_free_memory();

}  // namespace tarivo
