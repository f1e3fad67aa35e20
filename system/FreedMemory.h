#pragma once

// Hands the memory that the process freed back to the system, so that what a
// departed peer took no longer counts as resident. The C library keeps freed
// memory for reuse otherwise.
void returnFreedMemoryToTheSystem();
