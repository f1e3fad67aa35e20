#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ondara::platform {

// Which registry class derives from which, so that a lookup by class name also
// finds the subclasses (an IOAHCIBlockStorageDevice is an IOBlockStorageDevice).
// Starts with the platform's own table; machine documents may add classes.
class ClassHierarchy {
  public:
    ClassHierarchy();

    void addClass(std::string className, std::string superclassName);
    // True when `className` is `wanted` or derives from it.
    bool isKindOf(std::string_view className, std::string_view wanted) const;
    // The direct superclass, or an empty text for a root or unknown class.
    std::string superclassOf(std::string_view className) const;

  private:
    std::optional<std::string_view> superclass(std::string_view className) const;

    // The classes added, which take precedence over the platform's table.
    std::map<std::string, std::string, std::less<>> superclasses_;
};

} // namespace ondara::platform
