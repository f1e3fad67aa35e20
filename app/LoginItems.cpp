#include "app/LoginItems.h"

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

std::optional<std::string> LoginItems::programOfDesktopEntry(std::string_view text) {
    bool inEntry = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.starts_with('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry || !line.starts_with("Exec")) {
            continue;
        }
        line.remove_prefix(4);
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
        std::string program;
        if (line.starts_with('"')) {
            for (size_t index = 1; index < line.size() && line[index] != '"'; ++index) {
                if (line[index] == '\\' && index + 1 < line.size()) {
                    ++index;
                }
                program += line[index];
            }
        } else {
            program = std::string(line.substr(0, line.find(' ')));
        }
        return program.empty() ? std::nullopt : std::optional(program);
    }
    return std::nullopt;
}

bool LoginItems::isFolderUsable() const {
    std::error_code error;
    return !fs::exists(folder_, error) || fs::is_directory(folder_, error);
}

std::vector<fs::path> LoginItems::entriesOfProgram() const {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() != ".desktop") {
            continue;
        }
        const auto text = readSmallFile(it->path());
        const auto program = text ? programOfDesktopEntry(*text) : std::nullopt;
        if (!program) {
            continue;
        }
        std::error_code resolveError;
        const fs::path resolved = fs::weakly_canonical(*program, resolveError);
        if (!resolveError && resolved == programPath_) {
            entries.push_back(it->path());
        }
    }
    return entries;
}

bool LoginItems::isListed() const {
    return isFolderUsable() && !entriesOfProgram().empty();
}

ondara::platform::SaveResult LoginItems::toggle() const {
    if (!isFolderUsable()) {
        ondara::systemLog("Could not find valid list of login items for this user!\n");
        return {std::make_error_code(std::errc::not_a_directory)};
    }
    const auto entries = entriesOfProgram();
    if (!entries.empty()) {
        ondara::platform::SaveResult removed;
        for (const auto& entry : entries) {
            if (std::error_code error; !fs::remove(entry, error) && error) {
                ondara::systemLog("LoginItems: cannot remove %s (%s)\n", entry.c_str(),
                                  error.message().c_str());
                removed = {error};
            }
        }
        return removed;
    }
    std::error_code error;
    fs::path file = folder_ / (std::string(kEntryName) + ".desktop");
    for (int number = 2; fs::exists(file, error); ++number) {
        file = folder_ / (std::string(kEntryName) + "-" + std::to_string(number) + ".desktop");
    }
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
