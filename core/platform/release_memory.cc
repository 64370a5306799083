#include "core/platform/release_memory.h"

// Any C library header defines __GLIBC__ where the library is glibc.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#elif defined(_WIN32)
#include <malloc.h>  // _heapmin
#endif

namespace tarivo {

void release_free_memory() {
#if defined(__GLIBC__)
  // glibc keeps freed small blocks in its arenas for reuse; only the top of the main heap goes back
  // by itself. Trimming with no padding returns every whole free page of every arena.
  malloc_trim(0);
#elif defined(_WIN32)
  // The Windows heap gives large blocks back as they are freed, and keeps the pages of small ones
  // for reuse; _heapmin asks the C runtime's heap to decommit those it no longer uses. A failure
  // only means that nothing was returned.
  _heapmin();
#endif
}

}  // namespace tarivo
