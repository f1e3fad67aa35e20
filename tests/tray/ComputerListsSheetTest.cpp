#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdlib>
#include <memory>

#include "app/qt/ComputerListsSheet.h"
#include "app/qt/KTRRemoteConnectPanel.h"
#include "app/qt/QtRunLoop.h"
#include "tests/presentation/PreferenceFolder.h"
#include "tests/support/OffscreenApplication.h"

// The computer-list sheet and the panel's lists pull-down, on Qt's offscreen
// platform, with found services given by the test.
namespace {

using namespace ondara::test;
using ondara::app::ComputerListsSheet;
using ondara::app::KTRRemoteConnectPanel;
using Pairs = std::vector<HostPortPair>;

KTRRemoteNetService service(const std::string& name, const std::string& hostName,
                            const std::string& address, uint16_t port) {
    KTRRemoteNetService found;
    found.name = name;
    found.domain = "local";
    found.isResolved = !address.empty();
    if (!hostName.empty()) {
        found.hostNames = {hostName};
    }
    if (!address.empty()) {
        found.addresses = {address};
    }
    found.port = port;
    return found;
}

class ComputerListsSheetTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        application_ = ondara::test::makeOffscreenApplication<QApplication>();
    }
    static void TearDownTestSuite() { application_.reset(); }

    void SetUp() override { model.setServiceName("_ondaranet._tcp.", 37037); }

    // Shows the sheet with the lists the model has now.
    void openSheet() {
        sheet = std::make_unique<ComputerListsSheet>(model, found, nullptr, [this] { ++closings; });
        sheet->sheet().show();
        outline = sheet->sheet().findChild<QTreeWidget*>("outline");
        sources = sheet->sheet().findChild<QTableWidget*>("sourceServices");
        add = sheet->sheet().findChild<QPushButton*>("add");
        transfer = sheet->sheet().findChild<QPushButton*>("transfer");
    }
    ComputerListPresentationNode& addList(const std::string& name, const Pairs& computers) {
        auto list = model.computerLists().addNewComputerListNode();
        list->setName(name);
        for (const auto& [host, port] : computers) {
            model.computerLists().addComputerWithHostSpecifier(host, port, *list);
        }
        return *list;
    }

    // The outline as text: lists, and their computers indented with ports.
    std::vector<std::string> outlineText() {
        std::vector<std::string> lines;
        for (int list = 0; list < outline->topLevelItemCount(); ++list) {
            const auto* item = outline->topLevelItem(list);
            lines.push_back(item->text(0).toStdString());
            for (int child = 0; child < item->childCount(); ++child) {
                lines.push_back("  " + item->child(child)->text(0).toStdString() + " " +
                                item->child(child)->text(1).toStdString());
            }
        }
        return lines;
    }
    QTreeWidgetItem* outlineItem(const std::string& path) {
        const auto slash = path.find('/');
        for (int list = 0; list < outline->topLevelItemCount(); ++list) {
            auto* item = outline->topLevelItem(list);
            if (item->text(0).toStdString() != path.substr(0, slash)) {
                continue;
            }
            if (slash == std::string::npos) {
                return item;
            }
            for (int child = 0; child < item->childCount(); ++child) {
                if (item->child(child)->text(0).toStdString() == path.substr(slash + 1)) {
                    return item->child(child);
                }
            }
        }
        ADD_FAILURE() << "no " << path;
        return nullptr;
    }
    void selectOutline(const std::vector<std::string>& paths) {
        outline->clearSelection();
        for (const auto& path : paths) {
            outlineItem(path)->setSelected(true);
        }
    }
    void selectSources(const std::vector<int>& rows) {
        sources->clearSelection();
        for (const int row : rows) {
            sources->selectionModel()->select(sources->model()->index(row, 0),
                                              QItemSelectionModel::Select |
                                                  QItemSelectionModel::Rows);
        }
    }
    // The refusal shown last, as its text and informative text; it is closed.
    std::pair<std::string, std::string> takeRefusal() {
        auto* alert = sheet->sheet().findChild<QMessageBox*>("validationAlert");
        if (!alert) {
            return {};
        }
        std::pair<std::string, std::string> texts{alert->text().toStdString(),
                                                  alert->informativeText().toStdString()};
        alert->setObjectName(QString());
        alert->close();
        return texts;
    }

    static std::unique_ptr<QApplication> application_;
    PreferenceFolder folder;
    RemoteConnectPanelModel model{folder.store->domain(kApplicationDomain)};
    std::vector<KTRRemoteNetService> found = {
        service("C1:Mac Pro", "macpro.local", "192.0.2.7", 4100),
        service("C2:unresolved", "", "", 0),
        service("C3:mini", "mini.local", "192.0.2.9", 37037),
    };
    int closings = 0;
    std::unique_ptr<ComputerListsSheet> sheet;
    QTreeWidget* outline = nullptr;
    QTableWidget* sources = nullptr;
    QPushButton* add = nullptr;
    QPushButton* transfer = nullptr;
};

std::unique_ptr<QApplication> ComputerListsSheetTest::application_;

TEST_F(ComputerListsSheetTest, TheAddButtonFollowsTheOutlineSelection) {
    openSheet();
    const struct {
        std::vector<std::string> selected;
        bool expandFirst;
        std::vector<std::string> outline;
    } steps[] = {
        {{}, false, {"New List"}},
        {{"New List"}, false, {"New List", "New List 2"}},
        {{"New List"}, true, {"New List", "  New Computer 37037", "New List 2"}},
        {{"New List/New Computer"},
         true,
         {"New List", "  New Computer 37037", "  New Computer 2 37037", "New List 2"}},
        {{"New List", "New List 2"},
         true,
         {"New List", "  New Computer 37037", "  New Computer 2 37037", "New List 2",
          "New List 3"}},
    };
    for (const auto& step : steps) {
        if (step.expandFirst) {
            outlineItem("New List")->setExpanded(true);
        }
        selectOutline(step.selected);
        add->click();
        EXPECT_EQ(outlineText(), step.outline);
    }
}

TEST_F(ComputerListsSheetTest, TransferNeedsSourcesAndOneOutlineRowAndAddsResolvedServicesOnce) {
    addList("Office", {});
    addList("Lab", {});
    openSheet();
    const struct {
        std::vector<int> sources;
        std::vector<std::string> outline;
        bool enabled;
    } cases[] = {
        {{}, {}, false},
        {{0}, {}, false},
        {{}, {"Office"}, false},
        {{0}, {"Office"}, true},
        {{0, 1, 2}, {"Office"}, true},
        {{0}, {"Office", "Lab"}, false},
    };
    for (const auto& c : cases) {
        selectSources(c.sources);
        selectOutline(c.outline);
        EXPECT_EQ(transfer->isEnabled(), c.enabled)
            << c.sources.size() << " sources, " << c.outline.size() << " lists";
    }

    // Resolved services show their connection state.
    EXPECT_EQ(sources->item(0, 0)->data(Qt::UserRole).toString(), "RemoteOffline");
    EXPECT_FALSE(sources->item(1, 0)->data(Qt::UserRole).isValid());
    selectSources({0, 1});
    selectOutline({"Office"});
    transfer->click();
    selectSources({0, 2});
    selectOutline({"Office/macpro.local"}); // into the computer's list
    transfer->click();
    EXPECT_EQ(outlineText(), (std::vector<std::string>{"Office", "  macpro.local 4100",
                                                       "  mini.local 37037", "Lab"}));
}

TEST_F(ComputerListsSheetTest, RefusedNamesAreExplainedAndPortsKeptInRange) {
    const auto& office = addList("Office", {{"a.local", 4000}, {"b.local", 4000}});
    const auto& lab = addList("Lab", {{"c.local", 4000}});
    openSheet();
    const struct {
        std::string item;
        int column;
        std::string typed;
        std::string shown;
        std::pair<std::string, std::string> refusal;
    } edits[] = {
        {"Office/b.local",
         0,
         "a.local",
         "b.local",
         {"This name is in use already.", "Please specify a different name."}},
        {"Office/b.local",
         0,
         "",
         "b.local",
         {"The name must not be empty.", "Please specify a valid name."}},
        {"Lab",
         0,
         "Office",
         "Lab",
         {"This name is in use already.", "Please specify a different name."}},
        {"Lab/c.local", 0, "a.local", "a.local", {}},
        {"Office/a.local", 1, "80", "1024", {}},
        {"Office/a.local", 1, "70000", "65535", {}},
        {"Office/a.local", 1, "4100", "4100", {}},
        {"Office", 1, "4100", "", {}},
    };
    for (const auto& edit : edits) {
        auto* item = outlineItem(edit.item);
        ASSERT_NE(item, nullptr);
        item->setText(edit.column, QString::fromStdString(edit.typed));
        EXPECT_EQ(item->text(edit.column).toStdString(), edit.shown)
            << edit.item << " " << edit.typed;
        EXPECT_EQ(takeRefusal(), edit.refusal) << edit.item << " " << edit.typed;
    }
    EXPECT_EQ(ComputerLists::hostPortPairsOfList(office),
              (Pairs{{"a.local", 4100}, {"b.local", 4000}}));
    EXPECT_EQ(ComputerLists::hostPortPairsOfList(lab), (Pairs{{"a.local", 4000}}));
}

TEST_F(ComputerListsSheetTest, ClosingStoresTheListsAsTheyReadBack) {
    openSheet();
    add->click();
    outlineItem("New List")->setExpanded(true);
    selectOutline({"New List"});
    selectSources({2});
    transfer->click();
    outlineItem("New List")->setText(0, "Office");
    sheet->sheet().findChild<QPushButton*>("done")->click();
    EXPECT_FALSE(sheet->sheet().isVisible());
    EXPECT_EQ(closings, 1);

    ComputerLists stored(folder.store->domain(kApplicationDomain));
    stored.readComputerListsFromPreferences();
    ASSERT_EQ(stored.computerListNodes().size(), 1U);
    EXPECT_EQ(stored.computerListNodes()[0]->name(), "Office");
    EXPECT_EQ(ComputerLists::hostPortPairsOfList(*stored.computerListNodes()[0]),
              (Pairs{{"mini.local", 37037}}));
}

// The panel's pull-down: one item per list, a separator and the sheet; a
// list connects its computers unless it is empty; the sheet's changes show
// once it closes.
TEST_F(ComputerListsSheetTest, ThePullDownConnectsAListAndOpensTheSheet) {
    folder.write(xmlDomain("<key>ComputerLists</key><dict>"
                           "<key>Empty</key><array/>"
                           "<key>Office</key><array>"
                           "<array><string>b.local</string><integer>4000</integer></array>"
                           "<array><string>a.local</string><integer>37037</integer></array>"
                           "</array></dict>"),
                 kApplicationDomain);
    QObject context;
    QtRunLoop runLoop(context);
    KTRRemoteConnectPanel panel(runLoop, folder.store->domain(kApplicationDomain));
    panel.setServiceName("_ondaranet._tcp.", 37037);
    QMenu& menu = *panel.panel().findChild<QToolButton*>("computerLists")->menu();
    const auto titles = [&menu] {
        std::vector<std::string> texts;
        for (const QAction* action : menu.actions()) {
            texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
        }
        return texts;
    };
    ASSERT_EQ(titles(),
              (std::vector<std::string>{"Empty", "Office", "-", "Edit Computer Lists..."}));

    panel.panel().show();
    menu.actions()[0]->trigger();
    EXPECT_TRUE(panel.panel().isVisible()) << "an empty list closed the panel";
    EXPECT_TRUE(panel.selectedHostIdentifierPortNumberPairs().empty());
    menu.actions()[1]->trigger();
    EXPECT_FALSE(panel.panel().isVisible());
    EXPECT_EQ(panel.panel().result(), KTRRemoteConnectPanel::kConnect);
    EXPECT_EQ(panel.selectedHostIdentifierPortNumberPairs(),
              (Pairs{{"b.local", 4000}, {"a.local", 37037}}));

    panel.panel().show();
    menu.actions()[3]->trigger();
    ASSERT_NE(panel.computerListsSheet(), nullptr);
    QDialog& editing = panel.computerListsSheet()->sheet();
    EXPECT_TRUE(editing.isVisible());
    editing.findChild<QTreeWidget*>("outline")->clearSelection();
    editing.findChild<QPushButton*>("add")->click();
    editing.findChild<QPushButton*>("done")->click();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Empty", "Office", "New List", "-",
                                                  "Edit Computer Lists..."}));
}

} // namespace
