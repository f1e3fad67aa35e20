#pragma once

#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

#include "app/AppFrontEnd.h"

namespace ondara::app {

// The tray's message panels. Each is a message box that never blocks: it is
// shown and the caller goes on, so that the update cycle keeps running while
// it is open. A panel already open takes in what would stack on it: the same
// panel again is only brought to the front, and a panel of the same title
// about another computer adds that computer to the open one, whose text then
// names them all. The window is titled by the application; the panel's
// title is its bold first line, where it fits.
class AlertPanels {
  public:
    // `lastClosed` runs whenever the last open panel was closed.
    explicit AlertPanels(std::function<void()> lastClosed = {})
        : lastClosed_(std::move(lastClosed)) {}
    ~AlertPanels();
    AlertPanels(const AlertPanels&) = delete;
    AlertPanels& operator=(const AlertPanels&) = delete;

    void show(const Alert& alert);
    bool anyOpen() const;
    // The open panels, oldest first.
    std::vector<QMessageBox*> openPanels() const;

    // The text of a panel about several computers: the first one's text, and
    // a line naming the others ("The same holds for 'B' and 'C'.").
    static std::string mergedText(const std::string& firstText,
                                  const std::vector<std::string>& otherComputers);

  private:
    struct Open {
        QPointer<QMessageBox> box;
        std::string title;
        std::string text;
        std::vector<std::string> computers;
    };

    void forgetClosed();

    std::function<void()> lastClosed_;
    std::vector<Open> open_;
    // Owns the work queued for later, dropped with it.
    QObject context_;
};

} // namespace ondara::app
