#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "settings/SettingsCommand.h"
#include "settings/SettingsDocument.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace ondara::settings {

// The settings window: the sensors of this computer and of the remembered
// remote computers on the left, grouped by computer and, within it, by
// quantity (as the computers' clients describe them; a sensor no client
// reports now is listed under "unknown"), each marked with where it is shown
// (tray, menu or nowhere); the selected sensor's settings and the global ones
// on the right. Edits go into the document as they are made and
// reach the file when "Save" is pressed. Widgets carry object names so that
// tests can drive them.
class SettingsWindow : public QWidget {
  public:
    // `computers` are the clients that describe the listed sensors
    // (prepareSettings answers them).
    SettingsWindow(SettingsContext context, std::vector<KTRGauge::Client> computers = {},
                   QWidget* parent = nullptr);

    SettingsDocument& document() { return document_; }
    // Selects a sensor by universal identifier; false when it is not listed.
    bool selectSensor(const std::string& identifier);
    // The colour chooser's pick, as if the user had made it in its dialog.
    void chooseColor(const QColor& color);
    // Writes the settings; shows why when they cannot be written.
    bool save();
    // Opens the history window over the same settings.
    void openHistory();

  private:
    enum Placement { tray = 0, menu = 1, hidden = 2 };

    QWidget* makeSensorEditor();
    QWidget* makeGlobalEditor();
    void fillSensorList();
    void refreshSensorItems();
    void loadSensor(const std::string& identifier);
    void commitSensor();
    void commitGlobals();
    Placement placementOf(const std::string& identifier) const;
    // The computer a universal gauge identifier belongs to, as the list names it.
    QString computerOf(const std::string& identifier) const;
    void place(const std::string& identifier, Placement placement);
    void move(int offset);

    SettingsContext context_;
    SettingsDocument document_;
    std::vector<KTRGauge::Client> computers_;
    // The names of the remote computers whose clients answered, by serial number.
    std::map<std::string, std::string> computerNames_;
    // The quantity of each sensor a client described, by universal identifier.
    std::map<std::string, int32_t> quantities_;
    std::optional<std::string> current_;
    QColor currentColor_;
    std::pair<double, double> shownLimits_; // low and high as loaded into their boxes
    bool fontChosen_ = false;

    QTreeWidget* sensors_ = nullptr;
    QComboBox* placement_ = nullptr;
    QPushButton* moveUp_ = nullptr;
    QPushButton* moveDown_ = nullptr;
    QLineEdit* customName_ = nullptr;
    QLineEdit* shortName_ = nullptr;
    QPushButton* color_ = nullptr;
    QSpinBox* decimalPlaces_ = nullptr;
    QCheckBox* lowEnabled_ = nullptr;
    QDoubleSpinBox* lowLimit_ = nullptr;
    QCheckBox* highEnabled_ = nullptr;
    QDoubleSpinBox* highLimit_ = nullptr;
    QCheckBox* alert_ = nullptr;
    QWidget* sensorEditor_ = nullptr;

    QSpinBox* updateInterval_ = nullptr;
    QComboBox* temperatureUnit_ = nullptr;
    QCheckBox* shortNames_ = nullptr;
    QCheckBox* colors_ = nullptr;
    QFontComboBox* fontName_ = nullptr;
    QDoubleSpinBox* fontSize_ = nullptr;
    QCheckBox* alertSound_ = nullptr;
    QCheckBox* alertPanel_ = nullptr;
    QCheckBox* alertOpens_ = nullptr;
    QLineEdit* alertPath_ = nullptr;
    QLabel* status_ = nullptr;
    QPointer<QWidget> history_;
};

// What the window starts from: this computer's settings made on a first
// start, and a gauge for each sensor that this computer or a remembered
// remote one reports and the settings do not know yet. Answers the clients
// that were read (this computer's, when it answered, and those of the remote
// computers that answered).
std::vector<KTRGauge::Client> prepareSettings(const SettingsContext& context);

// Runs the window as the program's whole life: makes this computer's
// settings on a first start, adds sensors the computers report that the
// settings do not know yet, and shows the window until it is closed.
int runSettingsWindow(int argc, char* argv[], const SettingsContext& context);

} // namespace ondara::settings
