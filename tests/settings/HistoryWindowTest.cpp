#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QTabWidget>

#include <chrono>
#include <cmath>
#include <thread>

#include "hardware/machine/KTRMachineInfo.h"
#include "platform/Clock.h"
#include "presentation/HistoryWindowPreferences.h"
#include "presentation/PreferenceValues.h"
#include "settings/HistoryGraph.h"
#include "settings/HistoryWindow.h"
#include "tests/acquisition/AcquisitionTestSupport.h"
#include "tests/client/ClientTestSupport.h"
#include "tests/settings/SettingsTestSupport.h"
#include "tests/support/DaemonProcess.h"
#include "tests/support/KnownHistories.h"
#include "tests/support/MachineBuilder.h"

// The history window on Qt's offscreen platform, over the monitoring client
// of this (simulated) computer, whose center reads a history file the test
// wrote, and over a real ondarad of a remote one: what it draws, reads out and
// keeps.
namespace ondara::test {
namespace {

using Clock = std::chrono::system_clock;
using settings::GraphCurve;
using settings::HistoryGraph;
using settings::HistoryWindow;

constexpr char kCPUA[] = "smc.temperature.EFC";
constexpr char kCPUB[] = "smc.temperature.EFD";
const QColor kRed(220, 0, 0);
const QColor kBlue(0, 0, 230);
// 2026-01-01 01:00:00 UTC: the newest reading, and the window's now.
constexpr double kNow = 1767229200;

// CPU A: 40 to 46 °C in a repeating week, missing 20 to 29 minutes back;
// CPU B: 30 °C throughout.
int32_t cpuA(uint32_t back) {
    return back >= 20 && back < 30 ? -1 : 40 + int32_t(back % 7);
}
int32_t cpuB(uint32_t) {
    return 30;
}

template <class Widget> Widget& childOf(QWidget& parent, const char* name) {
    auto* found = parent.findChild<Widget*>(name);
    if (!found) {
        throw std::runtime_error(std::string("no widget ") + name);
    }
    return *found;
}

bool isNear(QRgb pixel, const QColor& color, int tolerance) {
    return std::abs(qRed(pixel) - color.red()) + std::abs(qGreen(pixel) - color.green()) +
               std::abs(qBlue(pixel) - color.blue()) <=
           tolerance;
}

// Whether a pixel of that colour lies within `radius` of the point.
bool colourNear(const QImage& image, QPointF point, const QColor& color, int radius = 2) {
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint at(int(std::lround(point.x())) + dx, int(std::lround(point.y())) + dy);
            if (image.rect().contains(at) && isNear(image.pixel(at), color, 90)) {
                return true;
            }
        }
    }
    return false;
}

// How many pixels of that colour a column of the plot area holds, leaving
// out the rows near `skipY`.
int colouredPixelsInColumn(const QImage& image, const QRectF& area, int x, const QColor& color,
                           double skipY) {
    int count = 0;
    for (int y = int(area.top()) + 1; y < int(area.bottom()); ++y) {
        if (std::abs(y - skipY) > 3 && isNear(image.pixel(x, y), color, 90)) {
            ++count;
        }
    }
    return count;
}

class HistoryWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { application(); }
    void TearDown() override {
        window.reset();
        EXPECT_TRUE(detachedThreadsEnd());
    }

    // The settings: this computer's set with the two processors named and
    // coloured, CPU A's high limit on at 50 °C, and a temperature view of
    // both over the last hour.
    void writeSettings(const std::string& serialNumber) {
        settings::SettingsDocument document(domain(), serialNumber);
        document.createLocalPreferences(nullptr);
        const auto gauge = [&](const std::string& identifier, const char* name, QColor color) {
            KTRGauge made;
            made.setCustomName(std::string(name));
            made.setPresentationColor(
                Color::calibratedRGB(color.redF(), color.greenF(), color.blueF(), 1));
            made.setFormatTag(0);
            made.enableHighThresholdAlert(identifier == kCPUA);
            made.setHighThreshold(50);
            document.storeGauge(identifier, made);
        };
        gauge(kCPUA, "CPU A", kRed);
        gauge(kCPUB, "CPU B", kBlue);
        settings::HistoryView view;
        view.shownSensors = {kCPUA, kCPUB};
        view.span = history::HistorySpan::hour;
        typeOfAll(document).store(KTRQuantityTypeTemperature, view);
        ASSERT_TRUE(document.save());
    }
    static settings::HistoryViews typeOfAll(settings::SettingsDocument& document) {
        return settings::HistoryViews(document, [](const std::string&) {
            return std::optional<int32_t>(KTRQuantityTypeTemperature);
        });
    }
    std::shared_ptr<PreferenceDomain> domain() {
        return fixture.folder.store->domain(kMasterDomain);
    }

    void openWindow(const std::string& serialNumber, std::function<double()> now = {},
                    bool savesViews = true) {
        HistoryWindow::Options options;
        options.feed.timerSource = clocks.source();
        options.feed.client.captureThread.timerSource = clocks.source();
        options.feed.client.captureThread.localCenterOptions.advertisesServices = false;
        options.feed.client.captureThread.localCenterOptions.historyFolder = historyFolder.path();
        options.now = std::move(now);
        options.savesViews = savesViews;
        window = std::make_unique<HistoryWindow>(
            settings::SettingsContext{domain(), serialNumber, nullptr}, options);
        window->resize(1100, 700);
        window->show();
    }

    // Lets the threads' clocks run, half a second at a time, until the
    // temperature tab draws that many curves, with readings, and `also`
    // holds (at most 40 s of real time).
    HistoryGraph& graphWithReadings(size_t curves, const std::function<bool()>& also = {}) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents();
            if (auto* page = window->pageOfQuantityType(KTRQuantityTypeTemperature)) {
                auto& graph = childOf<HistoryGraph>(*page, "graph");
                if (graph.curves().size() == curves &&
                    std::any_of(graph.curves().begin(), graph.curves().end(),
                                [](const auto& c) {
                                    return std::any_of(c.values.begin(), c.values.end(),
                                                       [](double v) { return std::isfinite(v); });
                                }) &&
                    (!also || also())) {
                    return graph;
                }
            }
            clocks.advanceThreads(500 * kj::MILLISECONDS);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        throw std::runtime_error("the temperature tab drew no readings within 40 s; status: " +
                                 childOf<QLabel>(*window, "status").text().toStdString());
    }

    // The window over this computer, the simulated MacPro5,1, whose clock
    // stands at the newest reading of its history file.
    void openLocalWindow() {
        const auto start = Clock::time_point(std::chrono::seconds(int64_t(kNow)));
        installShippedMachine("MacPro5,1", {},
                              std::make_shared<platform::ManualClock>(1000.0, start));
        registerMonitorFamiliesAfresh();
        const auto serial = KTRMachineInfo::gather().machineSerialNumber();
        writeKnownHistories(historyFolder.path(), serial, {{kCPUA, cpuA}, {kCPUB, cpuB}}, start);
        writeSettings(serial);
        openWindow(serial);
    }

    // The first history window in the file, as it is on disk now.
    platform::Dictionary storedWindowInFile() {
        const auto file =
            PreferenceDomain(kMasterDomain, domain()->file()).dictionaryRepresentation();
        const auto* machines = platform::find(file, "MachinePreferences");
        const auto* set = machines ? platform::find(*machines->asDictionary(),
                                                    KTRMachineInfo::gather().machineSerialNumber())
                                   : nullptr;
        const auto* windows =
            set ? platform::find(*set->asDictionary(), "HistoryWindows") : nullptr;
        if (!windows || !windows->asArray() || windows->asArray()->empty()) {
            throw std::runtime_error("no history window in the file");
        }
        return *windows->asArray()->front().asDictionary();
    }
    HistoryWindowPreferences storedTemperatureWindow() {
        return *HistoryWindowPreferences::initWithPreferenceDictionary(
            platform::Value(storedWindowInFile()));
    }

    SettingsFixture fixture;
    TemporaryFolder historyFolder{"ondara-history"};
    HandMovedThreadClocks clocks;
    std::unique_ptr<HistoryWindow> window;
};

TEST_F(HistoryWindowTest, DrawsTheLastHourWithItsGapLimitAndReadOut) {
    openLocalWindow();
    auto& graph = graphWithReadings(2);
    auto* page = window->pageOfQuantityType(KTRQuantityTypeTemperature);
    auto& tabs = childOf<QTabWidget>(*window, "tabs");
    EXPECT_EQ(tabs.tabText(tabs.indexOf(page)), "Temperature Sensors");
    EXPECT_EQ(childOf<QComboBox>(*page, "span").currentText(), "Last hour");
    const QImage image = graph.grab().toImage();
    const auto at = [&](uint32_t minutesBack, double value) {
        return graph.positionOf(kNow - 60.0 * minutesBack, value);
    };
    // Later is further right, warmer is higher.
    ASSERT_LT(at(10, 40).x(), at(5, 40).x());
    ASSERT_LT(at(5, 46).y(), at(5, 40).y());

    for (const uint32_t back : {0u, 3u, 10u, 17u, 31u, 45u, 58u}) {
        EXPECT_TRUE(colourNear(image, at(back, cpuA(back)), kRed))
            << "CPU A " << back << " minutes back";
        EXPECT_TRUE(colourNear(image, at(back, 30), kBlue)) << "CPU B " << back;
    }
    // Between 20 and 29 minutes back CPU A has no line; CPU B has.
    const double limitY = at(0, 50).y();
    for (const uint32_t back : {21u, 24u, 28u}) {
        const int x = int(std::lround(at(back, 0).x()));
        EXPECT_EQ(colouredPixelsInColumn(image, graph.plotArea(), x, kRed, limitY), 0) << back;
        EXPECT_GT(colouredPixelsInColumn(image, graph.plotArea(), x, kBlue, limitY), 0) << back;
    }
    // The high limit: a dashed red line across the whole graph, above the readings.
    int dashes = 0;
    for (int x = int(graph.plotArea().left()) + 2; x < int(graph.plotArea().right()) - 2; ++x) {
        dashes += isNear(image.pixel(x, int(std::floor(limitY))), kRed, 90) ? 1 : 0;
    }
    EXPECT_GT(dashes, int(graph.plotArea().width() / 4));
    EXPECT_LT(dashes, int(graph.plotArea().width()));
    EXPECT_LT(limitY, at(0, 46).y());

    // The cursor 12 minutes back reads both out with the reading's time; in
    // the gap, CPU A has none.
    const auto move = [&](QPointF position) {
        QMouseEvent event(QEvent::MouseMove, position, graph.mapToGlobal(position), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&graph, &event);
        return childOf<QLabel>(*page, "readOut").text().toStdString();
    };
    EXPECT_EQ(move(at(12, 45) + QPointF(3, 0)), "2026-01-01 00:48:00   CPU A: 45C   CPU B: 30C");
    EXPECT_EQ(move(at(25, 45)), "2026-01-01 00:35:00   CPU A: no reading   CPU B: 30C");
}

TEST_F(HistoryWindowTest, AClickShowsOrHidesASensorAndTheChosenViewIsWrittenAtOnce) {
    openLocalWindow();
    auto& graph = graphWithReadings(2);
    auto* page = window->pageOfQuantityType(KTRQuantityTypeTemperature);
    auto& list = childOf<QListWidget>(*page, "sensors");
    ASSERT_EQ(list.item(1)->text(), "CPU B");
    list.item(1)->setCheckState(Qt::Unchecked);
    ASSERT_EQ(graph.curves().size(), 1u);
    EXPECT_EQ(graph.curves()[0].name, "CPU A");
    EXPECT_EQ(storedTemperatureWindow().sensorIdentifierList(), std::vector<std::string>{kCPUA});

    // A sensor the settings never showed joins at the end.
    ASSERT_EQ(list.item(2)->text(), "CPU Core 01");
    list.item(2)->setCheckState(Qt::Checked);
    EXPECT_EQ(graph.curves().size(), 2u);
    EXPECT_EQ(storedTemperatureWindow().sensorIdentifierList(),
              (std::vector<std::string>{kCPUA, "zorvak.dts.0"}));

    auto& span = childOf<QComboBox>(*page, "span");
    span.setCurrentIndex(3);
    Q_EMIT span.activated(3);
    EXPECT_EQ(graph.timeAt(graph.plotArea().right()) - graph.timeAt(graph.plotArea().left()),
              604800);
    const auto stored = storedTemperatureWindow();
    EXPECT_TRUE(stored.longTermMode());
    EXPECT_TRUE(stored.timeZoomedOut());
    EXPECT_EQ(preferences::integerValue(storedWindowInFile(), "HistoryTimeSpan"), 604800);

    // A window opened again shows what was chosen. Beside the settings
    // window, it leaves writing to the settings' "Save".
    window.reset();
    openWindow(KTRMachineInfo::gather().machineSerialNumber(), {}, false);
    auto& again = graphWithReadings(2);
    EXPECT_EQ(again.curves()[1].name, "CPU Core 01");
    auto* reopened = window->pageOfQuantityType(KTRQuantityTypeTemperature);
    EXPECT_EQ(childOf<QComboBox>(*reopened, "span").currentText(), "Last week");
    childOf<QListWidget>(*reopened, "sensors").item(0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(again.curves().size(), 1u);
    EXPECT_EQ(storedTemperatureWindow().sensorIdentifierList().size(), 2u);
    ASSERT_TRUE(settings::SettingsDocument(domain(), "").save());
    EXPECT_EQ(storedTemperatureWindow().sensorIdentifierList(),
              std::vector<std::string>{"zorvak.dts.0"});
}

TEST_F(HistoryWindowTest, ShowsARemoteComputersHistoryTheSameWay) {
    installShippedMachine("iMac13,2");
    const auto remoteSerial = KTRMachineInfo::gather().machineSerialNumber();
    installShippedMachine("MacPro5,1");
    registerMonitorFamiliesAfresh();
    const auto localSerial = KTRMachineInfo::gather().machineSerialNumber();

    // ondarad on the iMac, with a history file whose newest reading is now.
    TemporaryFolder state("ondarad-state");
    const auto newest = std::chrono::floor<std::chrono::seconds>(Clock::now());
    const std::string remoteCPU = "smc.temperature.EF2";
    writeKnownHistories(state.path(), remoteSerial, {{remoteCPU, cpuA}}, newest);
    DaemonProcess daemon(
        BuiltProgram::Ondarad,
        {"--port", "0", "--address", "127.0.0.1", "--state-directory", state.path()},
        {{"ONDARA_MACHINE", std::string(ONDARA_SOURCE_DIR) + "/machines/iMac13,2.plist"},
         {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/ondara-test-bus"}});
    const auto port = daemon.announcedPort();
    ASSERT_TRUE(port) << daemon.errorOutput();

    // Remembered as the tray remembers it, its CPU shown in green over the hour.
    const std::string universal = "remote." + remoteSerial + "." + remoteCPU;
    {
        settings::SettingsDocument document(domain(), localSerial);
        document.createLocalPreferences(nullptr);
        KTRGauge gauge;
        gauge.setCustomName(std::string("iMac CPU"));
        gauge.setPresentationColor(Color::calibratedRGB(0, 0.6, 0, 1));
        gauge.setFormatTag(0);
        gauge.enableHighThresholdAlert(false);
        document.storeGauge(universal, gauge);
        domain()->setObject("KnownRemoteConnections",
                            platform::Value(platform::Dictionary{
                                {remoteSerial, platform::Value(platform::Array{
                                                   platform::Value(std::string("127.0.0.1")),
                                                   preferences::integerNumber(*port)})}}));
        settings::HistoryView view;
        view.shownSensors = {universal};
        view.span = history::HistorySpan::hour;
        typeOfAll(document).store(KTRQuantityTypeTemperature, view);
        ASSERT_TRUE(document.save());
    }
    const double now = KTRSensorHistory::secondsSince1970(newest);
    openWindow(localSerial, [now] { return now; });

    // Both computers listed.
    const auto listsBoth = [&] {
        const auto& list = childOf<QListWidget>(
            *window->pageOfQuantityType(KTRQuantityTypeTemperature), "sensors");
        return !list.findItems(QStringLiteral("CPU Core 01"), Qt::MatchExactly).empty() &&
               !list.findItems(QStringLiteral("iMac CPU ("), Qt::MatchStartsWith).empty();
    };
    auto& graph = graphWithReadings(1, listsBoth);
    auto* page = window->pageOfQuantityType(KTRQuantityTypeTemperature);
    const auto& list = childOf<QListWidget>(*page, "sensors");
    const auto remoteItems = list.findItems(QStringLiteral("iMac CPU ("), Qt::MatchStartsWith);
    ASSERT_EQ(remoteItems.size(), 1);
    EXPECT_EQ(remoteItems[0]->checkState(), Qt::Checked);
    // This computer's sensors come first, none shown.
    EXPECT_EQ(list.item(0)->checkState(), Qt::Unchecked);
    EXPECT_LT(list.row(list.findItems(QStringLiteral("CPU Core 01"), Qt::MatchExactly)[0]),
              list.row(remoteItems[0]));

    const QColor green(0, 153, 0);
    const QImage image = graph.grab().toImage();
    const auto at = [&](uint32_t back, double value) {
        return graph.positionOf(now - 60.0 * back, value);
    };
    for (const uint32_t back : {0u, 5u, 12u, 33u, 50u}) {
        EXPECT_TRUE(colourNear(image, at(back, cpuA(back)), green)) << back << " minutes back";
    }
    for (const uint32_t back : {21u, 26u}) {
        EXPECT_EQ(colouredPixelsInColumn(image, graph.plotArea(), int(std::lround(at(back, 0).x())),
                                         green, -100),
                  0)
            << back;
    }
    EXPECT_THAT(graph.readOutAt(now - 12 * 60).toStdString(),
                ::testing::EndsWith("   iMac CPU (iMac): 45C"));
}

} // namespace
} // namespace ondara::test
