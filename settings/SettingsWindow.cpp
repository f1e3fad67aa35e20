#include "settings/SettingsWindow.h"

#include <algorithm>
#include <limits>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "qtsupport/QtText.h"
#include "sensors/KTRSensorTypes.h"
#include "settings/HistoryWindow.h"
#include "settings/QtValues.h"
#include "settings/SensorSnapshot.h"

namespace ondara::settings {

namespace {

constexpr int kIdentifierRole = Qt::UserRole;
// How long a remembered remote computer is given to describe its sensors.
constexpr double kRemoteSnapshotSeconds = 3;

QString placementText(int placement) {
    static const char* const texts[] = {"Tray", "Menu", "Not shown"};
    return QString::fromLatin1(texts[placement]);
}

} // namespace

QString SettingsWindow::computerOf(const std::string& identifier) const {
    if (!KTRGauge::isUniversalGaugeIdentifierIndicatingRemoteSensor(identifier)) {
        return QStringLiteral("This computer");
    }
    std::optional<std::string> serialNumber;
    KTRGauge::getSensorIdentifier(nullptr, &serialNumber, identifier);
    // By the name its client gave, as the tray's menu names it.
    if (const auto name = computerNames_.find(serialNumber.value_or(""));
        name != computerNames_.end()) {
        return qtText(name->second);
    }
    return QStringLiteral("Remote computer %1").arg(qtText(serialNumber.value_or("?")));
}

SettingsWindow::SettingsWindow(SettingsContext context, std::vector<KTRGauge::Client> computers,
                               QWidget* parent)
    : QWidget(parent), context_(std::move(context)),
      document_(context_.domain, context_.localSerialNumber), computers_(computers) {
    for (const auto& computer : computers) {
        if (!computer) {
            continue;
        }
        const bool local = !computer->isRemote();
        if (const auto serial = computer->machineSerialNumber(), name = computer->machineName();
            !local && serial && name && !name->empty()) {
            computerNames_[*serial] = *name;
        }
        for (const auto& sensor : computer->availableSensorIdentifiers()) {
            const auto identifier = KTRGauge::universalGaugeIdentifierForSensorIdentifier(
                sensor, computer.get(), local);
            const auto description = computer->sensorDescriptionForIdentifier(sensor);
            if (identifier && description) {
                quantities_.emplace(*identifier, description->quantityType());
            }
        }
    }
    setWindowTitle(QStringLiteral("Ondara Settings"));
    sensors_ = new QTreeWidget;
    sensors_->setObjectName("sensors");
    sensors_->setColumnCount(2);
    sensors_->setHeaderLabels({QStringLiteral("Sensor"), QStringLiteral("Shown in")});
    sensors_->header()->setSectionResizeMode(0, QHeaderView::Stretch);

    auto* save = new QPushButton(QStringLiteral("Save"));
    save->setObjectName("save");
    connect(save, &QPushButton::clicked, this, [this] { this->save(); });
    auto* history = new QPushButton(QStringLiteral("History…"));
    history->setObjectName("history");
    connect(history, &QPushButton::clicked, this, [this] { openHistory(); });
    auto* close = new QPushButton(QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    status_ = new QLabel;
    status_->setObjectName("status");

    auto* right = new QVBoxLayout;
    sensorEditor_ = makeSensorEditor();
    right->addWidget(sensorEditor_);
    right->addWidget(makeGlobalEditor());
    right->addStretch();
    auto* columns = new QHBoxLayout;
    columns->addWidget(sensors_, 1);
    columns->addLayout(right);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(status_, 1);
    buttons->addWidget(history);
    buttons->addWidget(close);
    buttons->addWidget(save);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addLayout(buttons);

    fillSensorList();
    connect(sensors_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
                commitSensor();
                const auto identifier =
                    item ? item->data(0, kIdentifierRole).toString() : QString();
                if (identifier.isEmpty()) {
                    current_.reset();
                    sensorEditor_->setEnabled(false);
                } else {
                    loadSensor(stdText(identifier));
                }
            });
    sensorEditor_->setEnabled(false);
}

QWidget* SettingsWindow::makeSensorEditor() {
    auto* box = new QGroupBox(QStringLiteral("Sensor"));
    auto* form = new QFormLayout(box);
    const auto named = [](auto* widget, const char* name) {
        widget->setObjectName(name);
        return widget;
    };
    placement_ = named(new QComboBox, "placement");
    for (int placement = tray; placement <= hidden; ++placement) {
        placement_->addItem(placementText(placement));
    }
    moveUp_ = named(new QPushButton(QStringLiteral("Up")), "moveUp");
    moveDown_ = named(new QPushButton(QStringLiteral("Down")), "moveDown");
    auto* placementRow = new QHBoxLayout;
    placementRow->addWidget(placement_, 1);
    placementRow->addWidget(moveUp_);
    placementRow->addWidget(moveDown_);
    form->addRow(QStringLiteral("Shown in"), placementRow);
    customName_ = named(new QLineEdit, "customName");
    form->addRow(QStringLiteral("Name"), customName_);
    shortName_ = named(new QLineEdit, "shortName");
    form->addRow(QStringLiteral("Short name"), shortName_);
    color_ = named(new QPushButton(QStringLiteral("Choose…")), "color");
    form->addRow(QStringLiteral("Colour"), color_);
    decimalPlaces_ = named(new QSpinBox, "decimalPlaces");
    decimalPlaces_->setRange(0, 4);
    form->addRow(QStringLiteral("Decimal places"), decimalPlaces_);
    const auto limitRow = [&](QCheckBox*& enabled, QDoubleSpinBox*& limit, const char* switchName,
                              const char* limitName, const QString& label) {
        enabled = named(new QCheckBox(QStringLiteral("Alert")), switchName);
        limit = named(new QDoubleSpinBox, limitName);
        limit->setRange(-1e6, 1e6);
        limit->setDecimals(2);
        auto* row = new QHBoxLayout;
        row->addWidget(limit, 1);
        row->addWidget(enabled);
        form->addRow(label, row);
    };
    limitRow(lowEnabled_, lowLimit_, "lowEnabled", "lowLimit", QStringLiteral("Low limit"));
    limitRow(highEnabled_, highLimit_, "highEnabled", "highLimit", QStringLiteral("High limit"));
    alert_ = named(new QCheckBox(QStringLiteral("Alert when a limit is crossed")), "alert");
    form->addRow(QString(), alert_);

    connect(placement_, &QComboBox::activated, this, [this](int placement) {
        if (current_) {
            place(*current_, static_cast<Placement>(placement));
        }
    });
    connect(moveUp_, &QPushButton::clicked, this, [this] { move(-1); });
    connect(moveDown_, &QPushButton::clicked, this, [this] { move(+1); });
    connect(color_, &QPushButton::clicked, this, [this] {
        const auto chosen = QColorDialog::getColor(currentColor_, this);
        if (chosen.isValid()) {
            chooseColor(chosen);
        }
    });
    return box;
}

QWidget* SettingsWindow::makeGlobalEditor() {
    auto* box = new QGroupBox(QStringLiteral("All sensors"));
    auto* form = new QFormLayout(box);
    updateInterval_ = new QSpinBox;
    updateInterval_->setObjectName("updateInterval");
    updateInterval_->setRange(1, 3600);
    updateInterval_->setSuffix(QStringLiteral(" s"));
    form->addRow(QStringLiteral("Update every"), updateInterval_);
    temperatureUnit_ = new QComboBox;
    temperatureUnit_->setObjectName("temperatureUnit");
    temperatureUnit_->addItems({QStringLiteral("Celsius"), QStringLiteral("Fahrenheit"),
                                QStringLiteral("Kelvin"), QStringLiteral("Celsius / Fahrenheit"),
                                QStringLiteral("Fahrenheit / Celsius")});
    form->addRow(QStringLiteral("Temperatures in"), temperatureUnit_);
    shortNames_ = new QCheckBox(QStringLiteral("Short names in the tray"));
    shortNames_->setObjectName("shortNames");
    form->addRow(QString(), shortNames_);
    colors_ = new QCheckBox(QStringLiteral("Colours in the tray"));
    colors_->setObjectName("colors");
    form->addRow(QString(), colors_);
    fontName_ = new QFontComboBox;
    fontName_->setObjectName("fontName");
    fontSize_ = new QDoubleSpinBox;
    fontSize_->setObjectName("fontSize");
    fontSize_->setRange(4, 128);
    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(fontName_, 1);
    fontRow->addWidget(fontSize_);
    form->addRow(QStringLiteral("Tray font"), fontRow);
    alertSound_ = new QCheckBox(QStringLiteral("Beep"));
    alertSound_->setObjectName("alertSound");
    alertPanel_ = new QCheckBox(QStringLiteral("Show a panel"));
    alertPanel_->setObjectName("alertPanel");
    alertOpens_ = new QCheckBox(QStringLiteral("Open"));
    alertOpens_->setObjectName("alertOpens");
    alertPath_ = new QLineEdit;
    alertPath_->setObjectName("alertPath");
    auto* alertRow = new QHBoxLayout;
    alertRow->addWidget(alertSound_);
    alertRow->addWidget(alertPanel_);
    alertRow->addWidget(alertOpens_);
    alertRow->addWidget(alertPath_, 1);
    form->addRow(QStringLiteral("On alert"), alertRow);

    const auto value = [this](const char* key) {
        return qtText(document_.valueText(*SettingsDocument::settingNamed(key)));
    };
    updateInterval_->setValue(value("UpdateInterval").toInt());
    temperatureUnit_->setCurrentIndex(value("TemperatureUnit").toInt());
    shortNames_->setChecked(value("MenuBarShowsShortNames") == "YES");
    colors_->setChecked(value("MenuBarUsesColor") == "YES");
    if (const auto font = value("MenuBarFontName"); !font.isEmpty()) {
        fontName_->setCurrentFont(QFont(font));
    }
    fontSize_->setValue(value("MenuBarFontSize").toDouble());
    alertSound_->setChecked(value("AlertPlaySound") == "YES");
    alertPanel_->setChecked(value("AlertOpensPanel") == "YES");
    alertOpens_->setChecked(value("AlertOpensObject") == "YES");
    alertPath_->setText(value("AlertObjectPath"));
    // No stored name is the system font; it stays so until a font is chosen.
    fontChosen_ = !value("MenuBarFontName").isEmpty();
    connect(fontName_, &QFontComboBox::currentFontChanged, this,
            [this](const QFont&) { fontChosen_ = true; });
    return box;
}

void SettingsWindow::fillSensorList() {
    sensors_->clear();
    // Computers as they come; within each, the quantities in the order of
    // their codes, those of sensors not reported now last.
    std::map<QString, std::map<uint32_t, std::vector<std::string>>> listed;
    std::vector<QString> computerOrder;
    for (const auto& identifier : document_.gaugeIdentifiers()) {
        const auto computer = computerOf(identifier);
        if (!listed.contains(computer)) {
            computerOrder.push_back(computer);
        }
        const auto quantity = quantities_.find(identifier);
        const auto order = quantity == quantities_.end() ? std::numeric_limits<uint32_t>::max()
                                                         : static_cast<uint32_t>(quantity->second);
        listed[computer][order].push_back(identifier);
    }
    for (const auto& computer : computerOrder) {
        auto* computerItem = new QTreeWidgetItem(sensors_, {computer});
        computerItem->setExpanded(true);
        for (const auto& [order, identifiers] : listed[computer]) {
            const auto quantity = order == std::numeric_limits<uint32_t>::max()
                                      ? KTRQuantityTypeUnknown
                                      : static_cast<int32_t>(order);
            auto* quantityItem = new QTreeWidgetItem(
                computerItem,
                QStringList{qtText(KTRGauge::localizedQuantityTypeForType(quantity))});
            quantityItem->setExpanded(true);
            for (const auto& identifier : identifiers) {
                auto* item = new QTreeWidgetItem(quantityItem);
                item->setData(0, kIdentifierRole, qtText(identifier));
            }
        }
    }
    refreshSensorItems();
}

void SettingsWindow::refreshSensorItems() {
    for (auto* item :
         sensors_->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive)) {
        const auto identifier = stdText(item->data(0, kIdentifierRole).toString());
        if (identifier.empty()) {
            continue; // a computer or a quantity
        }
        const auto gauge = document_.gauge(identifier);
        item->setText(0, qtText(gauge ? gauge->customName().value_or(identifier) : identifier));
        item->setToolTip(0, qtText(identifier));
        item->setText(1, placementText(placementOf(identifier)));
    }
}

bool SettingsWindow::selectSensor(const std::string& identifier) {
    for (auto* item :
         sensors_->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive)) {
        if (item->data(0, kIdentifierRole).toString() == qtText(identifier)) {
            sensors_->setCurrentItem(item);
            return true;
        }
    }
    return false;
}

void SettingsWindow::loadSensor(const std::string& identifier) {
    const auto gauge = document_.gauge(identifier);
    if (!gauge) {
        return;
    }
    current_ = identifier;
    sensorEditor_->setEnabled(true);
    placement_->setCurrentIndex(placementOf(identifier));
    customName_->setText(qtText(gauge->customName().value_or("")));
    shortName_->setText(qtText(gauge->shortName().value_or("")));
    currentColor_ = qtColor(gauge->presentationColor());
    color_->setStyleSheet(QStringLiteral("color: %1").arg(currentColor_.name()));
    decimalPlaces_->setValue(std::clamp(gauge->formatTag(), 0, 4));
    lowEnabled_->setChecked(gauge->isEnabledLowThresholdAlert());
    lowLimit_->setValue(gauge->lowThreshold());
    highEnabled_->setChecked(gauge->isEnabledHighThresholdAlert());
    highLimit_->setValue(gauge->highThreshold());
    shownLimits_ = {lowLimit_->value(), highLimit_->value()};
    alert_->setChecked(document_.isAlertTrigger(identifier));
}

void SettingsWindow::chooseColor(const QColor& color) {
    currentColor_ = color;
    color_->setStyleSheet(QStringLiteral("color: %1").arg(color.name()));
}

void SettingsWindow::commitSensor() {
    if (!current_) {
        return;
    }
    const auto gauge = document_.gauge(*current_);
    if (!gauge) {
        return;
    }
    // Only what changed is stored, so that an untouched sensor keeps its
    // stored form to the bit (colours above all).
    const auto name = stdText(customName_->text());
    if (name != gauge->customName().value_or("")) {
        gauge->setCustomName(name);
        gauge->setSpokenName(name);
    }
    gauge->setShortName(stdText(shortName_->text()));
    if (currentColor_ != qtColor(gauge->presentationColor())) {
        gauge->setPresentationColor(storedColor(currentColor_));
    }
    gauge->setFormatTag(decimalPlaces_->value());
    gauge->enableLowThresholdAlert(lowEnabled_->isChecked());
    gauge->enableHighThresholdAlert(highEnabled_->isChecked());
    // The boxes show two decimals: an untouched limit keeps all of its own.
    if (lowLimit_->value() != shownLimits_.first) {
        gauge->setLowThreshold(lowLimit_->value());
    }
    if (highLimit_->value() != shownLimits_.second) {
        gauge->setHighThreshold(highLimit_->value());
    }
    document_.storeGauge(*current_, *gauge);
    document_.setAlertTrigger(*current_, alert_->isChecked());
    refreshSensorItems();
}

void SettingsWindow::commitGlobals() {
    const auto set = [this](const char* key, const QString& value) {
        document_.setValueText(*SettingsDocument::settingNamed(key), stdText(value));
    };
    const auto flag = [](const QCheckBox* box) {
        return box->isChecked() ? QStringLiteral("YES") : QStringLiteral("NO");
    };
    set("UpdateInterval", QString::number(updateInterval_->value()));
    if (const int unit = temperatureUnit_->currentIndex(); unit != document_.temperatureUnit()) {
        // The limits follow the unit; the shown ones are read again.
        document_.setTemperatureUnit(unit, computers_);
        if (current_) {
            loadSensor(*current_);
        }
    }
    set("MenuBarShowsShortNames", flag(shortNames_));
    set("MenuBarUsesColor", flag(colors_));
    if (fontChosen_) {
        set("MenuBarFontName", fontName_->currentFont().family());
    }
    set("MenuBarFontSize", QString::number(fontSize_->value()));
    set("AlertPlaySound", flag(alertSound_));
    set("AlertOpensPanel", flag(alertPanel_));
    set("AlertOpensObject", flag(alertOpens_));
    set("AlertObjectPath", alertPath_->text());
}

SettingsWindow::Placement SettingsWindow::placementOf(const std::string& identifier) const {
    const auto tray = document_.trayIdentifiers();
    if (std::find(tray.begin(), tray.end(), identifier) != tray.end()) {
        return Placement::tray;
    }
    const auto menu = document_.menuIdentifiers();
    return std::find(menu.begin(), menu.end(), identifier) != menu.end() ? Placement::menu
                                                                         : Placement::hidden;
}

void SettingsWindow::place(const std::string& identifier, Placement placement) {
    auto tray = document_.trayIdentifiers();
    auto menu = document_.menuIdentifiers();
    std::erase(tray, identifier);
    std::erase(menu, identifier);
    if (placement == Placement::tray) {
        tray.push_back(identifier);
    } else if (placement == Placement::menu) {
        menu.push_back(identifier);
    }
    if (const auto problem = document_.setTrayAndMenu(tray, menu); !problem.empty()) {
        status_->setText(qtText(problem));
        placement_->setCurrentIndex(placementOf(identifier));
        return;
    }
    status_->clear();
    refreshSensorItems();
}

void SettingsWindow::move(int offset) {
    if (!current_) {
        return;
    }
    auto tray = document_.trayIdentifiers();
    auto menu = document_.menuIdentifiers();
    for (auto* list : {&tray, &menu}) {
        const auto found = std::find(list->begin(), list->end(), *current_);
        if (found == list->end()) {
            continue;
        }
        const auto index = found - list->begin();
        const auto target = index + offset;
        if (target >= 0 && target < static_cast<std::ptrdiff_t>(list->size())) {
            std::swap((*list)[static_cast<size_t>(index)], (*list)[static_cast<size_t>(target)]);
            document_.setTrayAndMenu(tray, menu);
            status_->setText(QStringLiteral("Order: %1 in the %2")
                                 .arg(target + 1)
                                 .arg(list == &tray ? "tray" : "menu"));
        }
        return;
    }
}

void SettingsWindow::openHistory() {
    if (!history_) {
        // Its views wait in the document for "Save", as every other edit does.
        HistoryWindow::Options options;
        options.feed.refreshSeconds = updateInterval_->value();
        options.savesViews = false;
        history_ = new HistoryWindow(context_, options);
        history_->setAttribute(Qt::WA_DeleteOnClose);
        history_->resize(1000, 640);
    }
    history_->show();
    history_->raise();
}

bool SettingsWindow::save() {
    commitSensor();
    commitGlobals();
    if (const auto saved = document_.save(); !saved) {
        status_->setText(QStringLiteral("Cannot write %1: %2")
                             .arg(qtText(context_.domain->file().string()))
                             .arg(qtText(saved.error.message())));
        return false;
    }
    status_->setText(QStringLiteral("Saved"));
    return true;
}

std::vector<KTRGauge::Client> prepareSettings(const SettingsContext& context) {
    SettingsDocument document(context.domain, context.localSerialNumber, context.trayDomain);
    const auto local = context.localSensors ? context.localSensors() : nullptr;
    std::vector<KTRGauge::Client> computers;
    if (local) {
        computers.push_back(local);
    }
    if (!document.hasLocalPreferences()) {
        document.createLocalPreferences(local);
        document.save();
    } else if (document.addSensorsOfClient(local) > 0) {
        document.save();
    }
    // Sensors of the remembered remote computers that answer now; kept in
    // the domain's unsaved changes until the window saves.
    for (const auto& [host, port] : document.rememberedRemoteComputers()) {
        if (auto snapshot = SensorSnapshot::ofComputer(host, port, kRemoteSnapshotSeconds)) {
            computers.push_back(std::make_shared<SensorSnapshot>(std::move(*snapshot)));
            document.addSensorsOfClient(computers.back());
        }
    }
    return computers;
}

int runSettingsWindow(int argc, char* argv[], const SettingsContext& context) {
    QApplication application(argc, argv);
    SettingsWindow window(context, prepareSettings(context));
    window.show();
    return application.exec();
}

} // namespace ondara::settings
