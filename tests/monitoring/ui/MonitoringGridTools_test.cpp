// The detail tool bar: line limits per view, the cell hint over cut texts, the mouse-down guard,
// the single-line switch and the real-time filter with its reset, driven through their handlers and
// timers rather than by waiting.
#include "common/GuiTestMain.h"

#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "monitoring/MonitoringProfile.h"
#include "monitoring/MonitoringState.h"
#include "monitoring/ui/MonitoringCellColouring.h"
#include "monitoring/ui/MonitoringGridColumns.h"
#include "monitoring/ui/MonitoringGridFilter.h"
#include "monitoring/ui/MonitoringGridLayout.h"
#include "monitoring/ui/MonitoringGridLines.h"
#include "monitoring/ui/MonitoringGridTools.h"
#include "platform/SettingsStore.h"

namespace {

// Six line breaks make seven lines, so an uncut row is the one-line height plus six line spacings.
// The height checks below rely on that count.
const char* const kLongSql = "select a,\n  b,\n  c,\n  d\nfrom t\nwhere x = 1\norder by 1";

// A tool bar attached to eight bound grids without the window around them. The tools member comes
// last, so it is destroyed before the grids, columns and state whose addresses it was given. The
// state comes before sources for the same reason, as the sources are built on it.
struct Window {
    TGridVersion version;
    TMonitoringGridViews columns;
    TMonitoringState state;
    TMonitoringDataSources sources{state};
    int64_t pageSize = 4096;
    TMonitoringOptions opt;
    int64_t OAT = 0;
    QTableView tvTransactions, tvAttachments, tvStatements, tvCompiled, tvSQL, tvDatabases, tvAttachments2,
        tvStatements2;
    // The tool bar asks for this value through ActiveLevel when it needs it. Changing it sends no
    // signal, so a test that wants the controls to follow must call LevelChanged as well.
    QString level = QStringLiteral("lvStatements");
    TMonitoringGridTools tools;

    // The steps build on each other: the columns are created for the server version, their
    // visibility is settled, the grids are bound to them, and the tool bar is attached to the
    // finished grids last.
    explicit Window(const char* serverVersion = "4.0") : version(GridVersionOf(serverVersion))
    {
        CreateGridColumns(columns, version);
        ApplyGridVisibilityPass(columns, version, true);
        bind(tvTransactions, sources.TransactionsDataSource, columns.tvTransactions);
        bind(tvAttachments, sources.AttachmentsDataSource, columns.tvAttachments);
        bind(tvStatements, sources.StatementsDataSource, columns.tvStatements);
        bind(tvCompiled, sources.CompiledStatementsDataSource, columns.tvCompiled_Statements);
        bind(tvSQL, sources.SQLDataSource, columns.tvSQL);
        bind(tvDatabases, sources.DatabasesDataSource, columns.tvDatabases);
        bind(tvAttachments2, sources.AttachmentsDataSource2, columns.tvAttachments2);
        bind(tvStatements2, sources.StatementsDataSource2, columns.tvStatements2);
        TGridToolViews v;
        v.tvTransactions = &tvTransactions;
        v.tvAttachments = &tvAttachments;
        v.tvStatements = &tvStatements;
        v.tvCompiled_Statements = &tvCompiled;
        v.tvSQL = &tvSQL;
        v.tvDatabases = &tvDatabases;
        v.tvAttachments2 = &tvAttachments2;
        v.tvStatements2 = &tvStatements2;
        v.columns = &columns;
        v.version = version;
        // The tool bar gets the address of the flag in state, so the tests can read there what a
        // mouse press has set.
        v.MouseDownPreventUpdate = &state.MouseDownPreventUpdate;
        v.ActiveLevel = [this] { return level; };
        tools.Attach(v);
    }
    // The page size, options and OAT are handed over by address. They are members of Window, so
    // they live as long as the grids that use them.
    void bind(QTableView& table, QAbstractItemModel& source, TGridView& view)
    {
        BindGridView(table, source, view, &pageSize);
        InstallCellColouring(table, view, &opt, &OAT);
    }
    // Adds to the list without emptying it first, so a second call would keep the earlier rows.
    // Every row gets the seven-line text, which makes the expected heights the same for each.
    void statements(std::initializer_list<int> ids)
    {
        for (int id : ids) {
            RStatement s{};
            s.Statement_ID = Variant::fromInt64(id);
            s.State_Desc = "ACTIVE";
            s.SQL_Text = kLongSql;
            state.StatementsList.AddSorted(s);
        }
        sources.StatementsDataSource.DataChanged();
    }
    // The result is in viewport coordinates, as the mouse handlers expect. The column ID doubles
    // as the model column. A hidden column has an empty rectangle, and one scrolled out of sight
    // lies outside the viewport, which is why the hint tests make the grid wide first.
    QPoint centreOf(QTableView& t, int row, int id) { return t.visualRect(t.model()->index(row, id)).center(); }
};

}  // namespace

TEST(GridLines, FirstLinesOfATextWithAnyLineBreak)
{
    // A limit of 0 means no limit. A "\r\n" pair counts as one break and leaves no stray "\r"
    // behind: "a\r\nb\r\nc" cut to one line is "a". An empty line counts as a line, so "a\n\nb"
    // cut to two gives "a\n", where the remaining break separates "a" from the empty second line.
    const struct {
        const char* text;
        int lines;
        const char* expected;
    } cases[] = {
        {"a\nb\nc", 0, "a\nb\nc"}, {"a\nb\nc", 2, "a\nb"},       {"a\r\nb\r\nc", 1, "a"},
        {"a\rb\rc", 2, "a\rb"},    {"a\nb\nc", 3, "a\nb\nc"},    {"one line", 1, "one line"},
        {"", 4, ""},               {"a\n\nb", 2, "a\n"},       {"a\u2028b\u2028c", 2, "a\u2028b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TGridLineDelegate::FirstLines(QString::fromUtf8(c.text), c.lines), QString::fromUtf8(c.expected))
            << c.text << " / " << c.lines;
}

// Counts the display texts read from one column of the model below.
class TextReads : public QIdentityProxyModel {
public:
    explicit TextReads(int column) : column_(column) {}
    // Mutable because data() is const and still has to count.
    mutable int reads = 0;
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Requests for other roles or columns pass through uncounted, so the number reflects reads
        // of the text itself and not of fonts, colours or raw values.
        if (role == Qt::DisplayRole && index.column() == column_) ++reads;
        return QIdentityProxyModel::data(index, role);
    }

private:
    int column_;
};

// A grid sorted by a counter: every cycle moves the rows whose counter moved, and the grid's rows
// keep the heights of their own texts while only the rows that changed are measured again.
TEST(GridLines, ASortedGridMeasuresOnlyTheRowsThatChanged)
{
    const TGridVersion version = GridVersionOf("4.0");
    TMonitoringGridViews columns;
    CreateGridColumns(columns, version);
    ApplyGridVisibilityPass(columns, version, true);
    TMonitoringState state;
    TMonitoringDataSources sources{state};
    constexpr int kSqlText = 6;
    TextReads texts(kSqlText);
    // The counter sits between the source and the grid's own proxies. The table is bound to it
    // instead of to the source, so every text the grid fetches passes through it.
    texts.setSourceModel(&sources.StatementsDataSource);
    QTableView table;
    int64_t pageSize = 4096, OAT = 0;
    TMonitoringOptions opt;
    BindGridView(table, texts, columns.tvStatements, &pageSize);
    InstallCellColouring(table, columns.tvStatements, &opt, &OAT);
    const auto statement = [](int id, int64_t seqReads, bool long_) {
        RStatement s{};
        s.Statement_ID = Variant::fromInt64(id);
        s.State_Desc = "ACTIVE";
        s.SQL_Text = long_ ? kLongSql : "select 1 from rdb$database";
        s.Record_Seq_Reads = Variant::fromInt64(seqReads);
        return s;
    };
    // The reads scattered over the IDs, so that neighbouring rows of the list sort far apart.
    constexpr int kRows = 300;
    // 37 and 301 have no common factor, so the IDs 1 to 300 get 300 different read counts between
    // 1 and 300: ID 1 gets 37, ID 2 gets 74 and ID 9 gets 333 - 301 = 32. No ties means the sort
    // order is fixed. Every third ID carries the long text.
    for (int id = 1; id <= kRows; ++id) state.StatementsList.Add(statement(id, id * 37 % 301, id % 3 == 0));
    sources.StatementsDataSource.DataChanged();
    table.sortByColumn(columns.tvStatements.statisticsStart + 8, Qt::DescendingOrder);  // "Seq Reads"
    const int oneLine = table.verticalHeader()->defaultSectionSize();
    const int sevenLines = oneLine + 6 * table.fontMetrics().lineSpacing();
    // Reads the text of each row through the model, so it raises texts.reads itself. The counter
    // is therefore reset after the first call and evaluated before the second.
    const auto heightsFollowTheTexts = [&] {
        for (int row = 0; row < table.model()->rowCount(); ++row) {
            const bool long_ = table.model()->index(row, kSqlText).data().toString().contains('\n');
            if (table.rowHeight(row) != (long_ ? sevenLines : oneLine)) return false;
        }
        return true;
    };
    ASSERT_TRUE(heightsFollowTheTexts());

    // Ten statements read on, scattered, so that each moves to the top on its own, and two
    // neighbours of the list; one of them now runs a long text and one a short one.
    texts.reads = 0;
    for (int k = 0; k < 10; ++k) {
        // The rows were added in ID order, so list index n holds ID n + 1 and Set keeps each ID in
        // its place. The indexes run 7, 36, 65 up to 268. With k = 3 it is index 94, ID 95, which
        // had one line and now needs seven.
        const int index = 7 + 29 * k;
        const int id = index + 1;
        const bool long_ = k == 3 ? true : k == 6 ? false : id % 3 == 0;
        state.StatementsList.Set(index, statement(id, 1000 + k, long_));
    }
    // Counts of 999 and 998 lie under the ten new values from 1000 to 1009 but above the old
    // maximum of 300, so these two land right behind them.
    state.StatementsList.Set(100, statement(101, 999, false));
    state.StatementsList.Set(101, statement(102, 998, true));
    sources.StatementsDataSource.DataChanged();
    // Twelve rows changed, and two text reads for each are allowed, 24 in total. Measuring the
    // whole grid again would cost at least 300. The check must stand before the ones below, which
    // read texts on their own.
    EXPECT_LE(texts.reads, 2 * 12) << "rows that did not change were measured again";
    // The highest count is 1009, set for k = 9 at index 268, so ID 269 must be on top.
    EXPECT_EQ(table.model()->index(0, 0).data(RawValueRole).toLongLong(), 7 + 29 * 9 + 1) << "sorted by the reads";
    EXPECT_TRUE(heightsFollowTheTexts());
}

TEST(GridTools, LineLimitGoesToTheOpenLevelAndItsOwnDetail)
{
    Window w;
    w.statements({1});
    w.tvStatements.resize(1200, 400);
    w.tvStatements.show();
    // Taken before any limit is set, as the height to which the row has to return when the limit
    // goes back to 0.
    const int fullHeight = w.tvStatements.rowHeight(0);

    w.level = "lvTransactions";
    // A spin box reports a change only when its value really changes. Each setValue in this test
    // therefore differs from the value shown before it, otherwise the limit would not reach the
    // grids.
    w.tools.speShowLines->setValue(3);
    EXPECT_EQ(CellTextMaxLineCount(w.tvTransactions), 3);
    EXPECT_EQ(CellTextMaxLineCount(w.tvStatements2), 0) << "the detail grids keep theirs";
    EXPECT_EQ(CellTextMaxLineCount(w.tvAttachments2), 0);

    w.level = "lvStatements";
    // This brings the spin box from 3 to the 0 of the statements grid. Showing a stored limit must
    // not count as user input, or it would be written to a grid.
    w.tools.LevelChanged(w.level, false);
    EXPECT_EQ(w.tools.speShowLines->value(), 0) << "the new level's limit is shown";
    EXPECT_EQ(CellTextMaxLineCount(w.tvTransactions), 3) << "and not passed on";
    w.tools.speShowLines->setValue(2);
    EXPECT_EQ(CellTextMaxLineCount(w.tvStatements), 2);
    EXPECT_EQ(CellTextMaxLineCount(w.tvStatements2), 2);
    const int line = w.tvStatements.fontMetrics().lineSpacing();
    const int oneLine = w.tvStatements.verticalHeader()->defaultSectionSize();
    EXPECT_EQ(fullHeight, oneLine + 6 * line) << "seven lines of SQL text";
    EXPECT_EQ(w.tvStatements.rowHeight(0), oneLine + line) << "rows shrink to two lines";

    w.level = "lvAttachments";
    // LevelChanged is not called here, so the handler has to ask for the open level at the moment
    // of the change. The attachments' own detail grid takes the 4, and the statements' detail
    // keeps its 2.
    w.tools.speShowLines->setValue(4);
    EXPECT_EQ(CellTextMaxLineCount(w.tvAttachments2), 4);
    EXPECT_EQ(CellTextMaxLineCount(w.tvStatements2), 2);

    w.level = "lvStatements";
    w.tools.speShowLines->setValue(0);
    EXPECT_EQ(w.tvStatements.rowHeight(0), fullHeight);
    // The switch hides the text columns with the seven lines and shows their one-line
    // counterparts. Those hold nothing for these rows, so the height falls to a single line
    // although no limit is set.
    w.tools.btnSingleLineClick();
    EXPECT_EQ(w.tvStatements.rowHeight(0), oneLine) << "the one-line forms are empty here";
}

TEST(GridTools, HintShowsTheWholeTextOfATextCellOnly)
{
    Window w;
    w.statements({1, 2});
    w.tvStatements.resize(1400, 400);
    w.tvStatements.show();
    const QPoint sql = w.centreOf(w.tvStatements, 0, 6);

    w.tools.tvMouseMove(&w.tvStatements, sql);
    EXPECT_FALSE(w.tools.tiShowHint->isActive()) << "no limit, nothing is cut, no hint";

    w.tools.speShowLines->setValue(3);
    w.tools.tvMouseMove(&w.tvStatements, sql);
    EXPECT_TRUE(w.tools.tiShowHint->isActive());
    EXPECT_EQ(w.tools.FFieldIdx, 6);
    // Calling the timer's handler directly stands in for its expiry, so the test needs no waiting
    // and does not depend on the delay.
    w.tools.tiShowHintTimer();
    EXPECT_FALSE(w.tools.tiShowHint->isActive()) << "fires once";
    ASSERT_TRUE(w.tools.HintWindow->isVisible());
    EXPECT_EQ(w.tools.HintWindow->text(), QString::fromUtf8(kLongSql)) << "whole text, not three lines";
    EXPECT_EQ(w.tools.HintWindow->font().family(), QStringLiteral("Courier New"));
    EXPECT_EQ(w.tools.HintWindow->font().pixelSize(), 12);
    EXPECT_EQ(w.tools.HintWindow->pos(), w.tvStatements.viewport()->mapToGlobal(sql));

    w.tools.tvMouseMove(&w.tvStatements, sql + QPoint(5, 1));
    EXPECT_TRUE(w.tools.HintWindow->isVisible()) << "moving inside the cell keeps the hint";
    EXPECT_FALSE(w.tools.tiShowHint->isActive());

    // Moving within the cell does not arm the timer again, so leaving must also make the tool bar
    // forget the cell. Without that, the return to the same point below would count as no change
    // and no hint would appear.
    QEvent leave(QEvent::Leave);  // onto the header
    QCoreApplication::sendEvent(w.tvStatements.viewport(), &leave);
    EXPECT_FALSE(w.tools.HintWindow->isVisible());
    w.tools.tvMouseMove(&w.tvStatements, sql);
    w.tools.tiShowHintTimer();
    ASSERT_TRUE(w.tools.HintWindow->isVisible()) << "back in the cell, armed anew";

    // Column 5 is not a text column, so entering it has to hide the open hint at once and must not
    // arm a new one.
    w.tools.tvMouseMove(&w.tvStatements, w.centreOf(w.tvStatements, 0, 5));  // Timestamp of the same row
    EXPECT_FALSE(w.tools.HintWindow->isVisible());
    EXPECT_FALSE(w.tools.tiShowHint->isActive());
}

TEST(GridTools, AHintArmedBeforeLeavingTheCellsStillShowsWhereItWasArmed)
{
    Window w;
    w.statements({1});
    w.tvStatements.resize(1400, 400);
    w.tvStatements.show();
    w.tools.speShowLines->setValue(2);
    const QPoint sql = w.centreOf(w.tvStatements, 0, 6);
    w.tools.tvMouseMove(&w.tvStatements, sql);
    // The single row is two lines high in a grid of 400 pixels, so a point two pixels above the
    // lower edge hits no row. FItem becomes -1, but the running timer is left alone, and the hint
    // later uses the point remembered when it was armed.
    w.tools.tvMouseMove(&w.tvStatements, QPoint(sql.x(), w.tvStatements.viewport()->height() - 2));  // below the rows
    EXPECT_EQ(w.tools.FItem, -1);
    EXPECT_TRUE(w.tools.tiShowHint->isActive());
    w.tools.tiShowHintTimer();
    EXPECT_TRUE(w.tools.HintWindow->isVisible());
    EXPECT_EQ(w.tools.HintWindow->pos(), w.tvStatements.viewport()->mapToGlobal(sql));

    // Another level than statements or SQL: the hint stays with the view chosen last.
    w.level = "lvUsers";
    w.tools.tvMouseMove(&w.tvStatements, sql);
    EXPECT_EQ(w.tools.FTableView, &w.tvStatements);
}

TEST(GridTools, HintSkipsAnEmptyCellAndFollowsTheDetailGrid)
{
    Window w;
    RStatement s{};
    s.Statement_ID = Variant::fromInt64(5);
    // The column alone decides whether the timer is armed, and the text is fetched when it fires.
    // A cell without text therefore arms the timer, but ends with an empty AHint and no window.
    w.state.StatementsList2.Add(s);  // no SQL text
    w.sources.StatementsDataSource2.DataChanged();
    w.tvStatements2.resize(1400, 300);
    w.tvStatements2.show();
    w.tools.speShowLines->setValue(3);
    w.tools.tvStatements2MouseMove(w.centreOf(w.tvStatements2, 0, 6));
    EXPECT_EQ(w.tools.FTableView, &w.tvStatements2);
    EXPECT_TRUE(w.tools.tiShowHint->isActive());
    w.tools.tiShowHintTimer();
    EXPECT_TRUE(w.tools.AHint.isEmpty());
    EXPECT_FALSE(w.tools.HintWindow->isVisible());
}

TEST(GridTools, MouseHeldOnAMasterGridHoldsOffRefreshForTenSecondsAtMost)
{
    Window w;
    w.tvDatabases.resize(600, 300);
    w.tvDatabases.show();
    QTest::mousePress(w.tvDatabases.viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(w.state.MouseDownPreventUpdate);
    EXPECT_TRUE(w.tools.tiMouseDown->isActive());
    EXPECT_EQ(w.tools.tiMouseDown->interval(), 10000);
    QTest::mouseRelease(w.tvDatabases.viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(w.state.MouseDownPreventUpdate);
    EXPECT_FALSE(w.tools.tiMouseDown->isActive());

    QTest::mousePress(w.tvDatabases.viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    // Simulates a release that got lost, for example outside the grid. The timer's handler has to
    // clear the flag and stop the timer by itself, otherwise the refresh would stay blocked.
    w.tools.tiMouseDownTimer();  // the release never came
    EXPECT_FALSE(w.state.MouseDownPreventUpdate);
    EXPECT_FALSE(w.tools.tiMouseDown->isActive());

    QTest::mousePress(w.tvAttachments2.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(w.state.MouseDownPreventUpdate) << "detail grids do not hold the refresh";
}

TEST(GridTools, SingleLineSwitchTogglesTheTextColumns)
{
    Window w;
    // Takes the column ID as the header's section number, so it shows what the grid really hides.
    // The byId checks further down look at the column model, and both have to agree.
    const auto hidden = [](QTableView& t, int id) { return t.horizontalHeader()->isSectionHidden(id); };
    EXPECT_EQ(w.tools.btnSingleLine->text(), QStringLiteral("Mit \"CR\""));
    // The button starts out disabled and no LevelChanged has run here. A click on a disabled
    // button would do nothing, so it is enabled by hand.
    w.tools.btnSingleLine->setEnabled(true);
    QTest::mouseClick(w.tools.btnSingleLine, Qt::LeftButton);
    EXPECT_EQ(w.tools.SingleLineTag(), 1);
    EXPECT_EQ(w.tools.btnSingleLine->property("tag").toInt(), 1);
    EXPECT_EQ(w.tools.btnSingleLine->text(), QStringLiteral("Ohne \"CR\""));
    for (QTableView* t : {&w.tvStatements, &w.tvStatements2}) {
        for (int id : {6, 7, 8}) EXPECT_TRUE(hidden(*t, id)) << id;
        for (int id : {9, 10, 11}) EXPECT_FALSE(hidden(*t, id)) << id;
    }
    EXPECT_TRUE(hidden(w.tvSQL, 4));
    EXPECT_FALSE(hidden(w.tvSQL, 9));
    EXPECT_TRUE(w.columns.tvSQL.byId(9)->visible);
    EXPECT_TRUE(w.columns.tvCompiled_Statements.columns.empty()) << "below 5.0 nothing to switch there";
    EXPECT_TRUE(w.columns.tvSQL.byId(7)->visible);
    EXPECT_TRUE(w.columns.tvStatements.byId(11)->visible) << "the column model follows";

    w.tools.btnSingleLineClick();
    EXPECT_EQ(w.tools.SingleLineTag(), 0);
    EXPECT_EQ(w.tools.btnSingleLine->text(), QStringLiteral("Mit \"CR\""));
    EXPECT_FALSE(hidden(w.tvStatements, 6));
    EXPECT_TRUE(hidden(w.tvStatements, 9));
    EXPECT_FALSE(w.columns.tvStatements.byId(11)->visible);
}

TEST(GridTools, SingleLineSwitchesByServerVersion)
{
    // Keeps just the IDs that are to be shown. The switch list also holds the columns to hide,
    // which is why the last check finds six entries for the SQL grid and not just the visible
    // ones.
    const auto visibleIds = [](const std::vector<TColumnSwitch>& s) {
        std::vector<int> ids;
        for (const auto& c : s)
            if (c.visible) ids.push_back(c.id);
        return ids;
    };
    using V = std::vector<int>;
    const TGridVersion v25 = GridVersionOf("2.5"), v30 = GridVersionOf("3.0"), v50 = GridVersionOf("5.0");
    // The sets grow with the server version: at 2.5 the one-line form of the statements is 9 and
    // 10, and from 3.0 the 11 joins them. Switching off gives the other half, 6 and 7 at 2.5.
    EXPECT_EQ(visibleIds(SingleLineSwitches("tvStatements", true, v25)), (V{9, 10}));
    EXPECT_EQ(visibleIds(SingleLineSwitches("tvStatements", false, v25)), (V{6, 7}));
    EXPECT_EQ(visibleIds(SingleLineSwitches("tvStatements2", true, v30)), (V{9, 10, 11}));
    EXPECT_EQ(visibleIds(SingleLineSwitches("tvSQL", true, v25)), (V{7, 8}));
    EXPECT_EQ(visibleIds(SingleLineSwitches("tvSQL", false, v30)), (V{4, 5, 6}));
    EXPECT_TRUE(SingleLineSwitches("tvCompiled_Statements", true, v30).empty());
    EXPECT_EQ(visibleIds(SingleLineSwitches("tvCompiled_Statements", true, v50)), (V{2, 4}));
    EXPECT_EQ(visibleIds(SingleLineSwitches("tvCompiled_Statements", false, v50)), (V{1, 3}));
    EXPECT_TRUE(SingleLineSwitches("tvCompiled_Statements2", true, v50).empty()) << "the detail keeps its columns";
    EXPECT_EQ(SingleLineSwitches("tvSQL", true, v50).size(), 6u);
}

TEST(GridTools, RealTimeFilterReplacesEveryFilterOfItsViewsAndResetClearsThem)
{
    Window w;
    w.level = "lvUsers";  // the buttons act on their fixed views whatever level is open
    // A condition on another column is set first, to show that the button replaces what it finds.
    // The second click then must not add a copy, so one condition per grid is left.
    GridFilterOf(w.tvStatements)->SetOnlyCondition(IdCondition(1, 7));  // an alarm link's filter
    w.tools.btnSetFilterToRealTimeClick();
    w.tools.btnSetFilterToRealTimeClick();
    const struct {
        QTableView* view;
        int stateText;
    } views[] = {{&w.tvTransactions, 3}, {&w.tvAttachments, 3}, {&w.tvStatements, 4}};
    for (const auto& v : views) {
        TGridFilterProxy* f = GridFilterOf(*v.view);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->Active());
        ASSERT_EQ(f->Conditions().size(), 1u);
        EXPECT_EQ(f->Conditions()[0].columnId, v.stateText);
        EXPECT_EQ(f->Conditions()[0].displayText, QStringLiteral("FINISHED"));
    }
    // The reset has to remove this ID condition too, although the real-time button did not set it.
    GridFilterOf(w.tvStatements)->SetOnlyCondition(IdCondition(2, 9));
    w.tools.btnClearFilterClick();
    for (const auto& v : views) {
        EXPECT_FALSE(GridFilterOf(*v.view)->Active());
        EXPECT_TRUE(GridFilterOf(*v.view)->Conditions().empty());
    }
}

TEST(GridTools, ControlsFollowTheLevelAndTheDetailTab)
{
    Window w;
    EXPECT_FALSE(w.tools.btnSingleLine->isEnabled());
    EXPECT_FALSE(w.tools.btnSetFilterToRealTime->isEnabled());
    // The single-line button depends on the level or on the detail tab: transactions leave it off
    // until their statements tab is open. The filter controls depend on the level alone, so that
    // tab makes no difference to them.
    const struct {
        const char* level;
        bool statementsTab, singleLine, filters;
    } cases[] = {
        {"lvStatements", false, true, true},    {"lvSQL", false, true, false},
        {"lvCompiled_Statements", false, true, false}, {"lvTransactions", false, false, true},
        {"lvTransactions", true, true, true},   {"lvAttachments", false, false, true},
        {"lvUsers", false, false, false},       {"lvAlarms", false, false, false},
    };
    for (const auto& c : cases) {
        w.level = c.level;
        w.tools.LevelChanged(w.level, c.statementsTab);
        EXPECT_EQ(w.tools.btnSingleLine->isEnabled(), c.singleLine) << c.level;
        EXPECT_EQ(w.tools.lblMonitoringMode->isEnabled(), c.filters) << c.level;
        EXPECT_EQ(w.tools.btnSetFilterToRealTime->isEnabled(), c.filters) << c.level;
        EXPECT_EQ(w.tools.btnClearFilter->isEnabled(), c.filters) << c.level;
    }
    w.level = "lvAttachments";
    // The last case left the button disabled, so its being enabled now comes from the change of
    // the detail page alone, without another LevelChanged.
    w.tools.DetailPageChanged(true);
    EXPECT_TRUE(w.tools.btnSingleLine->isEnabled());
}

TEST(GridLines, LineLimitsKeptPerViewUnderTheDatabaseCaption)
{
    QTemporaryDir dir;
    FileSettingsStore store(dir.filePath(QStringLiteral("settings.ini")).toStdString());
    Window w;
    // The object name becomes part of the settings key, as in
    // "tvSQL.OptionsView.CellTextMaxLineCount". The grids of Window have no names of their own, so
    // they must be named before storing or restoring.
    w.tvSQL.setObjectName(QStringLiteral("tvSQL"));
    w.tvStatements.setObjectName(QStringLiteral("tvStatements"));
    SetCellTextMaxLineCount(w.tvSQL, 5);
    StoreCellLineLimits(store, "localhost:EMPLOYEE.FDB", {&w.tvSQL, &w.tvStatements});
    EXPECT_EQ(store.readInteger("Software\\dunmoor\\varkest\\gridview\\localhost:EMPLOYEE.FDB",
                                "tvSQL.OptionsView.CellTextMaxLineCount"),
              5);

    Window other;
    other.tvSQL.setObjectName(QStringLiteral("tvSQL"));
    other.tvStatements.setObjectName(QStringLiteral("tvStatements"));
    other.tvTransactions.setObjectName(QStringLiteral("tvTransactions"));
    // A value set beforehand shows that a restore without a stored entry leaves the grid's limit
    // alone instead of resetting it to 0. The restore under another caption below proves the same
    // for a whole database.
    SetCellTextMaxLineCount(other.tvTransactions, 2);
    RestoreCellLineLimits(store, "localhost:EMPLOYEE.FDB", {&other.tvSQL, &other.tvStatements, &other.tvTransactions});
    EXPECT_EQ(CellTextMaxLineCount(other.tvSQL), 5);
    EXPECT_EQ(CellTextMaxLineCount(other.tvStatements), 0);
    EXPECT_EQ(CellTextMaxLineCount(other.tvTransactions), 2) << "nothing stored for it";
    RestoreCellLineLimits(store, "otherhost:EMPLOYEE.FDB", {&other.tvSQL});
    EXPECT_EQ(CellTextMaxLineCount(other.tvSQL), 5);
}
