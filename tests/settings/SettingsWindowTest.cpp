#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <regex>
#include <thread>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include "settings/SensorSnapshot.h"
#include "settings/SettingsWindow.h"
#include "tests/acquisition/AcquisitionTestSupport.h"
#include "tests/settings/SettingsTestSupport.h"
#include "tests/support/DaemonProcess.h"
#include "tests/support/MachineBuilder.h"

// fontconfig keeps a cache of the fonts Qt looked up until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace ondara::test {
namespace {

template <class Widget> Widget& childNamed(QWidget& parent, const char* name) {
    auto* found = parent.findChild<Widget*>(name);
    if (!found) {
        throw std::runtime_error(std::string("no widget ") + name);
    }
    return *found;
}

// The quantities listed under a computer of the sensor list, each with its
// number of sensors.
std::vector<std::pair<std::string, int>> quantitiesOf(QTreeWidget& sensors,
                                                      const QString& computer) {
    std::vector<std::pair<std::string, int>> quantities;
    for (int top = 0; top < sensors.topLevelItemCount(); ++top) {
        const auto* item = sensors.topLevelItem(top);
        for (int row = 0; item->text(0) == computer && row < item->childCount(); ++row) {
            quantities.emplace_back(item->child(row)->text(0).toStdString(),
                                    item->child(row)->childCount());
        }
    }
    return quantities;
}

class SettingsWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { application(); }

    template <class Widget> Widget& widget(const char* name) {
        return childNamed<Widget>(*window, name);
    }
    void openWindow() {
        window = std::make_unique<settings::SettingsWindow>(
            fixture.context(), settings::prepareSettings(fixture.context()));
        window->show();
    }

    SettingsFixture fixture;
    std::unique_ptr<settings::SettingsWindow> window;
};

TEST_F(SettingsWindowTest, ChosenSensorSettingsReachTheTrayThroughTheDomain) {
    openWindow();
    // A first start listed every sensor of the computer, under its quantity.
    auto& sensors = widget<QTreeWidget>("sensors");
    ASSERT_EQ(sensors.topLevelItemCount(), 1);
    EXPECT_THAT(quantitiesOf(sensors, "This computer"),
                ::testing::ElementsAre(std::pair{"Temperature", 3}, std::pair{"Voltage", 1},
                                       std::pair{"Revolution Speed", 1}));
    EXPECT_EQ(sensors.topLevelItem(0)->child(2)->child(0)->text(0), "Exhaust Fan");

    ASSERT_TRUE(window->selectSensor("smc.TA0P"));
    EXPECT_EQ(widget<QLineEdit>("customName").text(), "Ambient");
    EXPECT_EQ(widget<QComboBox>("placement").currentIndex(), 1); // the menu
    emit widget<QComboBox>("placement").activated(0);            // into the tray
    widget<QLineEdit>("customName").setText("Room");
    widget<QLineEdit>("shortName").setText("ROOM");
    window->chooseColor(QColor(255, 0, 0));
    widget<QSpinBox>("decimalPlaces").setValue(2);
    widget<QCheckBox>("lowEnabled").setChecked(true);
    widget<QDoubleSpinBox>("lowLimit").setValue(5);
    widget<QDoubleSpinBox>("highLimit").setValue(40);
    widget<QCheckBox>("alert").setChecked(true);

    // Another sensor moves up in the menu and is hidden; the edits of the
    // first are kept when the selection moves.
    ASSERT_TRUE(window->selectSensor("smc.VC0C"));
    widget<QPushButton>("moveUp").click();
    ASSERT_TRUE(window->selectSensor("smc.F0Ac"));
    emit widget<QComboBox>("placement").activated(2);

    widget<QSpinBox>("updateInterval").setValue(10);
    widget<QComboBox>("temperatureUnit").setCurrentIndex(1);
    widget<QCheckBox>("shortNames").setChecked(false);
    widget<QCheckBox>("colors").setChecked(true);
    widget<QCheckBox>("alertSound").setChecked(false);
    widget<QPushButton>("save").click();

    MonitorPreferences preferences(fixture.folder.domainAsStored(), kLocalSerial);
    const auto local = fixture.localPreferencesAsTheTrayReadsThem(preferences);
    ASSERT_TRUE(local);
    EXPECT_EQ(preferences.sensorUpdateInterval(), 10u);
    EXPECT_EQ(preferences.temperatureDisplayUnit(), 1);
    EXPECT_EQ(preferences.numberOfMenuBarValues(), 2);
    EXPECT_THAT(local->menuBarSensorNames(),
                ::testing::ElementsAre("smc.TC0D", "smc.TA0P", "smc.VC0C", "smc.TC1D"));
    EXPECT_FALSE(local->menuBarDisplaysShortNames());
    EXPECT_TRUE(local->menuBarUsesColor());
    EXPECT_FALSE(local->alertPlaysSound());
    EXPECT_TRUE(local->menuBarFont().isSystemFont()) << "no font was chosen";
    EXPECT_EQ(local->alertTriggerSensorNames(), std::vector<std::string>{"smc.TA0P"});

    auto& room = *local->gaugeDictionary().at("smc.TA0P");
    EXPECT_EQ(room.customName(), "Room");
    EXPECT_EQ(room.shortName(), "ROOM");
    EXPECT_EQ(room.presentationColor(), Color::calibratedRGB(1, 0, 0));
    EXPECT_EQ(room.formatTag(), 2);
    // Set as 5 and 40 in Celsius, then the unit became Fahrenheit: the
    // limits went with it.
    EXPECT_TRUE(room.isEnabledLowThresholdAlert());
    EXPECT_DOUBLE_EQ(room.lowThreshold(), 41);
    EXPECT_TRUE(room.isEnabledHighThresholdAlert());
    EXPECT_DOUBLE_EQ(room.highThreshold(), 104);
    // Untouched sensors keep what a first start gave them.
    EXPECT_EQ(local->gaugeDictionary().at("smc.TC1D")->customName(), "CPU B Diode");

    // The value the tray shows, in the chosen unit and number format.
    KTRGauge::setPreferredTemperatureDisplayUnit(preferences.temperatureDisplayUnit());
    room.connectToClient(fixture.computer);
    fixture.computer->sensors.at("smc.TA0P").raw = 25;
    EXPECT_EQ(room.localizedValue("."), "77.00F");
    KTRGauge::setPreferredTemperatureDisplayUnit(0);
}

TEST_F(SettingsWindowTest, VisitingASensorChangesNothingOfIt) {
    settings::prepareSettings(fixture.context());
    {
        settings::SettingsDocument document(fixture.folder.store->domain(kMasterDomain),
                                            kLocalSerial);
        auto gauge = document.gauge("smc.TC1D");
        gauge->setHighThreshold(75.125); // finer than the box shows
        gauge->setLowThreshold(-3.0625);
        document.storeGauge("smc.TC1D", *gauge);
        ASSERT_TRUE(document.save());
    }
    openWindow();
    ASSERT_TRUE(window->selectSensor("smc.TC1D"));
    ASSERT_TRUE(window->selectSensor("smc.TA0P"));
    ASSERT_TRUE(window->save());

    MonitorPreferences preferences(fixture.folder.domainAsStored(), kLocalSerial);
    const auto local = fixture.localPreferencesAsTheTrayReadsThem(preferences);
    const auto& visited = *local->gaugeDictionary().at("smc.TC1D");
    EXPECT_EQ(visited.highThreshold(), 75.125);
    EXPECT_EQ(visited.lowThreshold(), -3.0625);
    EXPECT_EQ(visited.customName(), "CPU B Diode");
    EXPECT_EQ(local->menuBarSensorNames().size(), 5u);
}

TEST_F(SettingsWindowTest, SensorsOfRemoteComputersAreListedByComputer) {
    auto remote = fakeComputer();
    remote->serialNumber = "REMOTE1";
    remote->identification = "REMOTE1";
    remote->remote = true;
    remote->name = "Jane's iMac";
    settings::SettingsDocument document(fixture.folder.store->domain(kMasterDomain), kLocalSerial);
    document.createLocalPreferences(fixture.computer);
    EXPECT_EQ(document.addSensorsOfClient(remote), 5u);
    EXPECT_EQ(document.addSensorsOfClient(remote), 0u);
    ASSERT_TRUE(document.save());

    window = std::make_unique<settings::SettingsWindow>(
        fixture.context(), std::vector<KTRGauge::Client>{fixture.computer, remote});
    window->show();
    auto& sensors = widget<QTreeWidget>("sensors");
    ASSERT_EQ(sensors.topLevelItemCount(), 2);
    QStringList computers{sensors.topLevelItem(0)->text(0), sensors.topLevelItem(1)->text(0)};
    computers.sort();
    // Named as its client names itself, as the tray's menu names it.
    EXPECT_EQ(computers, (QStringList{"Jane's iMac", "This computer"}));
    EXPECT_EQ(quantitiesOf(sensors, "Jane's iMac").size(), 3u);
    // A computer that did not answer: its sensors' quantities are not known,
    // and it goes by its serial number.
    settings::SettingsWindow offline(fixture.context(), {fixture.computer});
    EXPECT_THAT(
        quantitiesOf(childNamed<QTreeWidget>(offline, "sensors"), "Remote computer REMOTE1"),
        ::testing::ElementsAre(std::pair{"unknown", 5}));
    ASSERT_TRUE(window->selectSensor("remote.REMOTE1.smc.TA0P"));
    EXPECT_EQ(widget<QComboBox>("placement").currentIndex(), 2); // not shown yet
    emit widget<QComboBox>("placement").activated(1);
    window->save();

    MonitorPreferences preferences(fixture.folder.domainAsStored(), kLocalSerial);
    const auto local = fixture.localPreferencesAsTheTrayReadsThem(preferences);
    EXPECT_EQ(local->menuBarSensorNames().back(), "remote.REMOTE1.smc.TA0P");
    EXPECT_EQ(local->gaugeDictionary().at("remote.REMOTE1.smc.TA0P")->serialNumberOfMachine(),
              "REMOTE1");
}

// The window on a simulated Mac Pro lists the sensors its real monitoring
// client reports, under their quantities; OndaraLite, started on the same
// machine with the domain the window saved, shows the chosen readings under
// the chosen names: two processor cores and a fan.
TEST(SettingsWindowAndTray, TheTrayShowsTheReadingsChosenInTheWindowUnderTheirNames) {
    application();
    const std::string machine = sourcePath("machines/MacPro5,1.plist");
    installShippedMachine("MacPro5,1");
    registerMonitorFamiliesAfresh();
    PreferenceFolder folder;
    auto snapshot = settings::SensorSnapshot::ofComputer("", 0, 30);
    ASSERT_TRUE(snapshot && snapshot->serialNumber);
    const auto computer = std::make_shared<settings::SensorSnapshot>(std::move(*snapshot));
    const settings::SettingsContext context{folder.store->domain(kMasterDomain),
                                            *computer->serialNumber,
                                            [computer]() -> KTRGauge::Client { return computer; }};

    settings::SettingsWindow window(context, settings::prepareSettings(context));
    window.show();
    const auto quantities =
        quantitiesOf(childNamed<QTreeWidget>(window, "sensors"), "This computer");
    EXPECT_THAT(quantities, ::testing::Contains(std::pair{"Revolution Speed", 5}));
    EXPECT_THAT(quantities, ::testing::Contains(::testing::Key("Voltage")));
    // A first start put the first core in the tray; a fourth joins it.
    ASSERT_TRUE(window.selectSensor("zorvak.dts.0"));
    childNamed<QLineEdit>(window, "shortName").setText("C1");
    ASSERT_TRUE(window.selectSensor("zorvak.dts.3"));
    emit childNamed<QComboBox>(window, "placement").activated(0);
    childNamed<QLineEdit>(window, "shortName").setText("C4");
    ASSERT_TRUE(window.selectSensor("smc.fan.0"));
    emit childNamed<QComboBox>(window, "placement").activated(0);
    childNamed<QLineEdit>(window, "shortName").setText("FAN");
    childNamed<QCheckBox>(window, "shortNames").setChecked(true);
    ASSERT_TRUE(window.save());

    // OndaraLite reads its settings from $XDG_CONFIG_HOME/ondara.
    const auto home = folder.path() / "home";
    std::filesystem::create_directories(home / "config" / "ondara");
    std::filesystem::copy_file(folder.domainFile(), home / "config" / "ondara" /
                                                        (std::string(kMasterDomain) + ".plist"));
    DaemonProcess lite(BuiltProgram::OndaraLite, {"--headless"},
                       {{"ONDARA_MACHINE", machine},
                        {"XDG_CONFIG_HOME", (home / "config").string()},
                        {"HOME", home.string()},
                        {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/ondara-test-bus"}});
    const std::regex title(R"(\ntitle: C1: [0-9.]+C C4: [0-9.]+C FAN: 800 rpm\n)");
    bool shown = false;
    // The first titles have no readings yet: poll until one has.
    for (int attempt = 0; attempt < 300 && !shown; ++attempt) {
        shown = std::regex_search("\n" + lite.standardOutput(), title);
        if (!shown) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    EXPECT_TRUE(shown) << lite.standardOutput() << lite.errorOutput();
    lite.sendSignal(SIGTERM);
    EXPECT_EQ(lite.waitForExit(std::chrono::seconds(20)), 0) << lite.errorOutput();
}

} // namespace
} // namespace ondara::test
