#include <gtest/gtest.h>

#include <QApplication>
#include <QTableWidget>

#include <memory>
#include <string>
#include <vector>

#include "app/qt/ServiceTable.h"
#include "tests/support/OffscreenApplication.h"

// The table of found services on Qt's offscreen platform.
namespace {

using ondara::app::fillServiceTable;
using ondara::app::selectedRows;

KTRRemoteNetService found(const std::string& name) {
    KTRRemoteNetService service;
    service.name = name;
    service.domain = "local";
    return service;
}

class ServiceTableTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        application_ = ondara::test::makeOffscreenApplication<QApplication>();
    }
    static void TearDownTestSuite() { application_.reset(); }

    void show(const std::vector<KTRRemoteNetService>& services) {
        fillServiceTable(*table, services, ":", [](const auto&) { return false; });
    }

    static std::unique_ptr<QApplication> application_;
    std::unique_ptr<QTableWidget> table{ondara::app::makeServiceTable(
        nullptr, "Serial Number", QAbstractItemView::ExtendedSelection)};
};

std::unique_ptr<QApplication> ServiceTableTest::application_;

TEST_F(ServiceTableTest, TheSelectionStaysWithItsServicesAsRowsComeAndGo) {
    int told = 0;
    QObject::connect(table.get(), &QTableWidget::itemSelectionChanged, [&told] { ++told; });
    show({found("A:mini"), found("B:imac"), found("C:macpro"), found("D:air")});
    table->selectRow(2);
    table->selectionModel()->select(table->model()->index(3, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    told = 0;

    // A row above goes: the same services stay selected, in their new rows,
    // and nothing changed for whoever follows the selection.
    show({found("B:imac"), found("C:macpro"), found("D:air")});
    EXPECT_EQ(selectedRows(*table), (std::vector<size_t>{1, 2}));
    EXPECT_EQ(told, 0);
    EXPECT_EQ(table->item(1, 0)->text().toStdString(), "macpro");
    // A new one comes first, in the same domain another name.
    show({found("E:new"), found("B:imac"), found("C:macpro"), found("D:air")});
    EXPECT_EQ(selectedRows(*table), (std::vector<size_t>{2, 3}));
    EXPECT_EQ(told, 0);

    // A selected one goes: its selection goes with it, and that is told.
    show({found("E:new"), found("B:imac"), found("D:air")});
    EXPECT_EQ(selectedRows(*table), std::vector<size_t>{2});
    EXPECT_EQ(told, 1);
    show({found("E:new")});
    EXPECT_TRUE(selectedRows(*table).empty());
    EXPECT_EQ(told, 2);
}

} // namespace
