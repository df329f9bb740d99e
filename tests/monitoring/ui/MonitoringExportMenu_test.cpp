// The export menu over real grids: a table view as the data module's grid (shown order, list
// order, hidden columns), the raw export columns, which grid each menu entry acts on, the refusals
// of the raw export, the automatic export of a window, and printing to a PDF file.
#include "common/GuiTestMain.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPageLayout>
#include <QPrinter>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include "monitoring/MonitoringExport.h"
#include "monitoring/UsersClasses.h"
#include "monitoring/ui/Monitoring.h"
#include "monitoring/ui/MonitoringExportMenu.h"
#include "monitoring/ui/MonitoringGridColumns.h"
#include "monitoring/ui/MonitoringGridLayout.h"
#include "monitoring/ui/MonitoringPrint.h"
#include "platform/MessageLayer.h"
#include "shell/XlsxReadBack.h"
#include "shell/ZVK_Common.h"
#include "shell/ZVK_Declaration.h"

namespace {

// Transaction and statement are a real 0, not an empty value. Attachments and reads differ between
// the records, so a cell that comes from the wrong record is noticed.
RUser user(const std::string& name, int attachments, int reads)
{
    RUser u{};
    u.User = name;
    u.Attachment = Variant::fromInt64(attachments);
    u.Transaction = Variant::fromInt64(0);
    u.Statement = Variant::fromInt64(0);
    u.Reads = Variant::fromInt64(reads);
    return u;
}

// The users grid with the records b, a, c in list order, shown sorted by name with "c" filtered
// away and the Transactions column hidden.
struct UsersGrid {
    TMonitoringGridViews views;
    TUsersList list;
    TUsersDataSource source{&list};
    int64_t pageSize = 4096;
    QTableView table;

    // Extra rows come after the three named records and are called u0, u1 and so on, which lets
    // the print test fill several pages without changing the first three list positions.
    UsersGrid(int rows = 0)
    {
        // The column model is created first, then its visibility is settled for the same version,
        // and only then is the table bound to it.
        CreateGridColumns(views, GridVersionOf("3.0"));
        ApplyGridVisibilityPass(views, GridVersionOf("3.0"), true);
        BindGridView(table, source, views.tvUsers, &pageSize);
        // Record numbers in the tests are these list positions: b is 0, a is 1 and c is 2, however
        // the table sorts them.
        list.Add(user("b", 2, 10));
        list.Add(user("a", 1, 20));
        list.Add(user("c", 3, 30));
        for (int i = 0; i < rows; ++i) list.Add(user("u" + std::to_string(i), i, i));
        // Adding to the list does not tell the grid; this call publishes all records together.
        source.DataChanged();
        table.setSortingEnabled(true);
        table.sortByColumn(0, Qt::AscendingOrder);
        // Hides the section in the table only. The column model keeps the column visible, and the
        // raw export test relies on that difference.
        table.horizontalHeader()->hideSection(2);
        table.resize(800, 400);
    }
    // Sorting moves the records, so a view row has to be looked up by the name in column 0. A name
    // that is not there gives -1.
    int shownRowOf(const QString& name) const
    {
        for (int r = 0; r < table.model()->rowCount(); ++r)
            if (table.model()->index(r, 0).data().toString() == name) return r;
        return -1;
    }
};

}  // namespace

TEST(TableExportGrid, ShownOrderForTheExportListOrderForTheCopies)
{
    UsersGrid g;
    // Hiding the view row stands in for a filter. The record stays in the list, so a reader of the
    // list still finds it.
    g.table.setRowHidden(g.shownRowOf("c"), true);
    // Sets both the focused record and the column that the clipboard copy takes.
    g.table.setCurrentIndex(g.table.model()->index(g.shownRowOf("a"), 0));
    // The text passed here becomes the caption of column 0, in place of the one from the column
    // model.
    TTableExportGrid grid(&g.table, "Benutzer");

    EXPECT_EQ(grid.ShownRecords(), (std::vector<int>{1, 0})) << "a, b: sorted, c filtered away";
    EXPECT_EQ(grid.FocusedRecord(), 1);
    const std::vector<int> shown = grid.ShownColumns();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 2), 0) << "the hidden column is not shown";
    EXPECT_EQ(grid.Column(0).Caption, QString("Benutzer"));
    EXPECT_EQ(grid.Column(1).NumberFormat, QString("#,##0"));

    QString text;
    // The copy walks the list and not the view, so it gives b, a, c including the hidden c. The
    // caption comes first in quotes, and each line ends with the given separator.
    ASSERT_TRUE(ColumnClipboardText(grid, "\n", text));
    EXPECT_EQ(text, QString("\"Benutzer\"\nb\na\nc\n"));

    QTemporaryDir dir;
    WriteGridXlsx(grid, dir.filePath("users.xlsx"));
    const XlsxSheet sheet = ReadXlsxBack(dir.filePath("users.xlsx"));
    ASSERT_TRUE(sheet.ok) << sheet.error.toStdString();
    // The header and the two shown records. The order is now a, b, the reverse of the clipboard
    // copy.
    ASSERT_EQ(sheet.rows.size(), 3u);
    EXPECT_EQ(sheet.at(1, 0).value, QString("a"));
    EXPECT_EQ(sheet.at(2, 0).value, QString("b"));
    EXPECT_EQ(sheet.at(0, 1).value, QString("Attachments"));
    EXPECT_EQ(sheet.at(1, 1).type, QString("n"));
}

// A column's tag is its ID in the record layout, independent of its place in the export. With
// column 2 hidden, the third exported column carries tag 3.
TEST(RawExportColumns, VisibleColumnsOfTheViewWithTheirIDs)
{
    UsersGrid g;
    g.table.setRowHidden(g.shownRowOf("c"), true);
    const std::vector<TRawExportColumn> columns = ExportColumnsOfTable(g.table);
    ASSERT_GT(columns.size(), 10u);
    EXPECT_EQ(columns[0].Caption, "Benutzer");
    EXPECT_EQ(columns[0].Tag, 0);
    EXPECT_EQ(columns[0].ColumnType, TExportColumnType::ectString);
    EXPECT_EQ(columns[0].Width, g.table.horizontalHeader()->sectionSize(0));
    EXPECT_EQ(columns[1].ColumnType, TExportColumnType::ectBigint);
    EXPECT_EQ(columns[2].Tag, 3) << "the hidden Transactions column is left out";
    // Tags must rise strictly, which also rules out a column exported twice.
    for (size_t i = 1; i < columns.size(); ++i) EXPECT_LT(columns[i - 1].Tag, columns[i].Tag);
    // Without a table the column model's own visibility decides.
    EXPECT_EQ(AddRawExportColumns(g.views.tvUsers)[2].Tag, 2);

    // Every record in list order, whatever the grid filters or sorts; page counts stay counts.
    QTemporaryDir dir;
    const std::string file = dir.filePath("raw.xlsx").toStdString();
    // Count and values come from one snapshot, so the row count handed to the writer always fits
    // the records it asks for.
    const auto snapshot = g.list.Snapshot();
    // The writer calls back with a list position and a column tag, and the record layout supplies
    // the value. The table is not asked, so c is written although its row is hidden: a header and
    // three records make four rows.
    WriteRawExport(file, columns,
                   {snapshot.Count(), [&](int i, int id) { return RecordTraits<RUser>::layout().value(snapshot.At(i), id); }});
    const XlsxSheet sheet = ReadXlsxBack(QString::fromStdString(file));
    ASSERT_TRUE(sheet.ok) << sheet.error.toStdString();
    ASSERT_EQ(sheet.rows.size(), 4u);
    EXPECT_EQ(sheet.at(1, 0).value, QString("b"));
    EXPECT_EQ(sheet.at(3, 0).value, QString("c"));
    // The hidden column shifts the positions, so the reads column is found by tag 4. Its value for
    // b is the plain 10, although the grid was bound with a page size of 4096.
    int readsColumn = -1;
    for (size_t c = 0; c < columns.size(); ++c)
        if (columns[c].Tag == 4) readsColumn = static_cast<int>(c);
    ASSERT_GE(readsColumn, 0);
    EXPECT_EQ(sheet.at(1, readsColumn).value, QString("10"));
}

TEST(ExportMenu, ItemsAndTheGridEachSourceActsOn)
{
    QWidget parent;
    std::vector<TExportMenuEntry> clicked;
    QMenu* menu = CreateExportMenu(&parent, [&](TExportMenuEntry e) { clicked.push_back(e); });
    QStringList captions;
    for (QAction* a : menu->actions()) captions << a->text();
    EXPECT_EQ(captions, (QStringList{"aktuelle Ansicht (mit Formatierung) (.xlsx)",
                                     "aktuelle Ansicht (ohne Formatierung) (.xlsx)", "Rohdaten (.xlsx)",
                                     "Kopiere Reihe nach Clipboard", "Kopiere Spalte nach Clipboard",
                                     "Kopiere Zelle nach Clipboard"}));
    // Counting starts at 0, so this is the third entry, the raw data export. One trigger must
    // report exactly one entry.
    menu->actions()[2]->trigger();
    EXPECT_EQ(clicked, std::vector<TExportMenuEntry>{TExportMenuEntry::miExportRAW});

    // Detail views lead to their own grid, the views of the main levels and the Export button to
    // grDetail. The last two sources belong to no grid and give an empty name; grDetail is a
    // result but not itself a source. The names are compared as text, so their spelling has to
    // match exactly.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"tvAlarms", "grDetail"},           {"tvSQL", "grDetail"},
        {"tvRoles", "grDetail"},            {"btnExportToExcel", "grDetail"},
        {"tvAttachments2", "grAttachments"}, {"tvStatements2", "grStatments"},
        {"tvTableStats", "grTableStats"},   {"tvCompiled_Statements2", "grCompiled_Statements"},
        {"grDetail", ""},                   {"tvMemory", ""},
    };
    for (const auto& [source, grid] : cases) EXPECT_EQ(GridOfPopupSource(source), grid) << source;
}

TEST(ExportMenu, OpensOnDataCellsOnly)
{
    UsersGrid g;
    // The table has to be shown so that its rows are laid out and the first cell has a real
    // rectangle.
    g.table.show();
    const QRect firstCell = g.table.visualRect(g.table.model()->index(0, 0));
    EXPECT_TRUE(PopupAllowedAt(g.table, firstCell.center()));
    EXPECT_FALSE(PopupAllowedAt(g.table, QPoint(5, g.table.viewport()->height() - 5))) << "empty area below the rows";
}

// Rows are cut into pages and columns into bands that fit the page width. The first page has 100 -
// 20 - 10 = 70 left, so 7 rows, and later ones 100 - 10 = 90, so 9: twenty rows become 7, 9 and 4.
// Widths 60 and 60 do not fit together, and 150 is wider than the page but still gets a band of
// its own. A grid without rows still yields one page.
TEST(GridPrint, PaginationInRowPagesAndColumnBands)
{
    struct Case {
        std::vector<double> widths;
        int rows;
        // Each expected page reads first row, row count, first column, column count.
        std::vector<TPrintPage> pages;
    };
    // Page 100 wide, 100 high; rows 10 high; caption 20 on a band's first page; the caption row
    // takes one row: 7 rows on the first page, 9 on the next.
    const std::vector<Case> cases{
        {{50, 40}, 5, {{0, 5, 0, 2}}},
        {{50, 40}, 0, {{0, 0, 0, 2}}},
        {{50, 40}, 20, {{0, 7, 0, 2}, {7, 9, 0, 2}, {16, 4, 0, 2}}},
        {{60, 60, 150}, 3, {{0, 3, 0, 1}, {0, 3, 1, 1}, {0, 3, 2, 1}}},
    };
    for (const Case& c : cases) {
        const auto pages = PaginateGrid(c.widths, c.rows, 10, 20, 100, 100);
        ASSERT_EQ(pages.size(), c.pages.size()) << c.rows;
        for (size_t i = 0; i < pages.size(); ++i) {
            EXPECT_EQ(pages[i].firstRow, c.pages[i].firstRow);
            EXPECT_EQ(pages[i].rowCount, c.pages[i].rowCount);
            EXPECT_EQ(pages[i].firstColumn, c.pages[i].firstColumn);
            EXPECT_EQ(pages[i].columnCount, c.pages[i].columnCount);
        }
    }
    EXPECT_EQ(PageCounterText(2, 5), QString("Seite 2 von 5"));
}

TEST(GridPrint, PdfWithThePageSetUp)
{
    // 150 extra rows and the three named ones make 153.
    UsersGrid g(150);
    TTableExportGrid grid(&g.table, "Benutzer");
    QTemporaryDir dir;
    const QString file = dir.filePath("grid.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    // No file of this name was created in the temporary folder, so the set-up has to cope without
    // a version.
    TGridPrintSetup setup = ProgramPrintSetup(dir.filePath("no-version.txt"));
    EXPECT_EQ(setup.HeaderTitle, QString("Varkest Version ")) << "no version: the title ends after the word";
    EXPECT_EQ(setup.Scale, 0.5);
    // Size, orientation and margins have to be on the printer before PrintGrid divides the rows
    // into pages.
    SetUpPrinter(printer, setup);
    EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::A4);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_EQ(printer.pageLayout().margins(QPageLayout::Millimeter), QMarginsF(10, 10, 10, 10));

    // A fixed date and time keeps the printed pages the same from run to run.
    const int pages = PrintGrid(printer, grid, setup, QDateTime(QDate(2025, 1, 31), QTime(14, 25)));
    EXPECT_GT(pages, 1) << "153 rows do not fit one page";
    QFile pdf(file);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // Counts the page objects in the raw bytes. The character after "Page" is part of each pattern
    // because "/Type /Pages", the page tree, would be counted otherwise.
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), pages);
}

namespace {

// Runs the exports in a real monitoring window, with the save dialog, the opening in Excel and the
// messages replaced by recorders. A test sets answer to choose a file and then reads opened and
// messages to see what happened.
class ExportWindow : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<RecordingMessageLayer> messages = std::make_shared<RecordingMessageLayer>();
    TdmZVK_Common common;
    TfrmMonitoring* w = nullptr;
    TMonitoringExport* ex = nullptr;
    QString answer;  // the save dialog's answer, empty: cancelled
    QStringList opened;

    // The message layer, the data module pointer and the empty window set-up have to be in place
    // before Create, since the window may use them while it is being made.
    void SetUp() override
    {
        SetMessageLayer(messages);
        dmZVK_Common = &common;
        TfrmMonitoring::SetUpReplacement = [](TfrmMonitoring&) {};
        const QString profile = dir.filePath("p.zvk");
        QFile f(profile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<Quorvane/>");
        f.close();
        w = TfrmMonitoring::Create(nullptr, profile, 1);
        // The export object is reached through the window and is not deleted separately in
        // TearDown.
        ex = &MonitoringExportOf(*w);
        ex->Install();
        // Returning false means the user cancelled, and the file name is then left as it was.
        ex->Hooks.ExecuteSaveDialog = [this](TdmZVK_Common::SaveDialog& d) {
            if (answer.isEmpty()) return false;
            d.FileName = answer;
            return true;
        };
        ex->Hooks.OpenInExcel = [this](const QString& file) { opened << file; };
        ex->Hooks.SetHourglass = nullptr;
        // Done last, so the data module gets the replaced hooks as well; the formatted export uses
        // its save dialog.
        common.ExportHooks = ex->Hooks;
    }
    // The window goes first, while the data module and message layer are still set. The globals
    // are cleared afterwards because they point to members of this fixture or to its recorder.
    void TearDown() override
    {
        w->S().CloseForm = true;
        delete w;
        TfrmMonitoring::SetUpReplacement = nullptr;
        dmZVK_Common = nullptr;
        SetMessageLayer(nullptr);
    }
    // Finds the page by object name, so the tests do not depend on the order of the tabs. An
    // unknown name leaves the current page open.
    void showLevel(const QString& level)
    {
        for (int i = 0; i < w->grDetail->count(); ++i)
            if (w->grDetail->widget(i)->objectName() == level) w->grDetail->setCurrentIndex(i);
    }
    static RAlarm alarm(int id)
    {
        RAlarm a;
        a.ID = id;
        a.Typ = "Slow";
        return a;
    }
};

}  // namespace

// Two different refusals: a view without a raw export gives a warning and a beep, an empty list
// gives an error. A file name is ready in both cases, so the missing file comes from the refusal
// and not from a cancelled dialog.
TEST_F(ExportWindow, RawExportRefusals)
{
    ASSERT_NE(ex->btnExportToExcel, nullptr);
    ASSERT_NE(ex->btnPrint, nullptr);
    answer = dir.filePath("raw.xlsx");
    ex->miExportRAWClick("tvAttachments2");
    EXPECT_EQ(messages->texts(MessageKind::Warning),
              std::vector<std::string>{"Diese Funktion ist für das angewählte Grid nicht verfügbar!"});
    EXPECT_EQ(messages->count(MessageKind::Beep), 1);

    showLevel("lvAlarms");
    ex->miExportRAWClick("btnExportToExcel");
    EXPECT_EQ(messages->texts(MessageKind::Error),
              std::vector<std::string>{"Es sind keine Daten für den Export vorhanden!"});
    EXPECT_FALSE(QFile::exists(answer));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ExportWindow, RawExportWritesTheActiveLevelsListWithUnpublishedRecords)
{
    showLevel("lvAlarms");
    w->S().AlarmsList.Add(alarm(1));
    w->DataSources->AlarmsDataSource.DataChanged();
    w->S().AlarmsList.Add(alarm(2));  // not yet told to the grid
    answer = dir.filePath("raw.xlsx");
    ex->miExportRAWClick("tvDatabases");  // the level decides, not the view under the mouse
    EXPECT_TRUE(messages->texts(MessageKind::Error).empty());
    EXPECT_EQ(opened, QStringList{answer});
    const XlsxSheet sheet = ReadXlsxBack(answer);
    ASSERT_TRUE(sheet.ok) << sheet.error.toStdString();
    // The header and both alarms: the raw export reads the list itself and does not wait for the
    // grid to be told.
    EXPECT_EQ(sheet.rows.size(), 3u);

    opened.clear();
    // The list still has records, so the cancelled dialog is the only reason nothing is opened.
    answer.clear();  // cancelled
    ex->miExportRAWClick("btnExportToExcel");
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ExportWindow, EntriesActOnTheirGrid)
{
    showLevel("lvAlarms");
    w->S().AlarmsList.Add(alarm(1));
    w->DataSources->AlarmsDataSource.DataChanged();
    // The copy entries take the focused cell of their grid, so each grid needs a current index
    // before its entry runs.
    w->tvAlarms->setCurrentIndex(w->tvAlarms->model()->index(0, 0));
    RStatement st{};
    st.Statement_ID = Variant::fromInt64(77);
    w->S().StatementsList2.Add(st);
    w->DataSources->StatementsDataSource2.DataChanged();
    w->tvStatements2->setCurrentIndex(w->tvStatements2->model()->index(0, 0));

    // A cell of the statement detail copies from that grid, not from the master grid.
    ex->RunMenuEntry(TExportMenuEntry::KopiereZellenachClipboard1, "tvStatements2");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("77"));
    ex->RunMenuEntry(TExportMenuEntry::KopiereZellenachClipboard1, "tvAlarms");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("1"));

    // The Export button exports the master grid whatever detail grid had the focus.
    w->tvStatements2->setFocus();
    answer = dir.filePath("grid.xlsx");
    ex->RunMenuEntry(TExportMenuEntry::miExportWithFormattings, "btnExportToExcel");
    EXPECT_TRUE(common.ExcelSaveDialog.FileName == answer);
    ASSERT_EQ(opened, QStringList{answer});
    const XlsxSheet sheet = ReadXlsxBack(answer);
    ASSERT_TRUE(sheet.ok) << sheet.error.toStdString();
    // The header and the one alarm. Had the focused statement grid been exported, the sheet name
    // would differ.
    ASSERT_EQ(sheet.rows.size(), 2u);
    EXPECT_EQ(sheet.name, QString("Alarme"));

    // Without the data module the entries do nothing.
    dmZVK_Common = nullptr;
    opened.clear();
    ex->RunMenuEntry(TExportMenuEntry::miExportWithFormattings, "btnExportToExcel");
    EXPECT_TRUE(opened.isEmpty());
}

// Users has a record but is switched off, so it gets no file. The %s in the pattern becomes the
// list's name. The dialog's answer is empty here, which would cancel a manual export, so the file
// comes from the pattern alone.
TEST_F(ExportWindow, AutomaticExportWritesEveryEnabledListWithRecords)
{
    w->S().AlarmsList.Add(alarm(1));
    RUser u{};
    u.User = "SYSDBA";
    w->S().UsersList.Add(u);
    w->Engine->Opt.expUsers = false;
    w->AutomaticExport(dir.filePath("ZVK_Export_%s_20250131_1400.xlsx"));
    EXPECT_EQ(opened, QStringList{dir.filePath("ZVK_Export_Alarms_20250131_1400.xlsx")});
    EXPECT_TRUE(QFile::exists(dir.filePath("ZVK_Export_Alarms_20250131_1400.xlsx")));
    EXPECT_FALSE(QFile::exists(dir.filePath("ZVK_Export_Users_20250131_1400.xlsx")));
}
