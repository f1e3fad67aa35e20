#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QWidget>

#include "history/HistorySpan.h"
#include "presentation/KTRGauge.h"
#include "settings/HistoryFeed.h"
#include "settings/HistoryViews.h"
#include "settings/SettingsCommand.h"
#include "settings/SettingsDocument.h"

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QTabWidget;

namespace ondara::settings {

class HistoryGraph;

// The history windows: one tab per quantity type, named as its window is
// ("Temperature Sensors", ...), listing the sensors of that type of this
// computer and of every remembered remote computer. A click on a sensor
// shows or hides its curve, in its colour and with its alert limits; the span
// is chosen above the graph, and the readings under the cursor are read out
// below it. The chosen sensors and span are kept in this computer's history
// windows. The readings come through a monitoring client of each computer
// (a HistoryFeed), never from a center's file. Widgets carry object names so
// that tests can drive them: "tabs", and per tab "sensors", "span", "graph"
// and "readOut"; "status" says which computers cannot be read.
class HistoryWindow : public QWidget {
  public:
    struct Options {
        HistoryFeed::Options feed;
        // The present time, seconds since 1970 (unset: the platform's clock).
        std::function<double()> now;
        // Whether each change of a view is written at once: when the window
        // runs alone. Beside the settings window, its "Save" writes them.
        bool savesViews = true;
    };

    HistoryWindow(SettingsContext context, Options options, QWidget* parent = nullptr);
    ~HistoryWindow() override;

    // The tab of a quantity type, none while no such sensor is known.
    QWidget* pageOfQuantityType(int32_t quantityType) const;

  private:
    struct ComputerData;
    struct Sensor;
    struct Page;

    void receive(std::shared_ptr<const ComputerHistories> report);
    void rebuildSensors();
    void rebuildPages();
    void fillPage(Page& page);
    void drawPage(Page& page);
    void toggle(Page& page, QListWidgetItem* item);
    void chooseSpan(Page& page, history::HistorySpan span);
    void storeView(const Page& page, const HistoryView& view);
    void showStatus();
    double now() const;
    Page* currentPage();

    SettingsContext context_;
    Options options_;
    SettingsDocument document_;
    HistoryViews views_;
    std::vector<ComputerData> computers_;
    // Every sensor of the computers read so far, by universal identifier.
    std::map<std::string, Sensor> sensors_;
    std::vector<std::unique_ptr<Page>> pages_;
    QTabWidget* tabs_ = nullptr;
    QLabel* status_ = nullptr;
    // Last: the feed reports to the window until it is gone.
    std::unique_ptr<HistoryFeed> feed_;
};

// Runs the history window as the program's whole life: this computer's
// settings made first where there are none, as a first start makes them.
int runHistoryWindow(int argc, char* argv[], const SettingsContext& context);

} // namespace ondara::settings
