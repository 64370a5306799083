#include "app/release_memory.h"

// Any C library header defines __GLIBC__ where the library is glibc.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tarivo {

void release_free_memory() {
#if defined(__GLIBC__)
  // glibc keeps freed small blocks in its arenas for reuse; only the top of the main heap goes back
  // by itself. Trimming with no padding returns every whole free page of every arena.
  malloc_trim(0);
#endif
}

}  // namespace tarivo
