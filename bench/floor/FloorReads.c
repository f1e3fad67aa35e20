#include "FloorReads.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

long floor_read_text(int directory, const char* name, char* text, size_t size) {
    const int file = openat(directory, name, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return -1;
    }
    const ssize_t length = read(file, text, size - 1);
    close(file);
    if (length < 0) {
        return -1;
    }
    text[length] = 0;
    if (length > 0 && text[length - 1] == '\n') {
        text[length - 1] = 0;
        return length - 1;
    }
    return length;
}

long floor_read_number(int directory, const char* name, int* ok) {
    char text[32];
    char* end = NULL;
    *ok = 0;
    if (floor_read_text(directory, name, text, sizeof text) <= 0) {
        return 0;
    }
    const long value = strtol(text, &end, 10);
    *ok = *end == 0;
    return value;
}
