#include "platform/heap.h"

#include <cstdlib> // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void releaseFreeHeap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
