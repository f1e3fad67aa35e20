#include "system/FreedMemory.h"

#include <malloc.h>

void returnFreedMemoryToTheSystem() {
    malloc_trim(0);
}
