#pragma once

#include <QColor>
#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "app/StatusItem.h"

class QMenu;
class QSystemTrayIcon;

namespace ondara::app {

class StatusNotifierItem;

// How the status item appears on the desktop. Where a panel hosts
// StatusNotifierItems, as one item of our own whose label is the title's
// text and whose icon carries the colour (of the first reading, or the
// alert state); elsewhere (XEmbed trays) as one tray icon per reading of
// the title, each showing its number in large digits, the whole title in
// their tooltips. Never both: Qt's own tray icon would register a second
// item with the panel. All icons share `menu`.
class TrayStatusView {
  public:
    enum class Mode { undecided, statusNotifier, trayIcons };
    static constexpr int kIconSide = 22;

    // `bus` is the session bus (unconnected: tray icons at once);
    // `modeChanged` runs whenever the view switched between the two forms.
    TrayStatusView(QMenu& menu, const QDBusConnection& bus, std::function<void()> modeChanged);
    ~TrayStatusView();
    TrayStatusView(const TrayStatusView&) = delete;
    TrayStatusView& operator=(const TrayStatusView&) = delete;

    void show(const StatusItem& item);
    void hide();
    Mode mode() const { return mode_; }

    // "tray: ..." with the form and, for tray icons, the place and text of
    // each ("geometry X,Y,W,H \"48°\""); then "label: ..." for a panel item,
    // and "tooltip: ...".
    void printState(std::ostream& out) const;

    // The text a panel reserves room for: the label with every number one
    // digit wider, all digits zeros ("CPU: 48C" gives "CPU: 000C").
    static QString labelGuide(const QString& label);

  private:
    struct Shown {
        QString label;
        QString toolTip;
        std::optional<QColor> fill;
        bool alert = false;
        // Per tray icon: its text and colour.
        std::vector<std::pair<QString, QColor>> icons;
    };

    void setMode(Mode mode);
    void present();
    void presentStatusNotifier(const Shown& shown);
    void presentTrayIcons(const Shown& shown);
    static Shown compose(const StatusItem& item);

    QMenu& menu_;
    std::function<void()> modeChanged_;
    // Owns the view's delayed work.
    QObject context_;
    std::unique_ptr<StatusNotifierItem> item_;
    std::vector<std::unique_ptr<QSystemTrayIcon>> icons_;
    Mode mode_ = Mode::undecided;
    bool visible_ = false;
    std::optional<Shown> wanted_;
    // What the item and the icons show now, to change only what changed.
    std::optional<Shown> itemShows_;
    std::vector<std::pair<QString, QColor>> iconsShow_;
    std::vector<QString> shownTexts_; // as drawn, shortened to fit
    QString guide_;
};

} // namespace ondara::app
