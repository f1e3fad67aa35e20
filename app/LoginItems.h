#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/UserFolders.h"

// The user's login items as XDG autostart entries: one desktop entry per
// item in the autostart folder ($XDG_CONFIG_HOME/autostart), its "Exec"
// program being the application it opens. An entry is the program's when
// that program, found on the search path where it is a bare name and with
// symbolic links resolved, is the program's path; the program counts as
// listed when one of its entries is enabled: not deleted ("Hidden=true") nor
// switched off by the desktop ("X-GNOME-Autostart-enabled=false").
class LoginItems {
  public:
    static constexpr std::string_view kEntryName = "OndaraLite";

    // Bare program names are looked for in `searchPath` ($PATH); new entries
    // are written through `writer`.
    LoginItems(std::filesystem::path folder, std::filesystem::path programPath,
               std::vector<std::filesystem::path> searchPath = {},
               ondara::platform::AtomicFileWriter writer = ondara::platform::AtomicFileWriter())
        : folder_(std::move(folder)), programPath_(std::move(programPath)),
          searchPath_(std::move(searchPath)), writer_(std::move(writer)) {}

    // <configuration home>/autostart.
    static std::filesystem::path defaultFolder(const ondara::platform::UserFolders& folders);
    // The folders of a $PATH value, in order.
    static std::vector<std::filesystem::path> searchPathOf(std::string_view variable);

    bool isListed() const;
    // Removes every entry of the program when listed; else enables an entry
    // of the program that is switched off, or adds one: never a second
    // entry, which would start the program twice. When the folder is no
    // folder or cannot be written: why, and a log line.
    ondara::platform::SaveResult toggle() const;

    // The program of a desktop entry's "Exec" line (unquoted); none without one.
    static std::optional<std::string> programOfDesktopEntry(std::string_view text);
    // Whether a desktop entry asks to be started: not "Hidden=true", not
    // "X-GNOME-Autostart-enabled=false".
    static bool isDesktopEntryEnabled(std::string_view text);

  private:
    struct Entry {
        std::filesystem::path file;
        bool enabled;
    };
    // The entries of the program.
    std::vector<Entry> entriesOfProgram() const;
    std::optional<std::filesystem::path> resolvedProgram(const std::string& program) const;
    bool isFolderUsable() const;
    ondara::platform::SaveResult writeEntry(const std::filesystem::path& file) const;

    std::filesystem::path folder_;
    std::filesystem::path programPath_;
    std::vector<std::filesystem::path> searchPath_;
    ondara::platform::AtomicFileWriter writer_;
};
