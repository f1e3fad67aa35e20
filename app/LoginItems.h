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
// program being the application it opens. The program counts as listed when
// some entry's program, with symbolic links resolved, is the program's path.
class LoginItems {
  public:
    static constexpr std::string_view kEntryName = "OndaraLite";

    // New entries are written through `writer`.
    LoginItems(std::filesystem::path folder, std::filesystem::path programPath,
               ondara::platform::AtomicFileWriter writer = ondara::platform::AtomicFileWriter())
        : folder_(std::move(folder)), programPath_(std::move(programPath)),
          writer_(std::move(writer)) {}

    // <configuration home>/autostart.
    static std::filesystem::path defaultFolder(const ondara::platform::UserFolders& folders);

    bool isListed() const;
    // Removes every entry of the program when listed, else adds one. When
    // the folder is no folder or cannot be written: why, and a log line.
    ondara::platform::SaveResult toggle() const;

    // The program of a desktop entry's "Exec" line (unquoted); none without one.
    static std::optional<std::string> programOfDesktopEntry(std::string_view text);

  private:
    // The entries of the program, by file.
    std::vector<std::filesystem::path> entriesOfProgram() const;
    bool isFolderUsable() const;

    std::filesystem::path folder_;
    std::filesystem::path programPath_;
    ondara::platform::AtomicFileWriter writer_;
};
