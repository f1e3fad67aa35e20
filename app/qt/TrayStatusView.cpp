#include "app/qt/TrayStatusView.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>

#include "app/qt/StatusNotifierItem.h"
#include "app/qt/TrayIcons.h"
#include "qtsupport/QtText.h"

namespace ondara::app {

namespace {

const QString kApplication = QStringLiteral("OndaraLite");

} // namespace

TrayStatusView::TrayStatusView(QMenu& menu, const QDBusConnection& bus,
                               std::function<void()> modeChanged)
    : menu_(menu), modeChanged_(std::move(modeChanged)) {
    if (bus.isConnected()) {
        item_ = std::make_unique<StatusNotifierItem>(
            bus, kApplication, kApplication,
            [this](bool hosted) { setMode(hosted ? Mode::statusNotifier : Mode::trayIcons); });
    }
    if (item_ && item_->isRegistered()) {
        item_->setMenu(&menu_);
        item_->setActive(false); // until there is something to show
    } else {
        item_.reset();
        mode_ = Mode::trayIcons;
    }
}

TrayStatusView::~TrayStatusView() {
    icons_.clear();
    item_.reset();
}

QString TrayStatusView::labelGuide(const QString& label) {
    QString guide;
    for (qsizetype index = 0; index < label.size(); ++index) {
        if (!label[index].isDigit()) {
            guide += label[index];
            continue;
        }
        // A run of digits; the first run of a number gets room for one more.
        const bool startsNumber =
            index == 0 || !(label[index - 1] == '.' || label[index - 1] == ',');
        if (startsNumber) {
            guide += '0';
        }
        while (index < label.size() && label[index].isDigit()) {
            guide += '0';
            ++index;
        }
        --index;
    }
    return guide;
}

TrayStatusView::Shown TrayStatusView::compose(const StatusItem& item) {
    Shown shown;
    if (!item.showsIcon) {
        shown.label = qtText(item.title.plainText()).trimmed();
    }
    shown.toolTip = shown.label.isEmpty() ? kApplication : shown.label;
    for (const auto& reading : item.titleReadings) {
        shown.alert = shown.alert || reading.alert;
        if (item.titleUsesColor && reading.hasValue && !shown.fill) {
            shown.fill = qtColor(reading.color);
        }
        // Without colours, in the desktop's text colour, which suits its panels.
        shown.icons.emplace_back(readingIconText(reading),
                                 item.titleUsesColor
                                     ? qtColor(reading.color)
                                     : QGuiApplication::palette().color(QPalette::WindowText));
    }
    if (shown.icons.empty()) {
        shown.icons.emplace_back(QString(), QColor()); // the application's icon
    }
    return shown;
}

void TrayStatusView::show(const StatusItem& item) {
    wanted_ = compose(item);
    visible_ = true;
    present();
}

void TrayStatusView::hide() {
    // The controller removes its status item and makes a new one in the same
    // pass: hide only what is still hidden once the loop is back.
    visible_ = false;
    QTimer::singleShot(0, &context_, [this] {
        if (!visible_) {
            present();
        }
    });
}

void TrayStatusView::setMode(Mode mode) {
    if (mode == mode_) {
        return;
    }
    mode_ = mode;
    present();
    if (modeChanged_) {
        modeChanged_();
    }
}

void TrayStatusView::present() {
    const bool shown = visible_ && wanted_;
    if (mode_ != Mode::trayIcons || !shown) {
        icons_.clear();
        iconsShow_.clear();
        shownTexts_.clear();
    }
    if (item_ && (mode_ != Mode::statusNotifier || !shown)) {
        item_->setActive(false);
    }
    if (!shown) {
        return;
    }
    if (mode_ == Mode::statusNotifier) {
        presentStatusNotifier(*wanted_);
    } else if (mode_ == Mode::trayIcons) {
        presentTrayIcons(*wanted_);
    }
}

void TrayStatusView::presentStatusNotifier(const Shown& shown) {
    item_->setLabel(shown.label, labelGuide(shown.label));
    item_->setToolTip(kApplication, shown.toolTip);
    if (!itemShows_ || itemShows_->fill != shown.fill || itemShows_->alert != shown.alert) {
        item_->setIcon(paintStatusIcon(shown.fill, shown.alert, kIconSide));
    }
    itemShows_ = shown;
    item_->setActive(true);
}

void TrayStatusView::presentTrayIcons(const Shown& shown) {
    const size_t count = shown.icons.size();
    if (icons_.size() != count) {
        icons_.clear();
        iconsShow_.assign(count, {QStringLiteral("\n"), QColor()}); // nothing drawn yet
        shownTexts_.assign(count, QString());
        icons_.resize(count);
        // XEmbed trays such as trayer place an icon made later before those
        // made earlier: made from the last reading to the first, the icons
        // read in the title's order.
        for (size_t index = count; index-- > 0;) {
            icons_[index] = std::make_unique<QSystemTrayIcon>();
            icons_[index]->setContextMenu(&menu_);
            QObject::connect(icons_[index].get(), &QSystemTrayIcon::activated, &context_,
                             [this](QSystemTrayIcon::ActivationReason reason) {
                                 if (reason == QSystemTrayIcon::Trigger) {
                                     menu_.popup(QCursor::pos());
                                 }
                             });
        }
    }
    for (size_t index = 0; index < count; ++index) {
        QSystemTrayIcon& icon = *icons_[index];
        if (iconsShow_[index] != shown.icons[index]) {
            const auto& [text, color] = shown.icons[index];
            const QImage image = text.isEmpty() ? paintLiteIcon(kIconSide)
                                                : paintReadingIcon(text, color, kIconSide);
            icon.setIcon(QIcon(QPixmap::fromImage(image)));
            iconsShow_[index] = shown.icons[index];
            shownTexts_[index] = fittedReadingText(text, kIconSide);
        }
        if (icon.toolTip() != shown.toolTip) {
            icon.setToolTip(shown.toolTip);
        }
    }
    for (size_t index = count; index-- > 0;) {
        if (!icons_[index]->isVisible()) {
            icons_[index]->show();
        }
    }
}

void TrayStatusView::printState(std::ostream& out) const {
    switch (mode_) {
    case Mode::undecided:
        out << "tray: undecided\n";
        break;
    case Mode::statusNotifier:
        out << "tray: statusnotifier " << stdText(item_->serviceName()) << '\n';
        out << "label: " << (wanted_ ? stdText(wanted_->label) : std::string()) << '\n';
        break;
    case Mode::trayIcons: {
        out << "tray: icons available " << QSystemTrayIcon::isSystemTrayAvailable();
        for (size_t index = 0; index < icons_.size(); ++index) {
            const QRect place = icons_[index]->geometry();
            out << " geometry " << place.x() << ',' << place.y() << ',' << place.width() << ','
                << place.height() << " \"" << stdText(shownTexts_[index]) << '"';
        }
        out << '\n';
        break;
    }
    }
    out << "tooltip: " << (wanted_ ? stdText(wanted_->toolTip) : std::string()) << '\n';
}

} // namespace ondara::app
