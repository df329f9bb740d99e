#include "monitoring/ui/FBConfig.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "platform/Localizer.h"
#include "platform/MessageLayer.h"

TdlgShowFBConfig* dlgShowFBConfig = nullptr;
std::function<int(QDialog&)> ExecFBConfigDialog;

namespace {

enum Column { colId, colName, colValue, colDefault, colIsSet, colSource, colCount };

QStandardItem* TextItem(const std::string& text) { return new QStandardItem(QString::fromStdString(text)); }

// The find panel's filter with a row indicator that marks the focused row only, not the rows'
// places in the unsorted table.
class FindFilterModel : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Vertical && role == Qt::DisplayRole) return QVariant();
        return QSortFilterProxyModel::headerData(section, orientation, role);
    }
};

}  // namespace

TdlgShowFBConfig::TdlgShowFBConfig(QWidget* AOwner, const Reader& read) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("dlgShowFBConfig"));
    setWindowTitle(QString::fromStdString(Loc("Anzeige der Tabelle RDB$CONFIG >= FB4")));
    setFont(QFont(QStringLiteral("Segoe UI")));
    resize(1366, 633);

    fdmtFBConfig = new QStandardItemModel(0, colCount, this);
    fdmtFBConfig->setObjectName(QStringLiteral("fdmtFBConfig"));
    fdmtFBConfig->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Value"),
                                             QStringLiteral("Default"), QStringLiteral("Is set"),
                                             QStringLiteral("Source")});
    dsFBConfig = new FindFilterModel(this);
    dsFBConfig->setSourceModel(fdmtFBConfig);
    dsFBConfig->setFilterKeyColumn(-1);
    dsFBConfig->setFilterCaseSensitivity(Qt::CaseInsensitive);
    dsFBConfig->setSortRole(Qt::DisplayRole);

    FindPanel = new QLineEdit(this);
    FindPanel->setObjectName(QStringLiteral("FindPanel"));
    FindPanel->setClearButtonEnabled(true);
    FindPanel->hide();
    FindPanel->installEventFilter(this);
    connect(FindPanel, &QLineEdit::textChanged, dsFBConfig, &QSortFilterProxyModel::setFilterFixedString);

    grFBConfig = new QTableView(this);
    grFBConfig->setObjectName(QStringLiteral("grFBConfig"));
    grFBConfig->setModel(dsFBConfig);
    grFBConfig->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grFBConfig->setSelectionBehavior(QAbstractItemView::SelectRows);
    grFBConfig->setSortingEnabled(true);
    grFBConfig->sortByColumn(colId, Qt::AscendingOrder);
    grFBConfig->setColumnWidth(colId, 46);
    grFBConfig->setColumnWidth(colName, 250);
    grFBConfig->setColumnWidth(colValue, 400);
    grFBConfig->setColumnWidth(colDefault, 400);
    grFBConfig->setColumnWidth(colSource, 200);
    grFBConfig->verticalHeader()->setDefaultSectionSize(20);
    grFBConfig->verticalHeader()->setFixedWidth(14);

    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, &TdlgShowFBConfig::ShowFindPanel);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(41);
    btnOK = new QPushButton(QStringLiteral("&OK"), Panel1);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnOK->setGeometry(0, 8, 75, 25);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    Panel1->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FindPanel);
    layout->addWidget(grFBConfig, 1);
    layout->addWidget(Panel1);

    FormCreate(read);
}

void TdlgShowFBConfig::FormCreate(const Reader& read)
{
    grFBConfig->setUpdatesEnabled(false);
    try {
        read(rows_);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    for (const RFBConfig& row : rows_) AppendRow(row);
    grFBConfig->setUpdatesEnabled(true);
    if (fdmtFBConfig->rowCount() > 0) grFBConfig->setCurrentIndex(dsFBConfig->index(0, 0));
}

void TdlgShowFBConfig::AppendRow(const RFBConfig& row)
{
    auto* id = new QStandardItem;
    id->setData(row.RDB_CONFIG_ID, Qt::DisplayRole);
    auto* isSet = new QStandardItem;
    isSet->setCheckable(false);
    isSet->setData(row.RDB_CONFIG_IS_SET ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    isSet->setData(row.RDB_CONFIG_IS_SET ? 1 : 0, Qt::UserRole);
    fdmtFBConfig->appendRow({id, TextItem(row.RDB_CONFIG_NAME), TextItem(row.RDB_CONFIG_VALUE),
                             TextItem(row.RDB_CONFIG_DEFAULT), isSet, TextItem(row.RDB_CONFIG_SOURCE)});
}

void TdlgShowFBConfig::ShowFindPanel()
{
    FindPanel->show();
    FindPanel->setFocus();
    FindPanel->selectAll();
}

bool TdlgShowFBConfig::eventFilter(QObject* watched, QEvent* event)
{
    // Escape in the find panel closes the panel, not the viewer.
    if (watched == FindPanel && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        FindPanel->clear();
        FindPanel->hide();
        grFBConfig->setFocus();
        return true;
    }
    if (watched == Panel1 && event->type() == QEvent::Resize) FormResize();
    return QDialog::eventFilter(watched, event);
}

void TdlgShowFBConfig::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

void TdlgShowFBConfig::FormResize()
{
    btnOK->move(Panel1->x() + Panel1->width() / 2 - btnOK->width() / 2, btnOK->y());
}

void ShowFBConfig(bool FB_Version_Greater_or_Equal_40, const TdlgShowFBConfig::Reader& read)
{
    if (!FBConfigAvailable(FB_Version_Greater_or_Equal_40)) {
        Beep();
        ShowInformation(FBConfigRefusalText());
        return;
    }
    TdlgShowFBConfig viewer(nullptr, read);
    dlgShowFBConfig = &viewer;
    struct ClearReference {
        ~ClearReference() { dlgShowFBConfig = nullptr; }
    } clear;
    if (ExecFBConfigDialog)
        ExecFBConfigDialog(viewer);
    else
        viewer.exec();
}

void ShowFBConfig(bool FB_Version_Greater_or_Equal_40, const FbConnectionDefinition& windowConnection)
{
    ShowFBConfig(FB_Version_Greater_or_Equal_40, [&windowConnection](std::vector<RFBConfig>& rows) {
        auto connection = OpenFBConfigConnection(windowConnection);
        ReadFBConfig(connection->readOnly(), rows);
    });
}
