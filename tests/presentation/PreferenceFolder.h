#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "presentation/PreferenceStore.h"
#include "tests/support/TestSupport.h"

namespace ondara::test {

inline constexpr char kMasterDomain[] = "org.ondara.Ondara";
inline constexpr char kApplicationDomain[] = "org.ondara.Ondara.lite";

// A temporary folder of preference domains, removed with everything in it.
class PreferenceFolder {
  public:
    PreferenceFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ondara-preferences-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("cannot make a temporary directory");
        }
        path_ = pattern;
        store = std::make_shared<PreferenceStore>(path_);
    }
    ~PreferenceFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    PreferenceFolder(const PreferenceFolder&) = delete;
    PreferenceFolder& operator=(const PreferenceFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::shared_ptr<PreferenceDomain> domain(const std::string& name = kMasterDomain) const {
        return store->domain(name);
    }
    // The domain as another program reads it: its file alone, without the
    // changes this process has not saved.
    std::shared_ptr<PreferenceDomain>
    domainAsStored(const std::string& name = kMasterDomain) const {
        return PreferenceStore(path_).domain(name);
    }
    std::filesystem::path domainFile(const std::string& domain = kMasterDomain) const {
        return store->fileOfDomain(domain);
    }
    // A fixture of tests/presentation/fixtures as the full edition's domain.
    void useFixture(const std::string& name) const {
        std::filesystem::copy_file(sourcePath("tests/presentation/fixtures/" + name), domainFile(),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void write(const std::string& bytes, const std::string& domain = kMasterDomain) const {
        std::ofstream(domainFile(domain), std::ios::binary | std::ios::trunc) << bytes;
    }

    std::shared_ptr<PreferenceStore> store;

  private:
    std::filesystem::path path_;
};

// An XML property list of one dictionary whose entries are given as XML.
inline std::string xmlDomain(const std::string& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries +
           "</dict></plist>\n";
}

} // namespace ondara::test
