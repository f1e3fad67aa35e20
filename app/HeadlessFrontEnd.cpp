#include "app/HeadlessFrontEnd.h"

#include <filesystem>

#include "sensors/PrintableText.h"

namespace ondara::app {

std::string HeadlessFrontEnd::oneLine(const std::string& text) {
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            line += "\\n";
        } else {
            line += c;
        }
    }
    return printableText(line);
}

void HeadlessFrontEnd::print(const std::string& line) {
    out_ << line << '\n' << std::flush;
}

void HeadlessFrontEnd::statusItemDidChange(const StatusItem* item) {
    if (!item) {
        print("status item removed");
        return;
    }
    print("title: " + (item->showsIcon ? std::string("[icon]") : oneLine(item->title.plainText())));
    std::string menu = "menu:";
    const char* separator = " ";
    for (const auto& entry : item->menu) {
        menu += separator;
        separator = " | ";
        if (entry.action == MenuAction::separator) {
            menu += "-";
            continue;
        }
        if (entry.action == MenuAction::heading) {
            menu += "[" + oneLine(entry.title) + "]";
            continue;
        }
        if (entry.action == MenuAction::toggleLoginItem) {
            menu += entry.checked ? "[x] " : "[ ] ";
        }
        menu += oneLine(entry.title);
    }
    print(menu);
}

void HeadlessFrontEnd::showAlert(const Alert& alert) {
    print("alert: " + oneLine(alert.title) + ": " + oneLine(alert.text) +
          (alert.actionTitle.empty() ? "" : " [" + oneLine(alert.actionTitle) + "]"));
}

void HeadlessFrontEnd::showAlertPanel(const std::string& message) {
    print("alert panel: " + oneLine(message));
}

void HeadlessFrontEnd::setWarningPanelVisible(bool visible) {
    print(visible ? "warning panel: shown" : "warning panel: hidden");
}

void HeadlessFrontEnd::showPreferenceNotice() {
    print("notice: the settings of Ondara have changed");
}

void HeadlessFrontEnd::beep() {
    print("beep");
}

bool HeadlessFrontEnd::openFile(const std::string& path) {
    // Nothing opens files without a desktop: only say which one.
    std::error_code error;
    const bool exists = std::filesystem::exists(path, error);
    print("open: " + oneLine(path) + (exists ? "" : " (missing)"));
    return exists;
}

bool HeadlessFrontEnd::launchApplication(const std::string& name) {
    print("launch: " + oneLine(name) + " (not available)");
    return false;
}

std::optional<std::vector<HostPortPair>>
HeadlessFrontEnd::runRemoteConnectPanel(const RemoteConnectRequest&) {
    print("remote-connect panel: not available without a display");
    return std::nullopt;
}

} // namespace ondara::app
