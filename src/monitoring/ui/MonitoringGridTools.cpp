/*
 * Runs the tool bar above the master grids: line limit, cell hints, single-line switch, real-time
 * filters and the mouse-down guard. Attach hands over the views, and until then the handlers find
 * null views and do little. Mouse events of the grids' viewports arrive in eventFilter, which
 * passes moves to the hint code and presses and releases to the guard. The three hint-bearing
 * grids share one hint state, so only one hint is armed or shown at a time. The spin box speaks
 * for the open level, and ChangingCellHight separates a level change from a user's edit.
 */
#include "monitoring/ui/MonitoringGridTools.h"
#include "platform/qt/QtLocalizer.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>

#include <climits>

#include "monitoring/RecordDataSource.h"
#include "monitoring/ui/MonitoringGridFilter.h"
#include "monitoring/ui/MonitoringGridLines.h"
#include "platform/Localizer.h"

namespace {


// The caption names the state on show, not the one a click leads to: kWithCR goes with tag 0,
// kWithoutCR with tag 1. Both pass through Tr where they are used.
const char* const kWithCR = "Mit \"CR\"";
const char* const kWithoutCR = "Ohne \"CR\"";

// The state-text column ("State", State_Desc) of the three real-time views.
constexpr int kTransactionsStateText = 3;
constexpr int kAttachmentsStateText = 3;
constexpr int kStatementsStateText = 4;

bool isLevel(const QString& level, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (level == QLatin1String(n)) return true;
    return false;
}

}  // namespace

std::vector<TColumnSwitch> SingleLineSwitches(const std::string& viewName, bool OneLine, const TGridVersion& version)
{
    const bool v30 = version.FB_Version_Greater_or_Equal_30;
    if (viewName == "tvStatements" || viewName == "tvStatements2") {
        // Columns 6 to 8 hold the texts with line breaks and 9 to 11 their one-line forms in the
        // same order. The third pair depends on version 3.0: below it, one-line mode shows 9 and
        // 10 and the other mode 6 and 7, while 8 and 11 stay hidden in both.
        if (OneLine) return {{6, false}, {7, false}, {8, false}, {9, true}, {10, true}, {11, v30}};
        return {{6, true}, {7, true}, {8, v30}, {9, false}, {10, false}, {11, false}};
    }
    if (viewName == "tvSQL") {
        // The same pairs as in the statements views, two IDs lower: 4 to 6 against 7 to 9.
        if (OneLine) return {{4, false}, {5, false}, {6, false}, {7, true}, {8, true}, {9, v30}};
        return {{4, true}, {5, true}, {6, v30}, {7, false}, {8, false}, {9, false}};
    }
    // Here each text is followed by its one-line form, so the pairs are 1 with 2 and 3 with 4.
    // Below 5.0 the view falls through to the empty list and the switch changes nothing.
    if (viewName == "tvCompiled_Statements" && version.FB_Version_Greater_or_Equal_50) {
        if (OneLine) return {{1, false}, {3, false}, {2, true}, {4, true}};
        return {{1, true}, {3, true}, {2, false}, {4, false}};
    }
    return {};
}

TMonitoringGridTools::TMonitoringGridTools(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("Panel6"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);

    lblRowCount = new QLabel(Tr("Max. Zeilen"), this);
    lblRowCount->setObjectName(QStringLiteral("lblRowCount"));
    speShowLines = new QSpinBox(this);
    speShowLines->setObjectName(QStringLiteral("speShowLines"));
    // The upper bound has to be set, as a spin box otherwise stops at 99. A value of 0 also turns
    // the cell hints off.
    speShowLines->setRange(0, INT_MAX);
    // Each typed digit takes effect at once: entering 12 first applies a limit of 1, then 12.
    speShowLines->setKeyboardTracking(true);
    lblRowCount->setBuddy(speShowLines);
    btnSingleLine = new QPushButton(Tr(kWithCR), this);
    btnSingleLine->setObjectName(QStringLiteral("btnSingleLine"));
    btnSingleLine->setToolTip(
        Tr("Anzeige des SQL-Text, Execution-Plan und Explained-Plan mit CR's oder ohne CR's (Zeilenumbrüche)"));
    // The switch and the filter controls start disabled; LevelChanged and DetailPageChanged enable
    // them to suit the open level.
    btnSingleLine->setEnabled(false);
    btnSingleLine->setProperty("tag", 0);
    lblMonitoringMode = new QLabel(Tr("Setze Grid Filter"), this);
    lblMonitoringMode->setObjectName(QStringLiteral("lblMonitoringMode"));
    lblMonitoringMode->setEnabled(false);
    btnSetFilterToRealTime = new QPushButton(QStringLiteral("Real-Time"), this);
    btnSetFilterToRealTime->setObjectName(QStringLiteral("btnSetFilterToRealTime"));
    btnSetFilterToRealTime->setEnabled(false);
    btnClearFilter = new QPushButton(Tr("Zurücksetzen"), this);
    btnClearFilter->setObjectName(QStringLiteral("btnClearFilter"));
    btnClearFilter->setEnabled(false);
    layout->addWidget(lblRowCount);
    layout->addWidget(speShowLines);
    layout->addWidget(btnSingleLine);
    layout->addSpacing(24);
    layout->addWidget(lblMonitoringMode);
    layout->addWidget(btnSetFilterToRealTime);
    layout->addWidget(btnClearFilter);
    layout->addStretch(1);

    // tiShowHint (1 s until a hint appears) and tiMouseDown (10 s) are repeating timers, so their
    // handlers stop them first. hintHide_ is single-shot and ends a shown hint after 10 s.
    tiShowHint = new QTimer(this);
    tiShowHint->setObjectName(QStringLiteral("tiShowHint"));
    tiShowHint->setInterval(1000);
    tiMouseDown = new QTimer(this);
    tiMouseDown->setObjectName(QStringLiteral("tiMouseDown"));
    tiMouseDown->setInterval(10000);
    hintHide_ = new QTimer(this);
    hintHide_->setSingleShot(true);
    hintHide_->setInterval(10000);

    // The ToolTip flag makes the label a window of its own, free to lie over the grids, while the
    // tool bar still owns and deletes it.
    HintWindow = new QLabel(this, Qt::ToolTip);
    HintWindow->setObjectName(QStringLiteral("cxHintStyleController"));
    // SQL can contain < and >, which automatic format detection might take for markup.
    HintWindow->setTextFormat(Qt::PlainText);
    HintWindow->setMargin(4);
    HintWindow->setFrameShape(QFrame::Box);
    QFont fixed(QStringLiteral("Courier New"));
    // The style hint asks for another typewriter face where Courier New is absent, which keeps the
    // plans' indentation aligned.
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setPixelSize(12);
    HintWindow->setFont(fixed);
    HintWindow->hide();

    connect(speShowLines, &QSpinBox::valueChanged, this, [this] { speShowLinesPropertiesEditValueChanged(); });
    connect(btnSingleLine, &QPushButton::clicked, this, [this] { btnSingleLineClick(); });
    connect(btnSetFilterToRealTime, &QPushButton::clicked, this, [this] { btnSetFilterToRealTimeClick(); });
    connect(btnClearFilter, &QPushButton::clicked, this, [this] { btnClearFilterClick(); });
    connect(tiShowHint, &QTimer::timeout, this, [this] { tiShowHintTimer(); });
    connect(tiMouseDown, &QTimer::timeout, this, [this] { tiMouseDownTimer(); });
    connect(hintHide_, &QTimer::timeout, this, [this] { hideHint(); });
}

void TMonitoringGridTools::Attach(const TGridToolViews& views)
{
    views_ = views;
    for (QTableView* t : {views_.tvTransactions, views_.tvAttachments, views_.tvStatements})
        if (t) InstallGridFilter(*t);
    // tvStatements and tvSQL come up in both loops, and Attach can run again. Qt keeps an object's
    // event filter once however often it is installed, so no event is handled twice.
    for (QTableView* t : masterViews()) t->viewport()->installEventFilter(this);
    for (QTableView* t : {views_.tvStatements, views_.tvSQL, views_.tvStatements2})
        if (t) {
            // Without tracking, a viewport reports moves only while a button is held, and no hint
            // would be armed by hovering.
            t->viewport()->setMouseTracking(true);
            t->viewport()->installEventFilter(this);
        }
}

std::vector<QTableView*> TMonitoringGridTools::masterViews() const
{
    // Null views are dropped here, so callers may use each entry without a test.
    std::vector<QTableView*> all;
    for (QTableView* t : {views_.tvAlarms, views_.tvDatabases, views_.tvTransactions, views_.tvAttachments,
                          views_.tvStatements, views_.tvCompiled_Statements, views_.tvSQL, views_.tvUsers,
                          views_.tvProcesses, views_.tvClients, views_.tvRoles})
        if (t) all.push_back(t);
    return all;
}

QTableView* TMonitoringGridTools::levelView(const QString& level) const
{
    const struct {
        const char* level;
        QTableView* view;
    } levels[] = {{"lvAlarms", views_.tvAlarms},
                  {"lvDatabases", views_.tvDatabases},
                  {"lvTransactions", views_.tvTransactions},
                  {"lvAttachments", views_.tvAttachments},
                  {"lvStatements", views_.tvStatements},
                  {"lvCompiled_Statements", views_.tvCompiled_Statements},
                  {"lvSQL", views_.tvSQL},
                  {"lvUsers", views_.tvUsers},
                  {"lvProcesses", views_.tvProcesses},
                  {"lvClients", views_.tvClients},
                  {"lvRoles", views_.tvRoles}};
    for (const auto& l : levels)
        if (level == QLatin1String(l.level)) return l.view;
    // An unknown or empty level gives null, as does a level whose view was not handed over.
    return nullptr;
}

// --- Level and tab changes ---------------------------------------------------------------------------

void TMonitoringGridTools::LevelChanged(const QString& level, bool statementsTabOpen)
{
    ShowLevelLineLimit(level);
    // This step asks ActiveLevel and does not see the level argument, so the window has to report
    // the new level by the time LevelChanged is called.
    DetailPageChanged(statementsTabOpen);
    const bool filters = isLevel(level, {"lvTransactions", "lvAttachments", "lvStatements"});
    lblMonitoringMode->setEnabled(filters);
    btnSetFilterToRealTime->setEnabled(filters);
    btnClearFilter->setEnabled(filters);
}

void TMonitoringGridTools::ShowLevelLineLimit(const QString& level)
{
    // setValue emits valueChanged before it returns. Without the flag the handler would take the
    // level's limit for a user's edit and also write it to the detail grid, tvAttachments2 or
    // tvStatements2.
    ChangingCellHight = true;
    if (QTableView* view = levelView(level)) speShowLines->setValue(CellTextMaxLineCount(*view));
    ChangingCellHight = false;
}

void TMonitoringGridTools::DetailPageChanged(bool statementsTabOpen)
{
    const QString level = views_.ActiveLevel ? views_.ActiveLevel() : QString();
    btnSingleLine->setEnabled(statementsTabOpen || isLevel(level, {"lvStatements", "lvCompiled_Statements", "lvSQL"}));
}

// --- Line limit --------------------------------------------------------------------------------------

void TMonitoringGridTools::speShowLinesPropertiesEditValueChanged()
{
    if (ChangingCellHight) return;
    const QString level = views_.ActiveLevel ? views_.ActiveLevel() : QString();
    const int lines = speShowLines->value();
    // The limit goes to the open level's grid alone, except that the attachments and statements
    // levels also pass it to the detail grid of the same kind.
    if (QTableView* view = levelView(level)) SetCellTextMaxLineCount(*view, lines);
    if (level == QLatin1String("lvAttachments") && views_.tvAttachments2)
        SetCellTextMaxLineCount(*views_.tvAttachments2, lines);
    if (level == QLatin1String("lvStatements") && views_.tvStatements2)
        SetCellTextMaxLineCount(*views_.tvStatements2, lines);
}

// --- Hint --------------------------------------------------------------------------------------------

bool TMonitoringGridTools::isTextColumn(const QTableView* view, int columnId) const
{
    // These ranges cover both forms of each text, so hints work whichever way the single-line
    // switch stands: 4 to 9 here, 6 to 11 in the statements views.
    if (view == views_.tvSQL) return columnId >= 4 && columnId <= 9;
    return columnId >= 6 && columnId <= 11;  // both statements views
}

void TMonitoringGridTools::tvMouseMove(QTableView* /*Sender*/, const QPoint& pos)
{
    if (speShowLines->value() <= 0) return;
    const QString level = views_.ActiveLevel ? views_.ActiveLevel() : QString();
    if (level == QLatin1String("lvStatements"))
        FTableView = views_.tvStatements;
    else if (level == QLatin1String("lvSQL"))
        FTableView = views_.tvSQL;
    if (FTableView) hintOver(FTableView, pos);
}

void TMonitoringGridTools::tvStatements2MouseMove(const QPoint& pos)
{
    if (speShowLines->value() <= 0 || !views_.tvStatements2) return;
    FTableView = views_.tvStatements2;
    hintOver(FTableView, pos);
}

void TMonitoringGridTools::hintOver(QTableView* view, const QPoint& pos)
{
    const QModelIndex cell = view->indexAt(pos);
    // Below the last row or right of the last column there is no cell, and the mouse counts as
    // having left.
    if (!cell.isValid()) return leaveCells();
    // The model is compared as well because three grids share this state: row 5, column 7 of
    // tvStatements is not row 5, column 7 of tvSQL. FGridRecord is persistent, so it follows its
    // row when the grid is re-sorted.
    const bool sameCell = FGridRecord.isValid() && FGridRecord.model() == cell.model() &&
                          FGridRecord.row() == cell.row() && FItem == cell.column();
    // FHintDisplayed is set as soon as the timer is armed, so further moves within the cell end
    // here and do not restart the one-second wait.
    if (sameCell && FHintDisplayed) return;
    hideHint();
    FItem = cell.column();
    FGridRecord = QPersistentModelIndex(cell.sibling(cell.row(), 0));
    // Viewport coordinates of the move that armed the hint. Later moves in the cell return
    // earlier, so the hint opens where the mouse entered, not where it came to rest.
    FX = pos.x();
    FY = pos.y();
    FRecIdx = cell.row();
    FFieldIdx = cell.column();
    // A persistent index turns invalid when its row is removed, which tiShowHintTimer tests before
    // it reads the text.
    hintCell_ = QPersistentModelIndex(cell);
    // Drops the hint still pending for the previous cell; a text column then starts a full second
    // anew, any other column leaves the timer off.
    tiShowHint->stop();
    if (isTextColumn(view, cell.column())) {
        tiShowHint->start();
        FHintDisplayed = true;
    }
}

// The hint timer keeps running: a hint armed less than a second before still shows.
void TMonitoringGridTools::leaveCells()
{
    hideHint();
    // With FItem at -1 no cell counts as the same one, so coming back to the cell just left arms
    // its hint again. FTableView and hintCell_ stay for a timer still running.
    FItem = -1;
    FGridRecord = QPersistentModelIndex();
}

void TMonitoringGridTools::tiShowHintTimer()
{
    tiShowHint->stop();
    AHint.clear();
    if (!FTableView || !hintCell_.isValid()) return;
    // The text is read now and not when the hint was armed, so a refresh in between is reflected.
    // A cell without a raw value gives no hint.
    if (hintCell_.data(RawValueRole).isValid()) AHint = hintCell_.data(Qt::DisplayRole).toString();
    // The grid may have been hidden during the wait, for example by a tab change.
    if (AHint.isEmpty() || !FTableView->isVisible()) return;
    const QPoint at = FTableView->viewport()->mapToGlobal(QPoint(FX, FY));
    FHintDisplayed = true;
    HintWindow->setPalette(FTableView->palette());
    HintWindow->setText(AHint);
    // The label still has the size of the previous hint and must be fitted to the new text before
    // it is shown.
    HintWindow->adjustSize();
    HintWindow->move(at);
    HintWindow->show();
    hintHide_->start();
}

void TMonitoringGridTools::hideHint()
{
    hintHide_->stop();
    HintWindow->hide();
}

// --- Mouse-down guard ----------------------------------------------------------------------------------

void TMonitoringGridTools::tvMouseDown()
{
    if (views_.MouseDownPreventUpdate) *views_.MouseDownPreventUpdate = true;
    // Each press starts the 10 s anew.
    tiMouseDown->start();
}

void TMonitoringGridTools::tvMouseUp()
{
    if (views_.MouseDownPreventUpdate) *views_.MouseDownPreventUpdate = false;
    tiMouseDown->stop();
}

void TMonitoringGridTools::tiMouseDownTimer()
{
    // Reached when no release has come within 10 s of the last press; the flag drops so that
    // refreshes are not held off for good.
    tiMouseDown->stop();
    if (views_.MouseDownPreventUpdate) *views_.MouseDownPreventUpdate = false;
}

bool TMonitoringGridTools::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const auto viewOf = [watched](QTableView* t) { return t && watched == t->viewport(); };
    if (type == QEvent::Leave && speShowLines->value() > 0 &&
        (viewOf(views_.tvStatements) || viewOf(views_.tvSQL) || viewOf(views_.tvStatements2))) {
        // Onto the header or out of the grid: off the data cells, as a move there would be.
        leaveCells();
        // Like the other handled events, this returns false: the tools only watch, and the grid
        // still gets the event for its own selection and scrolling.
        return false;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove)
        return QFrame::eventFilter(watched, event);
    if (type == QEvent::MouseMove) {
        // The watched object is the viewport, so the position is already in the coordinates that
        // indexAt expects.
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (viewOf(views_.tvStatements2))
            tvStatements2MouseMove(pos);
        else if (viewOf(views_.tvStatements) || viewOf(views_.tvSQL))
            tvMouseMove(qobject_cast<QTableView*>(watched->parent()), pos);
        return false;
    }
    // Only master grids set the guard; a press on tvStatements2 matches none of them and goes by
    // without effect.
    for (QTableView* t : masterViews())
        if (viewOf(t)) {
            if (type == QEvent::MouseButtonPress)
                tvMouseDown();
            else
                tvMouseUp();
            break;
        }
    return false;
}

// --- Single-line switch ----------------------------------------------------------------------------------

void TMonitoringGridTools::applySwitches(QTableView* table, TGridView* columns, const std::string& name, bool oneLine)
{
    for (const TColumnSwitch& s : SingleLineSwitches(name, oneLine, views_.version)) {
        // The column ID serves as the table's section number, so an ID at or beyond the model's
        // column count is passed over. Table and column model are handled apart: when one is
        // missing, the other is still switched.
        if (table && table->model() && s.id < table->model()->columnCount()) table->setColumnHidden(s.id, !s.visible);
        if (columns)
            if (TGridColumn* c = columns->byId(s.id)) c->visible = s.visible;
    }
}

void TMonitoringGridTools::btnSingleLineClick()
{
    // Tag 0 means line breaks are on show, so this click turns to one-line texts. singleLineTag_
    // is the state that counts; the button's property is a copy of it.
    const bool oneLine = singleLineTag_ == 0;
    singleLineTag_ = oneLine ? 1 : 0;
    btnSingleLine->setProperty("tag", singleLineTag_);
    btnSingleLine->setText(Tr(oneLine ? kWithoutCR : kWithCR));
    TMonitoringGridViews* c = views_.columns;
    applySwitches(views_.tvStatements, c ? &c->tvStatements : nullptr, "tvStatements", oneLine);
    applySwitches(views_.tvStatements2, c ? &c->tvStatements2 : nullptr, "tvStatements2", oneLine);
    applySwitches(views_.tvCompiled_Statements, c ? &c->tvCompiled_Statements : nullptr, "tvCompiled_Statements",
                  oneLine);
    applySwitches(views_.tvSQL, c ? &c->tvSQL : nullptr, "tvSQL", oneLine);
    // Rows are measured again only after the columns are switched, so the heights come from the
    // texts now on show.
    for (QTableView* t : {views_.tvStatements, views_.tvStatements2, views_.tvCompiled_Statements, views_.tvSQL})
        if (t) RemeasureGridRows(*t);
}

// --- Filters ---------------------------------------------------------------------------------------------

void TMonitoringGridTools::btnSetFilterToRealTimeClick() { SetRealTimeFilters(); }

void TMonitoringGridTools::SetRealTimeFilters()
{
    const struct {
        QTableView* view;
        int stateText;
    } views[] = {{views_.tvTransactions, kTransactionsStateText},
                 {views_.tvAttachments, kAttachmentsStateText},
                 {views_.tvStatements, kStatementsStateText}};
    // Each view brings its own state-text column, 3, 3 and 4. Null views are skipped, so a call
    // before Attach does nothing.
    for (const auto& v : views)
        if (v.view) InstallGridFilter(*v.view)->SetOnlyCondition(RealTimeCondition(v.stateText));
}

void TMonitoringGridTools::btnClearFilterClick()
{
    // Filters are only looked up here and not installed, so a view without one is left out. All
    // are switched off before the first loses its conditions, so the clearing works on inactive
    // filters.
    std::vector<TGridFilterProxy*> filters;
    for (QTableView* t : {views_.tvTransactions, views_.tvAttachments, views_.tvStatements})
        if (t)
            if (TGridFilterProxy* f = GridFilterOf(*t)) filters.push_back(f);
    for (TGridFilterProxy* f : filters) f->SetActive(false);
    for (TGridFilterProxy* f : filters) f->ClearConditions();
}
