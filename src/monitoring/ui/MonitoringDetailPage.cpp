/*
 * Joins the monitoring window's grids to its master and detail navigation. Changes of level, tab
 * or focused row arrive as Qt signals, are dropped once Usable says no, and go on to nav_ or
 * alarms_; SyncVersion first refreshes the flags nav_ works with. Those two act back on the
 * widgets through this object's own methods, such as ShowTab and LoadPage. Alarm links can filter
 * a grid and open its level, and cancels end in the window's own methods. AttachDetailNavigation
 * is the entry point and gives a window one such object.
 */
#include "monitoring/ui/MonitoringDetailPage.h"
#include "platform/qt/QtLocalizer.h"

#include "monitoring/MonitoringState.h"
#include "monitoring/ui/Monitoring.h"
#include "monitoring/ui/MonitoringGridFilter.h"
#include "monitoring/ui/MonitoringGridTools.h"
#include "platform/FbClient.h"
#include "platform/Localizer.h"
#include "platform/MessageLayer.h"
#include "platform/qt/ShellOpener.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QUrl>


namespace {


// Column IDs the alarm links filter on and the alarm grid's button column.
constexpr int kStatementTransactionID = 2;
constexpr int kStatementAttachmentID = 1;
constexpr int kTransactionID = 0;
constexpr int kAlarmButtonColumn = 7;

// The alarm page shows only what it carries: no image, style sheet or other file is fetched for it.
class TAlarmPageBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int /*type*/, const QUrl& /*name*/) override { return {}; }
};

const QAbstractItemModel* BaseModel(const QAbstractItemModel* model)
{
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model)) model = proxy->sourceModel();
    return model;
}

QModelIndex ToBaseIndex(const QTableView* view, QModelIndex index)
{
    const QAbstractItemModel* model = view->model();
    // Each proxy may filter, sort or move rows, so the index is translated one layer at a time. An
    // index that a proxy cannot map becomes invalid and ends the walk.
    while (index.isValid()) {
        const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model);
        if (!proxy) break;
        index = proxy->mapToSource(index);
        model = proxy->sourceModel();
    }
    return index;
}

QPushButton* NewButton(const char* name, const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    // Control finds widgets by object name, so the names given to the buttons must match what
    // DetailControlName returns.
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

}  // namespace

// --- Cancel-button column -------------------------------------------------------------------------

TAlarmCancelButtonDelegate::TAlarmCancelButtonDelegate(std::function<bool(int)> shows,
                                                       std::function<void(int, bool)> clicked, QObject* parent)
    : QStyledItemDelegate(parent), shows_(std::move(shows)), clicked_(std::move(clicked))
{
}

QRect TAlarmCancelButtonDelegate::ButtonRect(const QRect& cell, bool statement)
{
    // The attachment half takes what the division leaves: a cell 101 wide gives 50 to the
    // statement and 51 to the attachment, with no gap. paint and editorEvent both use this, so a
    // click lands on the button drawn there.
    const int half = cell.width() / 2;
    return statement ? QRect(cell.left(), cell.top(), half, cell.height())
                     : QRect(cell.left() + half, cell.top(), cell.width() - half, cell.height());
}

// Gives the row in the data source's own model, whatever filters lie above it, because both
// callbacks look the alarm up by that row. An invalid index gives -1.
int TAlarmCancelButtonDelegate::sourceRow(const QModelIndex& index) const
{
    QModelIndex i = index;
    while (i.isValid()) {
        const auto* proxy = qobject_cast<const QAbstractProxyModel*>(i.model());
        if (!proxy) break;
        i = proxy->mapToSource(i);
    }
    return i.isValid() ? i.row() : -1;
}

void TAlarmCancelButtonDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const
{
    if (!shows_(sourceRow(index))) {
        QStyleOptionViewItem blank = option;
        initStyleOption(&blank, index);
        blank.text.clear();
        QStyledItemDelegate::paint(painter, blank, index);
        return;
    }
    // The buttons are only drawn, with no widget behind them, which is why editorEvent has to work
    // out the clicked one. Without a widget in the option the application's style draws them.
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    for (const bool statement : {true, false}) {
        QStyleOptionButton button;
        button.rect = ButtonRect(option.rect, statement);
        button.text = statement ? Tr("Statement") : Tr("Attachment");
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        style->drawControl(QStyle::CE_PushButton, &button, painter, option.widget);
    }
}

bool TAlarmCancelButtonDelegate::editorEvent(QEvent* event, QAbstractItemModel* /*model*/,
                                             const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // Tested first because the cast below is valid only for a mouse event. False leaves the event
    // to the view's own handling.
    if (event->type() != QEvent::MouseButtonRelease) return false;
    const int row = sourceRow(index);
    if (!shows_(row)) return false;
    const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
    for (const bool statement : {true, false})
        if (ButtonRect(option.rect, statement).contains(pos)) {
            clicked_(row, statement);
            return true;
        }
    return false;
}

// --- The page -------------------------------------------------------------------------------------

TMonitoringDetailPage::TMonitoringDetailPage(TfrmMonitoring& window) : QObject(&window), w_(window)
{
    setObjectName(QStringLiteral("MonitoringDetailPage"));
    // nav_ must exist before alarms_, which takes a reference to it, and before SyncVersion, which
    // writes into it. Both get this object as the page they act on.
    nav_ = std::make_unique<TMasterDetailNavigation>(w_.S(), *w_.DataSources, w_.Engine->Alarms.RefreshAlarm, *this);
    alarms_ = std::make_unique<TAlarmView>(w_.S(), *nav_, *this, *this);
    SyncVersion();
    BuildControls();
    WatchFocus();
    w_.installEventFilter(this);
    connect(w_.grDetail, &QTabWidget::currentChanged, this, &TMonitoringDetailPage::grDetailActiveTabChanged);
    connect(w_.pcShowDetail, &QTabWidget::currentChanged, this, &TMonitoringDetailPage::pcShowDetailPageChanged);
}

TMonitoringDetailPage::~TMonitoringDetailPage() = default;

// The window's children go after its lists and data sources: from the first close on, or once the
// grids have let go of their models, nothing here may run.
bool TMonitoringDetailPage::Usable() const { return !closing_ && w_.tvAlarms && w_.tvAlarms->model(); }

bool TMonitoringDetailPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &w_ && event->type() == QEvent::Close) closing_ = true;
    return QObject::eventFilter(watched, event);
}

// nav_ holds its own copies of these engine values, so the handlers copy them again before they
// pass on a change of focus, level or tab.
void TMonitoringDetailPage::SyncVersion()
{
    nav_->FB_Version_Greater_or_Equal_30 = w_.Engine->Version.FB_Version_Greater_or_Equal_30;
    nav_->FB_Version_Greater_or_Equal_50 = w_.Engine->Version.FB_Version_Greater_or_Equal_50;
    nav_->OptShowTableStats = w_.Engine->Opt.OptShowTableStats;
}

void TMonitoringDetailPage::BuildControls()
{
    // Levels and tabs in their order, the alarms first.
    if (QWidget* alarmsLevel = w_.tvAlarms->parentWidget()) {
        // Moving the tab and choosing the current one would emit currentChanged. Only the tab
        // widget's signals are blocked; its tab bar still reports the move to it, so the pages
        // stay with their tabs.
        const QSignalBlocker block(w_.grDetail);
        w_.grDetail->tabBar()->moveTab(w_.grDetail->indexOf(alarmsLevel), 0);
        w_.grDetail->setCurrentWidget(alarmsLevel);
    }
    {
        const QSignalBlocker block(w_.pcShowDetail);
        w_.pcShowDetail->tabBar()->moveTab(w_.pcShowDetail->indexOf(w_.tsDetailAlarmDescription), 0);
        const struct {
            QWidget* tab;
            const char* caption;
        } captions[] = {{w_.tsDetailAlarmDescription, "Alarme"},
                        {w_.tsAttachments, "Attachments"},
                        {w_.tsStatements, "Statements"},
                        {w_.tsCompiled_Statements, "Compiled Statements"},
                        {w_.tsTableStats, "Tabellen Record Statistik"}};
        for (const auto& c : captions) w_.pcShowDetail->setTabText(w_.pcShowDetail->indexOf(c.tab), Tr(c.caption));
        w_.pcShowDetail->setCurrentWidget(w_.tsDetailAlarmDescription);
        // These tabs stay disabled until SetTabEnabled is called for them.
        for (QWidget* tab : {w_.tsAttachments, w_.tsStatements, w_.tsCompiled_Statements, w_.tsTableStats})
            w_.pcShowDetail->setTabEnabled(w_.pcShowDetail->indexOf(tab), false);
    }

    dxrecAlarms = new TAlarmPageBrowser(w_.tsDetailAlarmDescription);
    dxrecAlarms->setObjectName(QStringLiteral("dxrecAlarms"));
    dxrecAlarms->setReadOnly(true);
    // The browser must not follow a link itself. With both settings off a click only emits
    // anchorClicked, which leads to dxrecAlarmsHyperlinkClick.
    dxrecAlarms->setOpenLinks(false);
    dxrecAlarms->setOpenExternalLinks(false);
    if (QLayout* layout = w_.tsDetailAlarmDescription->layout())
        layout->addWidget(dxrecAlarms);
    else
        (new QVBoxLayout(w_.tsDetailAlarmDescription))->addWidget(dxrecAlarms);
    connect(dxrecAlarms, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { dxrecAlarmsHyperlinkClick(url.toString()); });

    // The bar above the master grid.
    auto* bar = new QFrame(w_.tsDetail);
    bar->setObjectName(QStringLiteral("paDetailNavigation"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(2, 2, 2, 2);
    lblWaitForCompleteUpdate = new QLabel(bar);
    lblWaitForCompleteUpdate->setObjectName(QStringLiteral("lblWaitForCompleteUpdate"));
    lblWaitForCompleteUpdate->setTextFormat(Qt::PlainText);
    lblWaitForCompleteUpdate->hide();
    btnCancelAttachment = NewButton("btnCancelAttachment", Tr("&Abbruch Attachment"), bar);
    btnCancelStatement = NewButton("btnCancelStatement", Tr("&Abbruch Statement"), bar);
    lblAlarmdetail = new QLabel(Tr("Aktualisierung der Alarmdetails:"), bar);
    lblAlarmdetail->setObjectName(QStringLiteral("lblAlarmdetail"));
    btnPauseRefreshAlarminfo = NewButton("btnPauseRefreshAlarminfo", Tr("&Pause"), bar);
    btnPauseRefreshAlarminfo->setToolTip(Tr("Aktualisierung der Alarmdetail Information pausieren"));
    row->addWidget(lblWaitForCompleteUpdate);
    row->addStretch(1);
    for (QWidget* c : std::initializer_list<QWidget*>{btnCancelAttachment, btnCancelStatement, lblAlarmdetail,
                                                      btnPauseRefreshAlarminfo})
        row->addWidget(c);
    if (auto* page = qobject_cast<QBoxLayout*>(w_.tsDetail->layout())) page->insertWidget(0, bar);

    // The detail tabs' own cancel buttons.
    auto* detailBar = new QFrame(w_.paDetailDescription);
    detailBar->setObjectName(QStringLiteral("paDetailCancel"));
    auto* detailRow = new QHBoxLayout(detailBar);
    detailRow->setContentsMargins(2, 2, 2, 2);
    btnCancelAttachment2 = NewButton("btnCancelAttachment2", Tr("&Abbruch Attachment"), detailBar);
    btnCancelStatement2 = NewButton("btnCancelStatement2", Tr("&Abbruch Statement"), detailBar);
    detailRow->addStretch(1);
    detailRow->addWidget(btnCancelAttachment2);
    detailRow->addWidget(btnCancelStatement2);
    if (auto* panel = qobject_cast<QBoxLayout*>(w_.paDetailDescription->layout())) panel->insertWidget(0, detailBar);

    for (QPushButton* b : {btnCancelAttachment, btnCancelStatement, btnCancelAttachment2, btnCancelStatement2})
        b->setEnabled(false);
    // The level was chosen with signals blocked, so no handler has set the visibility of the alarm
    // controls; it is done here once.
    const bool alarms = ActiveLevel() == TMasterLevel::Alarms;
    lblAlarmdetail->setVisible(alarms);
    btnPauseRefreshAlarminfo->setVisible(alarms);

    connect(btnPauseRefreshAlarminfo, &QPushButton::clicked, this, &TMonitoringDetailPage::btnPauseRefreshAlarminfoClick);
    connect(btnCancelAttachment, &QPushButton::clicked, this, &TMonitoringDetailPage::btnCancelAttachmentClick);
    connect(btnCancelStatement, &QPushButton::clicked, this, &TMonitoringDetailPage::btnCancelStatementClick);
    connect(btnCancelAttachment2, &QPushButton::clicked, this, &TMonitoringDetailPage::btnCancelAttachment2Click);
    connect(btnCancelStatement2, &QPushButton::clicked, this, &TMonitoringDetailPage::btnCancelStatement2Click);

    // The row passed in is the data source's, as sourceRow finds it. The first callback runs
    // during painting, possibly while the window closes, hence its Usable test; the second finds
    // the record anew, as it may be gone since the button was drawn.
    auto* delegate = new TAlarmCancelButtonDelegate(
        [this](int row) {
            const RAlarm* alarm = Usable() ? w_.DataSources->AlarmsDataSource.record(row) : nullptr;
            return alarm && TAlarmView::ShowsCancelButtons(*alarm);
        },
        [this](int row, bool statement) {
            const RAlarm* alarm = w_.DataSources->AlarmsDataSource.record(row);
            if (!alarm) return;
            const RAlarm copy = *alarm;  // the cancel's question lets the grid change
            w_.CancelForAlarm(copy, statement);
        },
        w_.tvAlarms);
    // A view does not take ownership of a column delegate, so the delegate was given the grid as
    // its parent.
    w_.tvAlarms->setItemDelegateForColumn(kAlarmButtonColumn, delegate);
}

// The grids may get new models (filters, column proxies) after this page was hooked in; each
// level change looks again, so the focus changes keep reaching the navigation.
void TMonitoringDetailPage::WatchFocus()
{
    for (QTableView* view : {w_.tvDatabases, w_.tvTransactions, w_.tvAttachments, w_.tvStatements, w_.tvAlarms}) {
        if (!view || !view->selectionModel()) continue;
        auto it = std::find_if(watched_.begin(), watched_.end(), [view](const Watched& x) { return x.view == view; });
        // Connecting the same selection model again would report each focus change twice.
        if (it != watched_.end() && it->selection == view->selectionModel()) continue;
        QItemSelectionModel* selection = view->selectionModel();
        connect(selection, &QItemSelectionModel::currentRowChanged, this,
                [this, view, selection](const QModelIndex& current, const QModelIndex&) {
                    // A replaced selection model may live on with its connection. Comparing it
                    // with the view's present one keeps it from reporting rows of a model that is
                    // no longer shown.
                    if (view->selectionModel() == selection) FocusChanged(view, current);
                });
        if (it != watched_.end())
            it->selection = selection;
        else
            watched_.push_back({view, selection});
    }
}

// Only the handler of the grid that changed runs. The alarm grid goes to alarms_ instead of nav_,
// and is told whether a row is focused at all.
void TMonitoringDetailPage::FocusChanged(QTableView* view, const QModelIndex& current)
{
    if (!Usable()) return;
    SyncVersion();
    if (view == w_.tvDatabases) nav_->DatabasesFocusChanged();
    if (view == w_.tvTransactions) nav_->TransactionsFocusChanged();
    if (view == w_.tvAttachments) nav_->AttachmentsFocusChanged();
    if (view == w_.tvStatements) nav_->StatementsFocusChanged();
    if (view == w_.tvAlarms) alarms_->FocusedRecordChanged(current.isValid());
}

void TMonitoringDetailPage::grDetailActiveTabChanged()
{
    if (!Usable()) return;
    SyncVersion();
    WatchFocus();
    // The navigation may open another tab through ShowTab, so OpenTab is read after this call, and
    // the tool bar and the signal's receivers hear of the tab really shown. WatchFocus comes
    // before it, so a grid that has received a new model is connected by then.
    nav_->ActiveLevelChanged();
    const bool statementsTab = OpenTab() == TDetailTab::Statements;
    if (TMonitoringGridTools* tools = GridTools()) tools->LevelChanged(w_.ActiveLevel(), statementsTab);
    emit levelChanged(w_.ActiveLevel(), statementsTab);
}

void TMonitoringDetailPage::pcShowDetailPageChanged()
{
    if (!Usable()) return;
    // ShowTab sets showingTab_ when the tab is switched from code. Calling PageChanging then would
    // run the navigation's tab logic inside itself; the tool bar and the receivers of
    // detailPageChanged are still told, because the visible tab did change.
    if (!showingTab_) {
        SyncVersion();
        nav_->PageChanging(OpenTab());
    }
    const bool statementsTab = OpenTab() == TDetailTab::Statements;
    if (TMonitoringGridTools* tools = GridTools()) tools->DetailPageChanged(statementsTab);
    emit detailPageChanged(statementsTab);
}

// The tool bar above the master grid (line limit, single-line switch, filter buttons) follows the
// level and the tab; the window may have none.
TMonitoringGridTools* TMonitoringDetailPage::GridTools() const
{
    for (QFrame* frame : w_.findChildren<QFrame*>())
        if (auto* tools = dynamic_cast<TMonitoringGridTools*>(frame)) return tools;
    return nullptr;
}

// --- TDetailPage ----------------------------------------------------------------------------------

QTableView* TMonitoringDetailPage::ViewOf(TMasterLevel level) const
{
    // None has no grid and ends in null, which ViewRowCount answers with 0 and FocusedSourceRow
    // with -1.
    switch (level) {
    case TMasterLevel::Alarms: return w_.tvAlarms;
    case TMasterLevel::Databases: return w_.tvDatabases;
    case TMasterLevel::Transactions: return w_.tvTransactions;
    case TMasterLevel::Attachments: return w_.tvAttachments;
    case TMasterLevel::Statements: return w_.tvStatements;
    case TMasterLevel::CompiledStatements: return w_.tvCompiled_Statements;
    case TMasterLevel::SQL: return w_.tvSQL;
    case TMasterLevel::Users: return w_.tvUsers;
    case TMasterLevel::Processes: return w_.tvProcesses;
    case TMasterLevel::Clients: return w_.tvClients;
    case TMasterLevel::Roles: return w_.tvRoles;
    case TMasterLevel::None: break;
    }
    return nullptr;
}

QWidget* TMonitoringDetailPage::TabWidget(TDetailTab tab) const
{
    // None gives null. ShowTab then does nothing, and in the other tab methods indexOf returns -1,
    // which they treat as a tab that is not there.
    switch (tab) {
    case TDetailTab::AlarmDescription: return w_.tsDetailAlarmDescription;
    case TDetailTab::Attachments: return w_.tsAttachments;
    case TDetailTab::Statements: return w_.tsStatements;
    case TDetailTab::CompiledStatements: return w_.tsCompiled_Statements;
    case TDetailTab::TableStats: return w_.tsTableStats;
    case TDetailTab::None: break;
    }
    return nullptr;
}

QWidget* TMonitoringDetailPage::Control(TDetailControl control) const
{
    // Searches the whole window, so it finds the buttons made in BuildControls as well as controls
    // made elsewhere. The result may be null, and both callers test it.
    return w_.findChild<QWidget*>(QString::fromLatin1(DetailControlName(control)));
}

TMasterLevel TMonitoringDetailPage::ActiveLevel() const { return MasterLevelNamed(w_.ActiveLevel().toStdString()); }

TDetailTab TMonitoringDetailPage::OpenTab() const
{
    const QWidget* page = w_.pcShowDetail->currentWidget();
    // The tab is recognised by its page's object name, so renaming a page widget breaks this; the
    // caption is translated and would not do.
    return page ? DetailTabNamed(page->objectName().toStdString()) : TDetailTab::None;
}

void TMonitoringDetailPage::ShowTab(TDetailTab tab)
{
    QWidget* page = TabWidget(tab);
    if (!page) return;
    showingTab_ = true;
    // setCurrentWidget runs pcShowDetailPageChanged before it returns, so the flag must be up
    // around exactly this call.
    w_.pcShowDetail->setCurrentWidget(page);
    showingTab_ = false;
}

bool TMonitoringDetailPage::TabEnabled(TDetailTab tab) const
{
    const int index = w_.pcShowDetail->indexOf(TabWidget(tab));
    return index >= 0 && w_.pcShowDetail->isTabEnabled(index);
}

void TMonitoringDetailPage::SetTabEnabled(TDetailTab tab, bool enabled)
{
    const int index = w_.pcShowDetail->indexOf(TabWidget(tab));
    if (index >= 0) w_.pcShowDetail->setTabEnabled(index, enabled);
}

void TMonitoringDetailPage::SetDetailPanelVisible(bool visible) { w_.paDetailDescription->setVisible(visible); }

void TMonitoringDetailPage::SetControlEnabled(TDetailControl control, bool enabled)
{
    if (QWidget* c = Control(control)) c->setEnabled(enabled);
}

void TMonitoringDetailPage::SetControlVisible(TDetailControl control, bool visible)
{
    if (QWidget* c = Control(control)) c->setVisible(visible);
}

void TMonitoringDetailPage::ShowWaitNotice(const std::string& text)
{
    lblWaitForCompleteUpdate->setText(QString::fromStdString(text));
    lblWaitForCompleteUpdate->show();
}

int TMonitoringDetailPage::ViewRowCount(TMasterLevel level) const
{
    // Counts the rows left after the view's filters, while FocusedRow gives a row of the
    // unfiltered data source. With 3 of 50 rows shown the count is 3 and the focused row can still
    // be 49, so the two must not be compared.
    const QTableView* view = ViewOf(level);
    return view && view->model() ? view->model()->rowCount() : 0;
}

int TMonitoringDetailPage::FocusedSourceRow(const QTableView* view)
{
    if (!view || !view->model()) return -1;
    const QModelIndex base = ToBaseIndex(view, view->currentIndex());
    return base.isValid() ? base.row() : -1;
}

int TMonitoringDetailPage::FocusedRow(TMasterLevel level) const { return FocusedSourceRow(ViewOf(level)); }

void TMonitoringDetailPage::ReloadAlarmPage()
{
    if (Usable()) alarms_->NavigatorButtonClick(12);
}

// --- TAlarmPageControl ----------------------------------------------------------------------------

void TMonitoringDetailPage::LoadPage(const std::string& html) { dxrecAlarms->setHtml(QString::fromStdString(html)); }

int TMonitoringDetailPage::ScrollPosition() const { return dxrecAlarms->verticalScrollBar()->value(); }

// setHtml starts a page at its top, so keeping the reader's place takes ScrollPosition before
// LoadPage and this call after it.
void TMonitoringDetailPage::SetScrollPosition(int position) { dxrecAlarms->verticalScrollBar()->setValue(position); }

// --- Links ----------------------------------------------------------------------------------------

void TMonitoringDetailPage::dxrecAlarmsHyperlinkClick(const QString& target)
{
    if (!Usable()) return;
    HandleAlarmLink(target.toStdString(), *this);
}

void TMonitoringDetailPage::OpenWebLink(const std::string& url)
{
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    // Only a well-formed https address with a host is opened. An http or file address, or one
    // without a host, is dropped without a message.
    if (u.isValid() && u.scheme() == QLatin1String("https") && !u.host().isEmpty()) CurrentShellOpener().open(u);
}

void TMonitoringDetailPage::ShowFilteredLevel(QTableView* view, int columnId, int64_t id)
{
    // The filter is set before the level is opened, so the grid does not first appear with all its
    // rows. Without a filter proxy the level still opens, unfiltered.
    if (TGridFilterProxy* filter = InstallGridFilter(*view)) filter->SetOnlyCondition(IdCondition(columnId, id));
    // InstallGridFilter may give the view a new model and with it a new selection model. The level
    // change would look again, but setCurrentWidget emits nothing when the level is already open.
    WatchFocus();
    if (QWidget* level = view->parentWidget()) w_.grDetail->setCurrentWidget(level);
}

void TMonitoringDetailPage::ShowStatementsOfTransaction(int64_t transactionId)
{
    ShowFilteredLevel(w_.tvStatements, kStatementTransactionID, transactionId);
}

void TMonitoringDetailPage::ShowStatementsOfAttachment(int64_t attachmentId)
{
    ShowFilteredLevel(w_.tvStatements, kStatementAttachmentID, attachmentId);
}

// The pages put the alarm's transaction ID into this link, so it filters the transactions grid
// on the transaction.
void TMonitoringDetailPage::ShowTransaction(int64_t transactionId)
{
    ShowFilteredLevel(w_.tvTransactions, kTransactionID, transactionId);
}

void TMonitoringDetailPage::btnPauseRefreshAlarminfoClick()
{
    // The caption comes back from alarms_, which holds the pause; the button keeps no state of its
    // own.
    btnPauseRefreshAlarminfo->setText(QString::fromStdString(alarms_->PauseClick()));
}

// --- Cancelling -----------------------------------------------------------------------------------

// The window asks, waits for a running cycle and holds the next one off the connection.
void TMonitoringDetailPage::CancelAttachment(int64_t attachmentId) { w_.CancelAttachment(attachmentId); }

void TMonitoringDetailPage::CancelStatement(int64_t statementId) { w_.CancelStatement(statementId); }

int64_t TMonitoringDetailPage::FocusedId(const QTableView* view, int columnId, bool& found) const
{
    // found separates a real ID of 0 from a missing one, which the returned 0 alone cannot do. It
    // stays false without a focused row and for a value that is not a number.
    found = false;
    const int row = FocusedSourceRow(view);
    if (row < 0) return 0;
    const QAbstractItemModel* base = BaseModel(view->model());
    // Read from the base model, where the column number is the column ID whatever the view shows,
    // and through RawValueRole to get the value and not its display text.
    const QVariant v = base->index(row, columnId).data(RawValueRole);
    bool ok = false;
    const qlonglong id = v.toLongLong(&ok);
    found = v.isValid() && ok;
    return id;
}

bool TMonitoringDetailPage::FocusedAlarm(RAlarm& alarm) const
{
    // Only the ID is taken from the focused row; the full alarm is then looked up by it. The
    // caller may use alarm only when the result is true.
    const Variant id = nav_->FocusedValue(TMasterLevel::Alarms, 0);
    return !id.isNullOrEmpty() && nav_->FindShownAlarm(id, alarm);
}

void TMonitoringDetailPage::CancelAlarmObject(bool statement)
{
    RAlarm alarm;
    if (FocusedAlarm(alarm)) w_.CancelForAlarm(alarm, statement);
}

void TMonitoringDetailPage::aclCancelStatementExecute()
{
    // The two actions concern the focused alarm whatever level is open, unlike the buttons below,
    // which look at the level first.
    if (Usable()) CancelAlarmObject(true);
}

void TMonitoringDetailPage::aclCancelAttachmentExecute()
{
    if (Usable()) CancelAlarmObject(false);
}

void TMonitoringDetailPage::btnCancelAttachmentClick()
{
    if (!Usable()) return;
    const TMasterLevel level = ActiveLevel();
    // On the alarm level the focused row is an alarm and not an attachment, so what to cancel
    // comes from the alarm record. On other levels the window finds the object itself, and the
    // name tells it which button was pressed.
    if (level == TMasterLevel::Alarms) return CancelAlarmObject(false);
    w_.btnCancelAttachmentClick(QStringLiteral("btnCancelAttachment"));  // asks for a selection when none
}

void TMonitoringDetailPage::btnCancelStatementClick()
{
    if (!Usable()) return;
    const TMasterLevel level = ActiveLevel();
    if (level == TMasterLevel::Alarms) return CancelAlarmObject(true);
    // This is the same window method as for the attachment button; only the name passed makes it a
    // statement cancel.
    w_.btnCancelAttachmentClick(QStringLiteral("btnCancelStatement"));
}

void TMonitoringDetailPage::btnCancelAttachment2Click()
{
    if (!Usable()) return;
    // These buttons belong to the detail tabs, so the master level is not tested; again the name
    // tells the two apart.
    w_.btnCancelAttachment2Click(QStringLiteral("btnCancelAttachment2"));
}

void TMonitoringDetailPage::btnCancelStatement2Click()
{
    if (!Usable()) return;
    w_.btnCancelAttachment2Click(QStringLiteral("btnCancelStatement2"));
}

// --- Hook -----------------------------------------------------------------------------------------

TMonitoringDetailPage* AttachDetailNavigation(TfrmMonitoring& window)
{
    // A second call returns the first page object, since another one would connect the signals
    // again and build a second set of buttons. The window is its parent and deletes it, so the
    // caller must not.
    if (TMonitoringDetailPage* page = DetailPageOf(window)) return page;
    return new TMonitoringDetailPage(window);
}

TMonitoringDetailPage* DetailPageOf(const TfrmMonitoring& window)
{
    return window.findChild<TMonitoringDetailPage*>(QString(), Qt::FindDirectChildrenOnly);
}
