// Preloaded into `sensors` and psensor: libsensors scans /sys only when statfs
// reports the sysfs magic there, which a fake tree bind-mounted over /sys
// does not.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>
#include <sys/vfs.h>

#define SYSFS_MAGIC 0x62656572

static int sysfs(const char* path) {
    return path && strcmp(path, "/sys") == 0;
}

// The next definition of `name`: a function pointer copied out of the
// object pointer dlsym answers (ISO C has no cast between the two).
static void next(const char* name, void* function) {
    void* found = dlsym(RTLD_NEXT, name);
    memcpy(function, &found, sizeof found);
}

int statfs(const char* path, struct statfs* buf) {
    static int (*real)(const char*, struct statfs*);
    if (!real) {
        next("statfs", &real);
    }
    int result = real(path, buf);
    if (result == 0 && sysfs(path)) {
        buf->f_type = SYSFS_MAGIC;
    }
    return result;
}

int statfs64(const char* path, struct statfs64* buf) {
    static int (*real)(const char*, struct statfs64*);
    if (!real) {
        next("statfs64", &real);
    }
    int result = real(path, buf);
    if (result == 0 && sysfs(path)) {
        buf->f_type = SYSFS_MAGIC;
    }
    return result;
}
