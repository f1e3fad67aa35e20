#include "app/LoginItems.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "sensors/SystemLog.h"

namespace fs = std::filesystem;

namespace {

// Desktop entries are a few hundred bytes; anything larger is not one.
constexpr std::uintmax_t kMaximumEntrySize = 64 * 1024;

std::optional<std::string> readSmallFile(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error) || fs::file_size(path, error) > kMaximumEntrySize) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? std::optional(text.str()) : std::nullopt;
}

// Quotes a path for an "Exec" line when it needs it.
std::string execArgument(const std::string& path) {
    if (path.find_first_of(" \t\"'\\$`") == std::string::npos) {
        return path;
    }
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + '"';
}

} // namespace

fs::path LoginItems::defaultFolder(const ondara::platform::UserFolders& folders) {
    return folders.configHome / "autostart";
}

std::vector<fs::path> LoginItems::searchPathOf(std::string_view variable) {
    std::vector<fs::path> folders;
    while (!variable.empty()) {
        const size_t end = variable.find(':');
        const std::string_view folder = variable.substr(0, end);
        // Only absolute folders: an empty or relative one would name the
        // folder the program happens to run in.
        if (folder.starts_with('/')) {
            folders.emplace_back(folder);
        }
        variable = end == std::string_view::npos ? std::string_view() : variable.substr(end + 1);
    }
    return folders;
}

namespace {

// The value of `key` in the "[Desktop Entry]" group, spaces around "=" allowed.
std::optional<std::string_view> entryValue(std::string_view text, std::string_view key) {
    bool inEntry = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.starts_with('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry || !line.starts_with(key)) {
            continue;
        }
        line.remove_prefix(key.size());
        while (line.starts_with(' ')) {
            line.remove_prefix(1);
        }
        if (!line.starts_with('=')) {
            continue;
        }
        line.remove_prefix(1);
        while (line.starts_with(' ')) {
            line.remove_prefix(1);
        }
        while (line.ends_with(' ') || line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        return line;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> LoginItems::programOfDesktopEntry(std::string_view text) {
    const auto line = entryValue(text, "Exec");
    if (!line) {
        return std::nullopt;
    }
    std::string program;
    if (line->starts_with('"')) {
        for (size_t index = 1; index < line->size() && (*line)[index] != '"'; ++index) {
            if ((*line)[index] == '\\' && index + 1 < line->size()) {
                ++index;
            }
            program += (*line)[index];
        }
    } else {
        program = std::string(line->substr(0, line->find(' ')));
    }
    return program.empty() ? std::nullopt : std::optional(program);
}

bool LoginItems::isDesktopEntryEnabled(std::string_view text) {
    return entryValue(text, "Hidden") != "true" &&
           entryValue(text, "X-GNOME-Autostart-enabled") != "false";
}

bool LoginItems::isFolderUsable() const {
    std::error_code error;
    return !fs::exists(folder_, error) || fs::is_directory(folder_, error);
}

std::optional<fs::path> LoginItems::resolvedProgram(const std::string& program) const {
    std::error_code error;
    if (program.find('/') != std::string::npos) {
        const fs::path resolved = fs::weakly_canonical(program, error);
        return error ? std::nullopt : std::optional(resolved);
    }
    // A bare name is what the session starts from its search path.
    for (const auto& folder : searchPath_) {
        const fs::path candidate = folder / program;
        if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) {
            const fs::path resolved = fs::canonical(candidate, error);
            return error ? std::nullopt : std::optional(resolved);
        }
    }
    return std::nullopt;
}

std::vector<LoginItems::Entry> LoginItems::entriesOfProgram() const {
    std::vector<Entry> entries;
    std::error_code error;
    const fs::path program = fs::weakly_canonical(programPath_, error);
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() != ".desktop") {
            continue;
        }
        const auto text = readSmallFile(it->path());
        const auto named = text ? programOfDesktopEntry(*text) : std::nullopt;
        if (named && resolvedProgram(*named) == program) {
            entries.push_back({it->path(), isDesktopEntryEnabled(*text)});
        }
    }
    return entries;
}

bool LoginItems::isListed() const {
    if (!isFolderUsable()) {
        return false;
    }
    const auto entries = entriesOfProgram();
    return std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.enabled; });
}

ondara::platform::SaveResult LoginItems::writeEntry(const fs::path& file) const {
    const std::string text = "[Desktop Entry]\nType=Application\nName=OndaraLite\nExec=" +
                             execArgument(programPath_.string()) +
                             "\nX-GNOME-Autostart-enabled=true\n";
    // Readable by all, as desktop entries are.
    auto saved = writer_.write(file, text, 0644);
    if (!saved) {
        ondara::systemLog("LoginItems: cannot write %s (%s)\n", file.c_str(),
                          saved.error.message().c_str());
    }
    return saved;
}

ondara::platform::SaveResult LoginItems::toggle() const {
    if (!isFolderUsable()) {
        ondara::systemLog("Could not find valid list of login items for this user!\n");
        return {std::make_error_code(std::errc::not_a_directory)};
    }
    const auto entries = entriesOfProgram();
    const bool listed =
        std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.enabled; });
    if (listed) {
        ondara::platform::SaveResult removed;
        for (const auto& entry : entries) {
            if (std::error_code error; !fs::remove(entry.file, error) && error) {
                ondara::systemLog("LoginItems: cannot remove %s (%s)\n", entry.file.c_str(),
                                  error.message().c_str());
                removed = {error};
            }
        }
        return removed;
    }
    // An entry of the program that is switched off is switched on again in
    // its place (the others go): one entry, one start at login.
    if (!entries.empty()) {
        for (size_t index = 1; index < entries.size(); ++index) {
            std::error_code ignored;
            fs::remove(entries[index].file, ignored);
        }
        return writeEntry(entries.front().file);
    }
    std::error_code error;
    fs::path file = folder_ / (std::string(kEntryName) + ".desktop");
    for (int number = 2; fs::exists(file, error); ++number) {
        file = folder_ / (std::string(kEntryName) + "-" + std::to_string(number) + ".desktop");
    }
    return writeEntry(file);
}
