/* The floor of `ondara -a` on a tree of hwmon chips: what a small static C
 * program pays to find every temperature channel below /sys/class/hwmon and
 * print its label and value, with the same system calls per chip (the name,
 * the device link, one listing) and per channel (the label, the input).
 * bench_SensorsCost measures `ondara` and `sensors` against it. */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "FloorReads.h"

static void print_chip(int chip) {
    char text[256];
    char link[256];
    floor_read_text(chip, "name", text, sizeof text);
    if (readlinkat(chip, "device", link, sizeof link - 1) < 0) {
        link[0] = 0;
    }
    const int listing = dup(chip);
    DIR* entries = fdopendir(listing);
    if (!entries) {
        close(listing);
        return;
    }
    const struct dirent* entry;
    while ((entry = readdir(entries)) != NULL) {
        const char* name = entry->d_name;
        const size_t length = strlen(name);
        if (strncmp(name, "temp", 4) != 0 || length < 11 ||
            strcmp(name + length - 6, "_input") != 0) {
            continue;
        }
        char label[64];
        snprintf(label, sizeof label, "%.*s_label", (int)(length - 6), name);
        int ok = 0;
        const long millidegrees = floor_read_number(chip, name, &ok);
        if (floor_read_text(chip, label, text, sizeof text) < 0) {
            snprintf(text, sizeof text, "%.*s", (int)(length - 6), name);
        }
        if (ok) {
            printf("%s: %g C\n", text, millidegrees / 1000.0);
        } else {
            printf("%s: -\n", text);
        }
    }
    closedir(entries);
}

int main(void) {
    const int hwmon = open("/sys/class/hwmon", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (hwmon < 0) {
        return 1;
    }
    DIR* chips = fdopendir(hwmon);
    if (!chips) {
        return 1;
    }
    const struct dirent* entry;
    while ((entry = readdir(chips)) != NULL) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const int chip = openat(hwmon, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (chip >= 0) {
            print_chip(chip);
            close(chip);
        }
    }
    closedir(chips);
    return 0;
}
