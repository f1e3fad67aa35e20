#include "platform/PropertyListLibrary.h"

#include <dlfcn.h>

namespace ondara::platform {

namespace {

struct LoadedLibrary {
    void* handle = nullptr;
    std::string problem; // why it could not be loaded
};

const LoadedLibrary& loadedLibplist() {
    static const LoadedLibrary library = [] {
        LoadedLibrary loaded;
        loaded.handle = dlopen(ONDARA_LIBPLIST, RTLD_NOW | RTLD_LOCAL);
        if (!loaded.handle) {
            const char* reason = dlerror();
            loaded.problem = std::string("cannot load the property-list library: ") +
                             (reason ? reason : ONDARA_LIBPLIST);
        }
        return loaded;
    }();
    return library;
}

} // namespace

void* propertyListLibrary(std::string* problem) {
    const auto& library = loadedLibplist();
    if (!library.handle && problem) {
        *problem = library.problem;
    }
    return library.handle;
}

void* propertyListFunction(const char* name) {
    void* library = propertyListLibrary();
    return library ? dlsym(library, name) : nullptr;
}

} // namespace ondara::platform
