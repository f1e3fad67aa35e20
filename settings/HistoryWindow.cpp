#include "settings/HistoryWindow.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QStringList>
#include <QTabWidget>
#include <QVBoxLayout>

#include "acquisition/KTRSensorHistory.h"
#include "history/HistorySeries.h"
#include "qtsupport/QtText.h"
#include "settings/HistoryGraph.h"
#include "settings/QtValues.h"

namespace ondara::settings {

using history::HistorySpan;

namespace {

constexpr int kIdentifierRole = Qt::UserRole;

QPixmap swatch(const QColor& color) {
    QPixmap pixmap(12, 12);
    pixmap.fill(color);
    return pixmap;
}

// A gauge's colour; the default, black, gives way to one of a palette by the
// sensor's place in the list, so that the curves of sensors nobody coloured
// can be told apart.
QColor curveColor(const KTRGauge& gauge, int row) {
    static const QColor kPalette[] = {
        QColor(31, 119, 180),  QColor(255, 127, 14), QColor(44, 160, 44),   QColor(214, 39, 40),
        QColor(148, 103, 189), QColor(140, 86, 75),  QColor(227, 119, 194), QColor(127, 127, 127),
        QColor(188, 189, 34),  QColor(23, 190, 207)};
    if (gauge.presentationColor() != Color::black()) {
        return qtColor(gauge.presentationColor());
    }
    return kPalette[size_t(row) % std::size(kPalette)];
}

int integerSetting(const SettingsDocument& document, const char* key) {
    return qtText(document.valueText(*SettingsDocument::settingNamed(key))).toInt();
}

bool switchSetting(const SettingsDocument& document, const char* key) {
    return document.valueText(*SettingsDocument::settingNamed(key)) == "YES";
}

} // namespace

// What the window holds of one computer: its latest report's copies.
struct HistoryWindow::ComputerData {
    explicit ComputerData(HistoryComputer where) : address(std::move(where)) {}

    HistoryComputer address;
    ComputerHistories::Status status = ComputerHistories::Status::connecting;
    // The feed's description of its sensors, and the window's own copy.
    std::shared_ptr<const SensorSnapshot> reported;
    std::shared_ptr<SensorSnapshot> sensors;
    std::unordered_map<std::string, SensorHistoryRing> longTerm;
    std::unordered_map<std::string, SensorHistoryRing> shortTerm;
    double pollingSince = std::numeric_limits<double>::infinity();

    QString name() const {
        if (address.host.empty()) {
            return QStringLiteral("this computer");
        }
        if (sensors && sensors->name && !sensors->name->empty()) {
            return qtText(*sensors->name);
        }
        return QStringLiteral("%1 port %2").arg(qtText(address.host)).arg(address.port);
    }
};

struct HistoryWindow::Sensor {
    size_t computer = 0;
    std::string sensorIdentifier;
    std::shared_ptr<KTRGauge> gauge;
};

struct HistoryWindow::Page {
    int32_t quantityType = 0;
    QWidget* widget = nullptr;
    QListWidget* list = nullptr;
    QComboBox* span = nullptr;
    HistoryGraph* graph = nullptr;
    QLabel* readOut = nullptr;
    // The sensors of the type, in the list's order, and those a window not
    // stored yet shows: this computer's.
    std::vector<std::string> listed;
    std::vector<std::string> initiallyShown;
};

HistoryWindow::HistoryWindow(SettingsContext context, Options options, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), options_(std::move(options)),
      document_(context_.domain, context_.localSerialNumber),
      views_(document_, [this](const std::string& identifier) -> std::optional<int32_t> {
          const auto found = sensors_.find(identifier);
          if (found == sensors_.end()) {
              return std::nullopt;
          }
          return found->second.gauge->sensorQuantityType();
      }) {
    setWindowTitle(QStringLiteral("Ondara History"));
    KTRGauge::setPreferredTemperatureDisplayUnit(integerSetting(document_, "TemperatureUnit"));
    tabs_ = new QTabWidget;
    tabs_->setObjectName("tabs");
    status_ = new QLabel;
    status_->setObjectName("status");
    status_->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_, 1);
    layout->addWidget(status_);
    connect(tabs_, &QTabWidget::currentChanged, this, [this] {
        if (auto* page = currentPage()) {
            drawPage(*page);
        }
    });

    std::vector<HistoryComputer> computers = {{}};
    for (const auto& [host, port] : document_.rememberedRemoteComputers()) {
        computers.push_back({host, port});
    }
    for (const auto& address : computers) {
        computers_.emplace_back(address);
    }
    showStatus();
    feed_ = std::make_unique<HistoryFeed>(
        computers, options_.feed, [this](std::shared_ptr<const ComputerHistories> report) {
            // From the feed's thread to this one.
            QMetaObject::invokeMethod(
                this, [this, report = std::move(report)] { receive(report); },
                Qt::QueuedConnection);
        });
}

HistoryWindow::~HistoryWindow() {
    feed_.reset();
}

double HistoryWindow::now() const {
    return options_.now ? options_.now()
                        : KTRSensorHistory::secondsSince1970(KTRSensorHistoryNow());
}

QWidget* HistoryWindow::pageOfQuantityType(int32_t quantityType) const {
    for (const auto& page : pages_) {
        if (page->quantityType == quantityType) {
            return page->widget;
        }
    }
    return nullptr;
}

HistoryWindow::Page* HistoryWindow::currentPage() {
    for (const auto& page : pages_) {
        if (page->widget == tabs_->currentWidget()) {
            return page.get();
        }
    }
    return nullptr;
}

void HistoryWindow::receive(std::shared_ptr<const ComputerHistories> report) {
    auto& computer = computers_[report->computer];
    bool sensorsChanged = false;
    if (report->status == ComputerHistories::Status::ready) {
        if (report->sensors != computer.reported) {
            computer.reported = report->sensors;
            computer.sensors = std::make_shared<SensorSnapshot>(*report->sensors);
            sensorsChanged = true;
        }
        if (report->longTerm) {
            computer.longTerm = *report->longTerm;
        }
        computer.shortTerm = report->shortTerm;
        computer.pollingSince = report->pollingSince;
    } else if (computer.sensors) {
        // A computer that went away shows nothing until it answers again.
        computer = ComputerData(computer.address);
        sensorsChanged = true;
    }
    computer.status = report->status;
    if (sensorsChanged) {
        rebuildSensors();
        rebuildPages();
    } else if (auto* page = currentPage()) {
        // The long-term histories change once a minute; the polls only show
        // in the ten minutes.
        if (report->longTerm ||
            views_.view(page->quantityType, page->initiallyShown).span == HistorySpan::tenMinutes) {
            drawPage(*page);
        }
    }
    showStatus();
}

void HistoryWindow::rebuildSensors() {
    sensors_.clear();
    for (size_t index = 0; index < computers_.size(); ++index) {
        const auto& client = computers_[index].sensors;
        if (!client) {
            continue;
        }
        for (const auto& identifier : client->availableSensorIdentifiers()) {
            const auto universal = KTRGauge::universalGaugeIdentifierForSensorIdentifier(
                identifier, client.get(), index == 0);
            if (!universal) {
                continue;
            }
            // The settings' gauge, else one with the names the sensor brings.
            auto gauge = document_.gauge(*universal);
            if (gauge) {
                gauge->connectToClient(client);
            } else {
                gauge = KTRGauge::initForSensorIdentifier(identifier, client);
            }
            if (gauge && gauge->valueConverter()) {
                sensors_[*universal] = Sensor{index, identifier, gauge};
            }
        }
    }
}

void HistoryWindow::rebuildPages() {
    std::set<int32_t> types;
    for (const auto& [identifier, sensor] : sensors_) {
        types.insert(sensor.gauge->sensorQuantityType());
    }
    std::set<int32_t> shown;
    for (const auto& page : pages_) {
        shown.insert(page->quantityType);
    }
    if (types != shown) {
        const auto* current = currentPage();
        const bool hadCurrent = current != nullptr;
        const int32_t currentType = hadCurrent ? current->quantityType : 0;
        const QSignalBlocker blocker(tabs_);
        tabs_->clear();
        for (auto& page : pages_) {
            delete page->widget;
        }
        pages_.clear();
        for (const int32_t type : types) {
            auto page = std::make_unique<Page>();
            page->quantityType = type;
            page->widget = new QWidget;
            page->list = new QListWidget;
            page->list->setObjectName("sensors");
            page->span = new QComboBox;
            page->span->setObjectName("span");
            for (const auto span : history::kHistorySpans) {
                page->span->addItem(qtText(std::string(history::spanTitle(span))));
            }
            page->graph = new HistoryGraph;
            page->graph->setObjectName("graph");
            page->readOut = new QLabel;
            page->readOut->setObjectName("readOut");
            page->readOut->setWordWrap(true);
            page->readOut->setMinimumHeight(page->readOut->fontMetrics().height() * 2);
            auto* right = new QVBoxLayout;
            right->addWidget(page->span, 0, Qt::AlignLeft);
            right->addWidget(page->graph, 1);
            right->addWidget(page->readOut);
            auto* columns = new QHBoxLayout(page->widget);
            columns->addWidget(page->list, 1);
            columns->addLayout(right, 3);

            auto* raw = page.get();
            connect(page->list, &QListWidget::itemChanged, this,
                    [this, raw](QListWidgetItem* item) { toggle(*raw, item); });
            connect(page->span, &QComboBox::activated, this, [this, raw](int index) {
                chooseSpan(*raw, history::kHistorySpans[size_t(index)]);
            });
            page->graph->onReadOut = [label = page->readOut](const QString& readOut) {
                label->setText(readOut);
            };
            tabs_->addTab(page->widget, QString());
            if (hadCurrent && type == currentType) {
                tabs_->setCurrentWidget(page->widget);
            }
            pages_.push_back(std::move(page));
        }
    }
    for (auto& page : pages_) {
        fillPage(*page);
    }
}

void HistoryWindow::fillPage(Page& page) {
    std::vector<std::pair<const std::string*, const Sensor*>> ofType;
    for (const auto& [identifier, sensor] : sensors_) {
        if (sensor.gauge->sensorQuantityType() == page.quantityType) {
            ofType.emplace_back(&identifier, &sensor);
        }
    }
    // This computer's first, then each remote one's; by name within each.
    std::stable_sort(ofType.begin(), ofType.end(), [](const auto& a, const auto& b) {
        if (a.second->computer != b.second->computer) {
            return a.second->computer < b.second->computer;
        }
        return a.second->gauge->compare(*b.second->gauge) < 0;
    });
    page.listed.clear();
    page.initiallyShown.clear();
    for (const auto& [identifier, sensor] : ofType) {
        page.listed.push_back(*identifier);
        if (sensor->computer == 0) {
            page.initiallyShown.push_back(*identifier);
        }
    }
    const auto view = views_.view(page.quantityType, page.initiallyShown);
    tabs_->setTabText(tabs_->indexOf(page.widget), qtText(view.windowName));
    {
        const QSignalBlocker blocker(page.list);
        page.list->clear();
        for (const auto& [identifier, sensor] : ofType) {
            const auto& gauge = *sensor->gauge;
            QString name = qtText(
                gauge.customName().value_or(gauge.sensorName().value_or(sensor->sensorIdentifier)));
            if (sensor->computer != 0) {
                name += QStringLiteral(" (%1)").arg(computers_[sensor->computer].name());
            }
            auto* item = new QListWidgetItem(swatch(curveColor(gauge, page.list->count())), name);
            item->setData(kIdentifierRole, qtText(*identifier));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            const auto& shown = view.shownSensors;
            item->setCheckState(std::find(shown.begin(), shown.end(), *identifier) != shown.end()
                                    ? Qt::Checked
                                    : Qt::Unchecked);
            page.list->addItem(item);
        }
    }
    {
        const QSignalBlocker blocker(page.span);
        const auto found =
            std::find(history::kHistorySpans.begin(), history::kHistorySpans.end(), view.span);
        page.span->setCurrentIndex(int(found - history::kHistorySpans.begin()));
    }
    page.graph->setBackground(qtColor(view.background));
    page.graph->setFitsReadingsOnly(switchSetting(document_, "GraphsZoomValueRange"));
    page.graph->setShowsAbsoluteTimes(switchSetting(document_, "DisplayAbsoluteHistoryTimes"));
    drawPage(page);
}

void HistoryWindow::drawPage(Page& page) {
    const auto view = views_.view(page.quantityType, page.initiallyShown);
    const double until = now();
    std::vector<GraphCurve> curves;
    for (int row = 0; row < page.list->count(); ++row) {
        const auto* item = page.list->item(row);
        const auto identifier = item->data(kIdentifierRole).toString().toStdString();
        const auto found = sensors_.find(identifier);
        if (found == sensors_.end() || std::find(view.shownSensors.begin(), view.shownSensors.end(),
                                                 identifier) == view.shownSensors.end()) {
            continue;
        }
        const auto& [computerIndex, sensorIdentifier, gauge] = found->second;
        const auto& computer = computers_[computerIndex];
        const auto longTerm = computer.longTerm.find(sensorIdentifier);
        const auto shortTerm = computer.shortTerm.find(sensorIdentifier);
        const auto series = history::seriesOfSpan(
            view.span, until,
            {longTerm != computer.longTerm.end() ? &longTerm->second : nullptr,
             shortTerm != computer.shortTerm.end() ? &shortTerm->second : nullptr,
             computer.pollingSince});
        GraphCurve curve{item->text(),
                         curveColor(*gauge, row),
                         series.times,
                         {},
                         {},
                         [gauge = gauge, separator = context_.decimalSeparator](double value) {
                             return qtText(
                                 gauge->localizedPresentationOfPresentationValue(value, separator));
                         }};
        curve.values.reserve(series.size());
        for (const int32_t raw : series.rawValues) {
            // A converter from another computer may give anything: what is no
            // finite value is no reading.
            const double value = gauge->presentationValueForRawValue(raw);
            curve.values.push_back(value == KTRGaugeNoValue || !std::isfinite(value)
                                       ? std::numeric_limits<double>::quiet_NaN()
                                       : value);
        }
        if (gauge->isEnabledLowThresholdAlert()) {
            curve.limits.push_back(gauge->lowThreshold());
        }
        if (gauge->isEnabledHighThresholdAlert()) {
            curve.limits.push_back(gauge->highThreshold());
        }
        curves.push_back(std::move(curve));
    }
    page.graph->setTimes(until - history::spanSeconds(view.span), until);
    page.graph->setCurves(std::move(curves));
}

void HistoryWindow::toggle(Page& page, QListWidgetItem* item) {
    auto view = views_.view(page.quantityType, page.initiallyShown);
    const auto identifier = item->data(kIdentifierRole).toString().toStdString();
    std::erase(view.shownSensors, identifier);
    if (item->checkState() == Qt::Checked) {
        view.shownSensors.push_back(identifier);
    }
    storeView(page, view);
    drawPage(page);
}

void HistoryWindow::chooseSpan(Page& page, HistorySpan span) {
    auto view = views_.view(page.quantityType, page.initiallyShown);
    view.span = span;
    storeView(page, view);
    drawPage(page);
}

void HistoryWindow::storeView(const Page& page, const HistoryView& view) {
    views_.store(page.quantityType, view);
    if (options_.savesViews && !document_.save()) {
        status_->setText(QStringLiteral("Cannot write %1")
                             .arg(QString::fromStdString(context_.domain->file().string())));
    }
}

void HistoryWindow::showStatus() {
    QStringList problems;
    if (integerSetting(document_, "AutosaveHistory") == 0) {
        // The tray's center keeps this computer's week, but saves it only so.
        problems << QStringLiteral("This computer's readings from before this window opened are "
                                   "those OndaraLite saved, which it does only when "
                                   "AutosaveHistory is set (ondara-settings --set "
                                   "AutosaveHistory 10).");
    }
    for (const auto& computer : computers_) {
        if (computer.status == ComputerHistories::Status::connecting) {
            problems << QStringLiteral("Reading %1…").arg(computer.name());
        } else if (computer.status == ComputerHistories::Status::unreachable) {
            problems << QStringLiteral("%1 cannot be reached; trying again.").arg(computer.name());
        }
    }
    status_->setText(problems.join(QStringLiteral("  ")));
}

int runHistoryWindow(int argc, char* argv[], const SettingsContext& context) {
    QApplication application(argc, argv);
    SettingsDocument document(context.domain, context.localSerialNumber, context.trayDomain);
    if (!document.hasLocalPreferences()) {
        document.createLocalPreferences(context.localSensors ? context.localSensors() : nullptr);
        document.save();
    }
    HistoryWindow::Options options;
    options.feed.refreshSeconds = integerSetting(document, "UpdateInterval");
    options.feed.client.captureThread.localCenterOptions.userDataFolder = context.userDataFolder;
    HistoryWindow window(context, options);
    window.resize(1000, 640);
    window.show();
    return application.exec();
}

} // namespace ondara::settings
