#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/StatusItem.h"
#include "client/KTRHostSpecifier.h"

// What the remote-connect panel is told before it runs.
struct RemoteConnectRequest {
    std::string serviceType;
    uint16_t defaultPort = 0;
    std::string detailDelimiter;
    std::string localizedDetailName;
    std::vector<KTRHostSpecifier> connectedHosts;
};
using HostPortPair = std::pair<std::string, uint16_t>;

// A message panel: a title, a text and "OK". It never blocks: the update
// cycle goes on while it is open.
struct Alert {
    Alert(std::string title, std::string text, std::optional<std::string> computer = std::nullopt)
        : title(std::move(title)), text(std::move(text)), computer(std::move(computer)) {}

    std::string title;
    std::string text;
    // The computer it is about, by name. Panels of the same title about
    // several computers are shown as one that names them all, and the same
    // panel twice as one.
    std::optional<std::string> computer;
    // A second button beside "OK" and what it does (none when empty).
    std::string actionTitle;
    std::function<void()> action;
};

// The toolkit as AppController sees it: the status item, alerts and panels,
// the beep, the workspace (open a file, launch an application) and the end
// of the program. The Qt tray and the headless program implement it.
class AppFrontEnd {
  public:
    virtual ~AppFrontEnd() = default;

    // The status item was created (present true), removed (false), or its
    // title or menu changed.
    virtual void statusItemDidChange(const StatusItem* item) = 0;
    virtual void showAlert(const Alert& alert) = 0;
    // The non-blocking alert panel, brought to the front with a new message.
    virtual void showAlertPanel(const std::string& message) = 0;
    // The panel shown while the failed local client is replaced.
    virtual void setWarningPanelVisible(bool visible) = 0;
    // The notice that the full edition's settings changed; it offers to
    // start the program again with them.
    virtual void showPreferenceNotice() = 0;
    virtual void beep() = 0;
    // Opens the file with its default application; false when that failed.
    virtual bool openFile(const std::string& path) = 0;
    // Launches an application by name; false when that failed.
    virtual bool launchApplication(const std::string& name) = 0;
    // Runs the remote-connect panel modally; the chosen hosts and ports, none
    // when it was cancelled.
    virtual std::optional<std::vector<HostPortPair>>
    runRemoteConnectPanel(const RemoteConnectRequest& request) = 0;
    virtual void openConnectionWindow() = 0;
    // The list of monitored computers changed.
    virtual void updateConnectionWindow() = 0;
    // Ends the program with `status` once the current callback returns.
    virtual void terminate(int status) = 0;
};
