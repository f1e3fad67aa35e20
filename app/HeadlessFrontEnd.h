#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/AppFrontEnd.h"

namespace ondara::app {

// OndaraLite without a display, for servers and tests: every change of the
// status item prints the title and the menu, every alert, panel and beep a
// line. There is no remote-connect panel; computers to monitor are named on
// the command line.
//
//   title: CPU: 55.0C  AMB: 24.0C
//   menu: Northbridge: 60.0C | [iMac] | SMC AMBIENT AIR: 21C | - | Update all readings now | ...
//   alert: No preferences set: You have not used ...
class HeadlessFrontEnd final : public AppFrontEnd {
  public:
    HeadlessFrontEnd(std::ostream& out, std::function<void(int)> terminate)
        : out_(out), terminate_(std::move(terminate)) {}

    void statusItemDidChange(const StatusItem* item) override;
    void showAlert(const Alert& alert) override;
    void showAlertPanel(const std::string& message) override;
    void setWarningPanelVisible(bool visible) override;
    void showPreferenceNotice() override;
    void beep() override;
    bool openFile(const std::string& path) override;
    bool launchApplication(const std::string& name) override;
    std::optional<std::vector<HostPortPair>>
    runRemoteConnectPanel(const RemoteConnectRequest& request) override;
    void openConnectionWindow() override {}
    void updateConnectionWindow() override {}
    void terminate(int status) override { terminate_(status); }

    // One line of text: line feeds as "\n".
    static std::string oneLine(const std::string& text);

  private:
    void print(const std::string& line);

    std::ostream& out_;
    std::function<void(int)> terminate_;
};

} // namespace ondara::app
