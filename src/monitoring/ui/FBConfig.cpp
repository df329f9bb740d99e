/*
 * Reads the server configuration on a detached thread and shows it in a modal grid that can be
 * sorted and filtered. ShowFBConfig checks the server version and builds the viewer, whose
 * constructor ends by starting the timer and the worker. The result is queued to the main thread,
 * where ReadEnded fills fdmtFBConfig; the grid sees that model only through the filter dsFBConfig.
 * The shared Token tells a late result whether its viewer still exists, and abort_ ends a read
 * that is no longer wanted.
 */
#include "monitoring/ui/FBConfig.h"

#include <QCoreApplication>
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
#include <QTimer>
#include <QVBoxLayout>

#include <pthread.h>
#include <thread>

#include "platform/Localizer.h"
#include "platform/MessageLayer.h"

TdlgShowFBConfig* dlgShowFBConfig = nullptr;
std::function<int(QDialog&)> ExecFBConfigDialog;

namespace {

// The order must match the header labels in the constructor and the item list in AppendRow.
enum Column { colId, colName, colValue, colDefault, colIsSet, colSource, colCount };

QStandardItem* TextItem(const std::string& text) { return new QStandardItem(QString::fromStdString(text)); }

// The find panel's filter with a row indicator that marks the focused row only, not the rows'
// places in the unsorted table.
class FindFilterModel : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // An empty value leaves the row header blank; column titles and other roles still come
        // from the base class.
        if (orientation == Qt::Vertical && role == Qt::DisplayRole) return QVariant();
        return QSortFilterProxyModel::headerData(section, orientation, role);
    }
};

}  // namespace

// Both the check and the clearing happen on the main thread, so no lock is needed.
struct TdlgShowFBConfig::Token {
    // Set in the viewer's constructor and nulled in its destructor; the worker only passes the
    // token on and does not look inside it.
    TdlgShowFBConfig* dialog = nullptr;
};

TdlgShowFBConfig::TdlgShowFBConfig(QWidget* AOwner, Reader read, Abort abort, int timeoutMs)
    : QDialog(AOwner), token_(std::make_shared<Token>()), abort_(std::move(abort))
{
    token_->dialog = this;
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
    // -1 searches all columns, so a hit in the name, value, default or source keeps the row.
    dsFBConfig->setFilterKeyColumn(-1);
    dsFBConfig->setFilterCaseSensitivity(Qt::CaseInsensitive);
    dsFBConfig->setSortRole(Qt::DisplayRole);

    FindPanel = new QLineEdit(this);
    FindPanel->setObjectName(QStringLiteral("FindPanel"));
    FindPanel->setClearButtonEnabled(true);
    FindPanel->hide();
    FindPanel->installEventFilter(this);
    // The text is matched literally, not as a pattern, so a typed $ or . stands for itself. An
    // empty text lets all rows through again.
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
    // btnOK is in no layout. The dialog's layout decides the panel's width, so the panel's own
    // resize events are watched to centre the button again.
    Panel1->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FindPanel);
    layout->addWidget(grFBConfig, 1);
    layout->addWidget(Panel1);

    tiReadTimeout = new QTimer(this);
    tiReadTimeout->setObjectName(QStringLiteral("tiReadTimeout"));
    tiReadTimeout->setSingleShot(true);
    tiReadTimeout->setInterval(timeoutMs);
    connect(tiReadTimeout, &QTimer::timeout, this, &TdlgShowFBConfig::tiReadTimeoutTimer);

    // Has to stay last: it starts tiReadTimeout, and the read's result will use the model, filter
    // and grid made above.
    FormCreate(std::move(read));
}

TdlgShowFBConfig::~TdlgShowFBConfig()
{
    // Cleared first, so a result already queued finds no viewer and is dropped. After a finished
    // read reading_ is false and nothing is aborted.
    token_->dialog = nullptr;
    if (reading_ && abort_) abort_();  // the worker ends soon and its result is dropped
}

void TdlgShowFBConfig::FormCreate(Reader read)
{
    reading_ = true;
    tiReadTimeout->start();
    // The worker gets no pointer to the viewer, which may be destroyed while the read still runs.
    std::weak_ptr<Token> token = token_;
    // Detached, because joining would make the closing viewer wait for the server. The thread owns
    // the reader through its capture, so the reader does not depend on the viewer's lifetime.
    std::thread([read = std::move(read), token] {
        // Linux allows 15 characters for a thread name and refuses longer ones; this one has 12.
        pthread_setname_np(pthread_self(), "FBConfigRead");
        std::vector<RFBConfig> rows;
        std::string error;
        // An exception leaving the thread function would terminate the program. rows is declared
        // outside the block, so what was read before a failure is still delivered.
        try {
            read(rows);
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = "unknown error";
        }
        // Queued to the application object rather than to the viewer, which may be gone. The
        // lambda then runs on the main thread, where the token can be checked without a race
        // against the destructor.
        QMetaObject::invokeMethod(
            qApp,
            [token, rows = std::move(rows), error]() mutable {
                if (auto t = token.lock(); t && t->dialog) t->dialog->ReadEnded(std::move(rows), error);
            },
            Qt::QueuedConnection);
    }).detach();
}

void TdlgShowFBConfig::ReadEnded(std::vector<RFBConfig> rows, const std::string& error)
{
    // Done before anything else, above all before the error is shown, so neither the timer nor the
    // destructor aborts a read that has already ended.
    reading_ = false;
    tiReadTimeout->stop();
    rows_ = std::move(rows);
    grFBConfig->setUpdatesEnabled(false);
    for (const RFBConfig& row : rows_) AppendRow(row);
    grFBConfig->setUpdatesEnabled(true);
    // The index is taken from the filter model, so this is the first row in sort order, not the
    // first one read. If a text typed during the read hides all rows, the index is invalid and no
    // row becomes current.
    if (fdmtFBConfig->rowCount() > 0) grFBConfig->setCurrentIndex(dsFBConfig->index(0, 0));
    if (!error.empty()) ShowError(error);
}

// A server that stops answering never reads a cancel request: the read's attachment is aborted,
// and its failure arrives as the read's result.
void TdlgShowFBConfig::tiReadTimeoutTimer()
{
    // reading_ stays true until the failed read reports back. Closing the viewer in between calls
    // abort_ a second time, so an Abort must bear repeated calls.
    if (reading_ && abort_) abort_();
}

void TdlgShowFBConfig::AppendRow(const RFBConfig& row)
{
    auto* id = new QStandardItem;
    // Stored as a value, not as text, so numeric IDs sort 9 before 10.
    id->setData(row.RDB_CONFIG_ID, Qt::DisplayRole);
    auto* isSet = new QStandardItem;
    // The check state is still drawn as a box, but the user cannot toggle it.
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
        // Clearing also lifts the filter through textChanged, so no rows stay hidden once the
        // panel is out of sight.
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
    // Only x changes. With the panel at 0 and 1366 wide, the 75 wide button goes to 683 - 37 =
    // 646.
    btnOK->move(Panel1->x() + Panel1->width() / 2 - btnOK->width() / 2, btnOK->y());
}

void ShowFBConfig(bool FB_Version_Greater_or_Equal_40, TdlgShowFBConfig::Reader read, TdlgShowFBConfig::Abort abort,
                  int timeoutMs)
{
    if (!FBConfigAvailable(FB_Version_Greater_or_Equal_40)) {
        Beep();
        ShowInformation(FBConfigRefusalText());
        return;
    }
    TdlgShowFBConfig viewer(nullptr, std::move(read), std::move(abort), timeoutMs);
    dlgShowFBConfig = &viewer;
    // Declared after viewer and so destroyed before it: the global is already empty when the
    // viewer's destructor runs, also when an exception ends the dialog.
    struct ClearReference {
        ~ClearReference() { dlgShowFBConfig = nullptr; }
    } clear;
    if (ExecFBConfigDialog)
        ExecFBConfigDialog(viewer);
    else
        viewer.exec();
}

void ShowFBConfig(bool FB_Version_Greater_or_Equal_40, const FbConnectionDefinition& windowConnection,
                  int timeoutMs)
{
    // Shared by both lambdas, since the reader moves into the worker while the abort stays with
    // the viewer, and either may be released last. Abort() is called from the main thread while
    // Read() runs on the worker.
    auto read = std::make_shared<TFBConfigRead>(windowConnection);
    ShowFBConfig(
        FB_Version_Greater_or_Equal_40, [read](std::vector<RFBConfig>& rows) { read->Read(rows); },
        [read] { read->Abort(); }, timeoutMs);
}
