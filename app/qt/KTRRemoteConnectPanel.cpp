#include "app/qt/KTRRemoteConnectPanel.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QVBoxLayout>

#include "app/qt/ServiceTable.h"
#include "qtsupport/QtText.h"
#include "sensors/Localization.h"

namespace ondara::app {

namespace {

const std::vector<KTRRemoteNetService> kNoServices;

} // namespace

KTRRemoteConnectPanel::KTRRemoteConnectPanel(
    KTRRunLoop& runLoop, std::shared_ptr<ondara::PreferenceDomain> applicationDomain)
    : runLoop_(runLoop), model_(std::move(applicationDomain)) {
    panel_.setWindowTitle(qtText(localizedString("Connect to Remote Computer")));
    auto* layout = new QVBoxLayout(&panel_);
    services_ = makeServiceTable(&panel_, qtText(model_.localizedDetailName()),
                                 QAbstractItemView::SingleSelection);
    services_->setObjectName("services");
    layout->addWidget(services_);

    auto* form = new QFormLayout();
    host_ = new QComboBox(&panel_);
    host_->setObjectName("host");
    host_->setEditable(true);
    host_->setInsertPolicy(QComboBox::NoInsert);
    port_ = new QLineEdit(&panel_);
    port_->setObjectName("port");
    port_->setValidator(new QIntValidator(0, 65535, port_));
    form->addRow(qtText(localizedString("Host")), host_);
    form->addRow(qtText(localizedString("Port")), port_);
    layout->addLayout(form);
    problem_ = new QLabel(&panel_);
    problem_->setObjectName("problem");
    problem_->setWordWrap(true);
    problem_->setStyleSheet("color: #b00020");
    problem_->hide();
    layout->addWidget(problem_);

    auto* bottom = new QHBoxLayout();
    listsButton_ = new QToolButton(&panel_);
    listsButton_->setObjectName("computerLists");
    listsButton_->setText(qtText(localizedString("Computer Lists")));
    listsButton_->setPopupMode(QToolButton::InstantPopup);
    listsButton_->setMenu(&listsMenu_);
    bottom->addWidget(listsButton_);
    auto* buttons = new QDialogButtonBox(&panel_);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName("cancel");
    connect_ = buttons->addButton(qtText(localizedString("Connect")), QDialogButtonBox::AcceptRole);
    connect_->setObjectName("connect");
    connect_->setDefault(true);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);

    QObject::connect(cancel, &QPushButton::clicked, &panel_, [this] { panel_.done(kCancelled); });
    QObject::connect(connect_, &QPushButton::clicked, &panel_, [this] {
        // A choice typed or picked in the fields is what Connect connects;
        // a text that is no host stays, with what is wrong with it.
        if (const auto problem =
                model_.selectTypedHost(stdText(host_->currentText()), stdText(port_->text()))) {
            problem_->setText(qtText(localizedString("Cannot connect: ") + *problem));
            problem_->show();
            return;
        }
        panel_.done(kConnect);
    });
    QObject::connect(services_, &QTableWidget::itemSelectionChanged, &panel_,
                     [this] { selectComputer(); });
    QObject::connect(services_, &QTableWidget::cellDoubleClicked, &panel_,
                     [this](int row) { connectComputer(row); });
    QObject::connect(host_->lineEdit(), &QLineEdit::textEdited, &panel_,
                     [this] { typingChanged(); });
    QObject::connect(host_, &QComboBox::textActivated, &panel_, [this] { typingChanged(); });
    QObject::connect(port_, &QLineEdit::textEdited, &panel_, [this] { typingChanged(); });
    updateComputerListsPullDown();
    panel_.resize(560, 400);
}

KTRRemoteConnectPanel::~KTRRemoteConnectPanel() = default;

void KTRRemoteConnectPanel::setNameDetailDelimiter(const std::string& delimiter,
                                                   const std::string& detailName) {
    model_.setNameDetailDelimiter(delimiter, detailName);
    services_->setHorizontalHeaderItem(1,
                                       new QTableWidgetItem(qtText(model_.localizedDetailName())));
}

const std::vector<KTRRemoteNetService>& KTRRemoteConnectPanel::foundServices() const {
    return browser_ ? browser_->foundServices() : kNoServices;
}

int KTRRemoteConnectPanel::runModal() {
    clearInputFields();
    browser_ = std::make_unique<RemoteServiceBrowser>(runLoop_, model_.serviceName(),
                                                      [this] { reloadServices(); });
    reloadServices();
    browser_->start();
    const int code = panel_.exec();
    sheet_.reset();
    browser_.reset();
    services_->setRowCount(0);
    return code;
}

void KTRRemoteConnectPanel::reloadServices() {
    fillServiceTable(*services_, foundServices(), model_.detailDelimiter(),
                     [this](const auto& service) { return model_.isAlreadyConnected(service); });
    if (sheet_) {
        sheet_->reloadSources();
    }
}

void KTRRemoteConnectPanel::clearInputFields() {
    problem_->hide();
    host_->clear();
    host_->setEditText(QString());
    port_->clear();
    connect_->setEnabled(false);
}

void KTRRemoteConnectPanel::selectComputer() {
    const auto rows = selectedRows(*services_);
    const auto fields = model_.selectComputer(
        foundServices(), rows.empty() ? std::nullopt : std::optional<size_t>(rows.front()));
    if (!fields) {
        clearInputFields();
        return;
    }
    host_->clear();
    for (const auto& host : fields->hosts) {
        host_->addItem(qtText(host));
    }
    host_->setCurrentIndex(0);
    port_->setText(QString::number(fields->port));
    connect_->setEnabled(fields->connectEnabled);
}

void KTRRemoteConnectPanel::connectComputer(int row) {
    services_->selectRow(row); // which chooses it
    selectComputer();
    if (connect_->isEnabled()) {
        panel_.done(kConnect);
    } else {
        QApplication::beep();
    }
}

void KTRRemoteConnectPanel::typingChanged() {
    problem_->hide();
    connect_->setEnabled(RemoteConnectPanelModel::connectEnabledForTyping(
        stdText(host_->currentText()), stdText(port_->text())));
}

void KTRRemoteConnectPanel::updateComputerListsPullDown() {
    listsMenu_.clear();
    for (const auto& list : model_.computerListNodes()) {
        QAction* item = listsMenu_.addAction(qtText(list->name()));
        QObject::connect(item, &QAction::triggered, &panel_, [this, list] {
            if (model_.connectComputerList(*list)) {
                panel_.done(kConnect);
            }
        });
    }
    listsMenu_.addSeparator();
    QAction* edit = listsMenu_.addAction(qtText(localizedString("Edit Computer Lists...")));
    QObject::connect(edit, &QAction::triggered, &panel_, [this] { openComputerListsSheet(); });
}

void KTRRemoteConnectPanel::openComputerListsSheet() {
    sheet_ = std::make_unique<ComputerListsSheet>(model_, foundServices(), &panel_,
                                                  [this] { updateComputerListsPullDown(); });
    sheet_->sheet().open();
}

} // namespace ondara::app
