/* The least a program must do to read one hwmon attribute: open it relative
 * to its chip's open directory, read it once, close it. Shared by the floor
 * program and the in-process benchmark, so that both pay the same. */
#ifndef ONDARA_BENCH_FLOOR_READS_H
#define ONDARA_BENCH_FLOOR_READS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The attribute's text, up to `size` - 1 bytes, ended by its newline or a
 * zero; -1 when it cannot be read. */
long floor_read_text(int directory, const char* name, char* text, size_t size);

/* The attribute as a whole number (millidegrees for a temperature input);
 * 0 with *ok cleared when it cannot be read. */
long floor_read_number(int directory, const char* name, int* ok);

#ifdef __cplusplus
}
#endif

#endif
