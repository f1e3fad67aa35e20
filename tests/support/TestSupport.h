#pragma once

#include <string>

namespace ondara::test {

// A path inside the source tree, e.g. sourcePath("machines/empty.plist").
inline std::string sourcePath(const std::string& relative) {
    return std::string(ONDARA_SOURCE_DIR) + "/" + relative;
}

} // namespace ondara::test
