#include "app/qt/AlertPanels.h"

#include <QApplication>
#include <QPushButton>

#include <algorithm>

#include "qtsupport/QtText.h"
#include "sensors/Localization.h"
#include "sensors/StringFormat.h"

namespace ondara::app {

AlertPanels::~AlertPanels() {
    for (const auto& open : open_) {
        if (open.box) {
            open.box->disconnect();
            delete open.box;
        }
    }
}

std::string AlertPanels::mergedText(const std::string& firstText,
                                    const std::vector<std::string>& otherComputers) {
    if (otherComputers.empty()) {
        return firstText;
    }
    std::string names;
    for (size_t index = 0; index < otherComputers.size(); ++index) {
        if (index > 0) {
            names += index + 1 == otherComputers.size() ? localizedString(" and ") : ", ";
        }
        names += "'" + otherComputers[index] + "'";
    }
    return firstText + "\n\n" + formatString("The same holds for %s.", names.c_str());
}

void AlertPanels::forgetClosed() {
    std::erase_if(open_, [](const Open& open) { return !open.box || !open.box->isVisible(); });
}

bool AlertPanels::anyOpen() const {
    return std::any_of(open_.begin(), open_.end(),
                       [](const Open& open) { return open.box && open.box->isVisible(); });
}

std::vector<QMessageBox*> AlertPanels::openPanels() const {
    std::vector<QMessageBox*> boxes;
    for (const auto& open : open_) {
        if (open.box && open.box->isVisible()) {
            boxes.push_back(open.box);
        }
    }
    return boxes;
}

void AlertPanels::show(const Alert& alert) {
    forgetClosed();
    for (auto& open : open_) {
        if (open.title != alert.title) {
            continue;
        }
        const bool aboutComputers = alert.computer && !open.computers.empty();
        if (!aboutComputers && open.text != alert.text) {
            continue;
        }
        if (aboutComputers && std::find(open.computers.begin(), open.computers.end(),
                                        *alert.computer) == open.computers.end()) {
            open.computers.push_back(*alert.computer);
            open.box->setInformativeText(
                qtText(mergedText(open.text, std::vector<std::string>(open.computers.begin() + 1,
                                                                      open.computers.end()))));
        }
        open.box->raise();
        return;
    }

    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("OndaraLite"),
                                qtText(alert.title), QMessageBox::Ok);
    // Names come from other computers: shown as they are, never as markup.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(qtText(alert.text));
    box->setModal(false);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (!alert.actionTitle.empty() && alert.action) {
        QPushButton* button = box->addButton(qtText(alert.actionTitle), QMessageBox::AcceptRole);
        QObject::connect(button, &QPushButton::clicked, box, [this, action = alert.action] {
            // Once the panel is gone: the action may open windows of its own.
            QMetaObject::invokeMethod(&context_, action, Qt::QueuedConnection);
        });
    }
    QObject::connect(box, &QMessageBox::finished, box, [this] {
        // The box is still visible while it finishes.
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                forgetClosed();
                if (!anyOpen() && lastClosed_) {
                    lastClosed_();
                }
            },
            Qt::QueuedConnection);
    });
    open_.push_back(
        {box, alert.title, alert.text,
         alert.computer ? std::vector<std::string>{*alert.computer} : std::vector<std::string>{}});
    box->show();
    box->raise();
}

} // namespace ondara::app
