#include "system/FreedMemory.h"

#include <malloc.h>

#include <cstddef>

namespace {

// Less than this is not worth the walk through the heap.
constexpr size_t kWorthReturning = 4 * 1024 * 1024;

} // namespace

void returnFreedMemoryToTheSystem() {
    if (mallinfo2().fordblks >= kWorthReturning) {
        malloc_trim(0);
    }
}
