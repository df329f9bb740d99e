// The common module's grid operations on a small grid: clipboard texts, the export's file name and
// extension, the CSV bytes, the formatted xlsx read back, and files that must survive a failure.
#include "common/GuiTestMain.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/ExportFile.h"
#include "shell/GridExport.h"
#include "shell/XlsxReadBack.h"
#include "shell/ZVK_Common.h"

namespace {

// Columns: ID (integer), Name (text), Hidden (text, not visible), Pages (integer shown as a byte
// size), Start (date-time). The grid shows the columns in the order Name, ID, Pages, Start and the
// records sorted 2, 0 (record 1 filtered away).
class FakeGrid : public TExportGrid {
public:
    // Only Name has an alternate caption, only Hidden is not visible and only ID has a number
    // format. The last flag marks a column with texts of its own: in Pages the value 10 appears as
    // "40 KB".
    std::vector<TExportGridColumn> columns{
        {"ID", "", TExportValueType::Integer, 50, true, "#,##0", false},
        {"Name", "Name (alt)", TExportValueType::String, 140, true, "", false},
        {"Hidden", "", TExportValueType::String, 60, false, "", false},
        {"Pages", "", TExportValueType::LargeInt, 70, true, "", true},
        {"Start", "", TExportValueType::DateTime, 120, true, "", false},
    };
    // An invalid QVariant plays the Null value. Dates are day numbers with the time as the
    // fraction: 45688.5 is noon on 31.01.2025 and 45688.25 is 06:00 that day.
    std::vector<std::vector<QVariant>> records{
        {QVariant(1), QVariant(QString("alpha")), QVariant(QString("h0")), QVariant(qlonglong(10)), QVariant(45688.5)},
        {QVariant(2), QVariant(QString("b;\"x\"")), QVariant(QString("h1")), QVariant(), QVariant()},
        {QVariant(3), QVariant(QString("gamma\nline")), QVariant(), QVariant(qlonglong(2048)), QVariant(45688.25)},
    };
    // Both lists hold indexes into columns and records, so a shown position must go through them
    // before Value or DisplayText is asked.
    std::vector<int> shownColumns{1, 0, 3, 4};
    std::vector<int> shownRecords{2, 0};
    // These are list indexes too, not shown positions: record 0 is the second shown row and column
    // 1 is Name. -1 means that nothing is focused.
    int focusedRecord = 0, focusedColumn = 1;
    bool captions = true;
    // BeginUpdate raises it and EndUpdate lowers it, so 0 after a call means that the pairs
    // matched.
    int updates = 0;

    QString ActiveLevelCaption() const override { return QStringLiteral("Transaktionen"); }
    int ColumnCount() const override { return static_cast<int>(columns.size()); }
    TExportGridColumn Column(int c) const override { return columns.at(static_cast<size_t>(c)); }
    std::vector<int> ShownColumns() const override { return shownColumns; }
    int RecordCount() const override { return static_cast<int>(records.size()); }
    // at() throws on an index out of range, so a caller's wrong index ends in an exception and not
    // in a stray read.
    QVariant Value(int r, int c) const override { return records.at(static_cast<size_t>(r)).at(static_cast<size_t>(c)); }
    // What the user sees, as against the raw Value: Pages is multiplied by 4 and given a unit,
    // 2048 becoming "8192 KB", and its Null becomes an empty text.
    QString DisplayText(int r, int c) const override
    {
        const QVariant v = Value(r, c);
        if (c == 3) return v.isValid() ? QString("%1 KB").arg(v.toLongLong() * 4) : QString();
        return ExportValueText(v, columns[static_cast<size_t>(c)].ValueType);
    }
    std::vector<int> ShownRecords() const override { return shownRecords; }
    int FocusedRecord() const override { return focusedRecord; }
    int FocusedColumn() const override { return focusedColumn; }
    bool CopyCaptionsToClipboard() const override { return captions; }
    void BeginUpdate() override { ++updates; }
    void EndUpdate() override { --updates; }
};

// A file that cannot be opened reads as empty, so a missing file fails a comparison with real
// contents.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file closes when f goes out of scope, so a reader sees all the bytes once this returns.
void writeText(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

TEST(GridClipboard, RowColumnAndCellTexts)
{
    FakeGrid grid;
    QString text;
    // Every value of the record in column-list order, hidden column too, each followed by a tab.
    ASSERT_TRUE(RowClipboardText(grid, text));
    // Pages appears as 10 and not as 40 KB: the row copy takes the values, not the shown texts.
    EXPECT_EQ(text, QString("1\talpha\th0\t10\t31.01.2025 12:00:00\t"));

    // The column in list order, not the shown order, after the quoted alternate caption.
    ASSERT_TRUE(ColumnClipboardText(grid, "\n", text));
    // Record 1 is included although the grid filters it away. Neither its quotes nor the line
    // break in record 2 are escaped; only the caption is quoted.
    EXPECT_EQ(text, QString("\"Name (alt)\"\nalpha\nb;\"x\"\ngamma\nline\n"));
    EXPECT_EQ(grid.updates, 0) << "repaint lock released";

    grid.focusedColumn = 0;
    ASSERT_TRUE(CellClipboardText(grid, text));
    EXPECT_EQ(text, QString("1"));

    // The focused record is still 0 here, so a missing column alone is enough to refuse the cell.
    grid.focusedColumn = -1;
    EXPECT_FALSE(CellClipboardText(grid, text));
    grid.focusedRecord = -1;
    EXPECT_FALSE(RowClipboardText(grid, text));
}

TEST(GridClipboard, ColumnOfEmptyGridIsCaptionAndOneSeparator)
{
    FakeGrid grid;
    grid.records.clear();
    QString text;
    ASSERT_TRUE(ColumnClipboardText(grid, "\n", text));
    EXPECT_EQ(text, QString("\"Name (alt)\"\n"));
    // Without a caption nothing is left to write, yet the call still succeeds, with an empty text.
    grid.captions = false;
    ASSERT_TRUE(ColumnClipboardText(grid, "\n", text));
    EXPECT_EQ(text, QString());
}

TEST(GridClipboard, DataModuleCopiesToTheClipboard)
{
    TdmZVK_Common dm;
    FakeGrid grid;
    // A known text goes in first, so the next check cannot pass on something an earlier test left
    // in the clipboard.
    QGuiApplication::clipboard()->setText("before");
    dm.CopyCellToClipboard(grid);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("alpha"));
    dm.CopyRowToClipboard(grid);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("1\talpha\t"));
    dm.CopyColumnToClipboard(grid);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("\"Name (alt)\"\nalpha\n"));

    // Nothing focused: the clipboard keeps what it held.
    QGuiApplication::clipboard()->setText("kept");
    grid.focusedRecord = -1;
    grid.focusedColumn = -1;
    dm.CopyCellToClipboard(grid);
    dm.CopyRowToClipboard(grid);
    dm.CopyColumnToClipboard(grid);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("kept"));
}

TEST(GridExport, CsvBytesInShownOrderWithQuoting)
{
    QTemporaryDir dir;
    FakeGrid grid;
    const QString file = dir.filePath("grid.csv");
    WriteGridCsv(grid, file, ";");
    // The UTF-8 byte order mark comes first. Rows follow shownRecords, 2 then 0, and the fields
    // are the shown texts. Rows end in CR LF, while the line break inside the quoted field stays a
    // bare LF. The heading is Name, not the alternate caption that the clipboard uses.
    const QByteArray expected = "\xEF\xBB\xBF"
                                "Name;ID;Pages;Start\r\n"
                                "\"gamma\nline\";3;8192 KB;31.01.2025 06:00:00\r\n"
                                "alpha;1;40 KB;31.01.2025 12:00:00\r\n";
    EXPECT_EQ(readAll(file), expected);

    // A separator, a quote or a line break in a field quotes it, quotes doubled.
    EXPECT_EQ(CsvField("b;\"x\"", ";"), QString("\"b;\"\"x\"\"\""));
    // A comma needs quotes only when it is the separator in use.
    EXPECT_EQ(CsvField("a,b", ";"), QString("a,b"));
    EXPECT_EQ(CsvField("a,b", ","), QString("\"a,b\""));
}

TEST(GridExport, FormattedXlsxKeepsTypesAndFormats)
{
    QTemporaryDir dir;
    FakeGrid grid;
    // Brings in record 1, which the default list leaves out, because it has the Null values
    // checked further down.
    grid.shownRecords = {0, 1, 2};
    const QString file = dir.filePath("grid.xlsx");
    WriteGridXlsx(grid, file);
    const XlsxSheet sheet = ReadXlsxBack(file);
    ASSERT_TRUE(sheet.ok) << sheet.error.toStdString();
    EXPECT_EQ(sheet.name, QString("Transaktionen"));
    // One caption row and three records, so record n is found in sheet row n + 1.
    ASSERT_EQ(sheet.rows.size(), 4u);
    const QStringList captions{"Name", "ID", "Pages", "Start"};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(sheet.at(0, c).value, captions[c]);

    EXPECT_EQ(sheet.at(1, 0).type, QString("s"));
    EXPECT_EQ(sheet.at(1, 0).value, QString("alpha"));
    EXPECT_EQ(sheet.at(1, 1).type, QString("n"));
    EXPECT_EQ(sheet.at(1, 1).value, QString("1"));
    // The cell stays the number 1 and carries its format separately, so a spreadsheet can still
    // calculate with it.
    EXPECT_EQ(sheet.at(1, 1).format, QString("#,##0"));
    EXPECT_EQ(sheet.at(1, 2).type, QString("s")) << "a column with texts of its own is written as shown";
    EXPECT_EQ(sheet.at(1, 2).value, QString("40 KB"));
    EXPECT_EQ(sheet.at(1, 3).type, QString("d"));
    EXPECT_EQ(sheet.at(1, 3).value, QString("2025-01-31T12:00:00"));
    // Null values stay blank cells.
    EXPECT_EQ(sheet.at(2, 3).type, QString(""));
    EXPECT_EQ(sheet.at(3, 0).value, QString("gamma\nline"));
}

namespace {

// Runs ExportToExcel without a real dialog, spreadsheet or cursor: the three hooks write into the
// members here. They capture this, so a rig must stay where it was built.
struct ExportRig {
    TdmZVK_Common dm;
    QTemporaryDir dir;
    QString chosen;         // what the dialog answers; empty: cancel
    QStringList opened;
    std::vector<bool> cursor;
    TdmZVK_Common::SaveDialog seen;

    ExportRig()
    {
        dm.ExportHooks.ExecuteSaveDialog = [this](TdmZVK_Common::SaveDialog& d) {
            // Copied before the answer is filled in, so seen keeps the proposed name and not the
            // chosen one.
            seen = d;
            if (chosen.isEmpty()) return false;
            d.FileName = chosen;
            return true;
        };
        dm.ExportHooks.OpenInExcel = [this](const QString& f) {
            // Recorded before the throw, so a test can see the call. An export that gets this far
            // thus also shows that a failed opening does not make the export fail.
            opened << f;
            throw std::runtime_error("no spreadsheet program");  // swallowed
        };
        dm.ExportHooks.SetHourglass = [this](bool busy) { cursor.push_back(busy); };
    }
};

}  // namespace

TEST(GridExport, DialogProposalAndExtensionFollowFormatting)
{
    ExportRig rig;
    FakeGrid grid;
    rig.chosen = rig.dir.filePath("mine.xlsx");
    // Taken before the export, so the time in the proposed name cannot be earlier. Both are fixed
    // in width with the largest unit first, so comparing them as text compares the times.
    const QDateTime before = QDateTime::currentDateTime();
    rig.dm.ExportToExcel("/some/dir", grid, false);

    EXPECT_EQ(rig.seen.InitialDir, QString("/some/dir"));
    EXPECT_EQ(rig.seen.FilterIndex, 1);
    EXPECT_TRUE(rig.seen.FileName.startsWith("Varkest_Transaktionen_")) << rig.seen.FileName.toStdString();
    // The time varies from run to run, so the sample name supplies only the expected length.
    EXPECT_EQ(rig.seen.FileName.size(), QString("Varkest_Transaktionen_20250131_142507").size());
    EXPECT_GE(rig.seen.FileName.right(15), before.toString("yyyyMMdd_hhmmss"));

    // Unformatted to a name ending in .xlsx: the CSV file is written and opened.
    const QString csv = rig.dir.filePath("mine.csv");
    EXPECT_TRUE(QFile::exists(csv));
    EXPECT_FALSE(QFile::exists(rig.chosen));
    EXPECT_EQ(rig.opened, QStringList{csv});
    // The cursor is set back although OpenInExcel threw.
    EXPECT_EQ(rig.cursor, (std::vector<bool>{true, false}));

    rig.opened.clear();
    // The reverse case: a formatted export to a name ending in .csv is written as other.xlsx.
    rig.chosen = rig.dir.filePath("other.csv");
    rig.dm.ExportToExcel("/some/dir", grid, true);
    EXPECT_TRUE(QFile::exists(rig.dir.filePath("other.xlsx")));
    EXPECT_EQ(rig.opened, QStringList{rig.dir.filePath("other.xlsx")});
}

TEST(GridExport, CancelledDialogWritesNothing)
{
    ExportRig rig;
    FakeGrid grid;
    rig.dm.ExportToExcel(rig.dir.path(), grid, true);
    // Hidden files are listed too, so a leftover temporary would show.
    EXPECT_TRUE(QDir(rig.dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(rig.opened.isEmpty());
    // The hourglass is not switched on for a dialog that ends in a cancel.
    EXPECT_TRUE(rig.cursor.empty());
}

TEST(GridExport, FailedWriteRaisesResetsCursorAndOpensNothing)
{
    ExportRig rig;
    FakeGrid grid;
    rig.chosen = rig.dir.filePath("missing/dir/out.xlsx");
    // Caught by hand because the message matters as well: it has to name the file that could not
    // be written.
    try {
        rig.dm.ExportToExcel(rig.dir.path(), grid, true);
        FAIL() << "no error";
    } catch (const ExportError& e) {
        EXPECT_NE(std::string(e.what()).find("missing/dir/out.xlsx"), std::string::npos) << e.what();
    }
    EXPECT_EQ(rig.cursor, (std::vector<bool>{true, false}));
    EXPECT_TRUE(rig.opened.isEmpty());
}

TEST(ExportFile, BadTargetsAreRefused)
{
    QTemporaryDir dir;
    // This writer raises nothing itself, so the ExportError has to come from WriteFileReplacing:
    // the targets are blank, a folder, or a file in a folder that does not exist.
    const auto write = [](const QString& temp) { writeText(temp, "x"); };
    for (const QString& target : {QString(), QString("   "), dir.path(), dir.filePath("no/such/file.xlsx")})
        EXPECT_THROW(WriteFileReplacing(target, write), ExportError) << target.toStdString();
}

TEST(ExportFile, ExistingFileSurvivesAFailedWrite)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("keep.xlsx");
    writeText(target, "old contents");
    // Narrower than a new file usually gets, so the last check can tell kept permissions from
    // default ones.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);

    EXPECT_THROW(WriteFileReplacing(target,
                                    [](const QString& temp) {
                                        // Half the data is written when the failure comes, the
                                        // case in which writing straight to the target would have
                                        // lost the old contents.
                                        writeText(temp, "half");
                                        throw ExportError("disk full");
                                    }),
                 ExportError);
    EXPECT_EQ(readAll(target), QByteArray("old contents"));
    // Folders and hidden entries count as well, since the temporary lies in a folder of its own
    // beside the target.
    const auto entries = [&] { return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); };
    EXPECT_EQ(entries(), QStringList{"keep.xlsx"}) << "no temporary left";

    // The writers open their file by name: it lies, not yet created, in a folder of our own.
    WriteFileReplacing(target, [&](const QString& temp) {
        const QFileInfo folder(QFileInfo(temp).absolutePath());
        EXPECT_FALSE(QFileInfo::exists(temp));
        EXPECT_EQ(folder.absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
        // Keeping just the group and other bits must leave nothing: the owner alone has access to
        // the folder.
        EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::WriteOther | QFile::ExeOther),
                  QFile::Permissions());
        writeText(temp, "new");
    });
    EXPECT_EQ(entries(), QStringList{"keep.xlsx"});
    EXPECT_EQ(readAll(target), QByteArray("new"));
    EXPECT_EQ(QFile::permissions(target) & (QFile::ReadOther | QFile::ReadOwner), QFile::ReadOwner)
        << "the replaced file keeps its permissions";
}

TEST(ExportFile, ChangeFileExtReplacesOnlyTheNamesExtension)
{
    // The dot in b.c belongs to a folder and is left alone; in the next case it must not be taken
    // for the extension of name.
    EXPECT_EQ(ChangeFileExt("/a/b.c/name.xlsx", ".csv"), QString("/a/b.c/name.csv"));
    EXPECT_EQ(ChangeFileExt("/a/b.c/name", ".csv"), QString("/a/b.c/name.csv"));
    EXPECT_EQ(ChangeFileExt("Varkest_Alarme_20250131_142507", ".xlsx"), QString("Varkest_Alarme_20250131_142507.xlsx"));
}

TEST(ExportFile, XlsxCellKeepsTheTextAfterANulByte)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("nul.xlsx");
    {
        XlsxSheetWriter writer(file, "Sheet");
        // The length 12 counts 6 + 1 + 5 characters; without it the conversion would stop at the
        // NUL.
        writer.writeString(0, 0, QString::fromUtf16(u"before\0after", 12));
        writer.writeString(0, 1, QString(QChar(0)));
        // The file has to be finished before ReadXlsxBack opens it.
        writer.close();
    }
    const XlsxSheet sheet = ReadXlsxBack(file);
    ASSERT_TRUE(sheet.ok) << sheet.error.toStdString();
    // XML cannot hold a NUL, so the visible symbol U+2400 takes its place and the text behind it
    // survives. The escape takes exactly four digits, so the "a" of "after" is not read as part of
    // it.
    EXPECT_EQ(sheet.at(0, 0).value, QString::fromUtf16(u"before\u2400after"));
    EXPECT_EQ(sheet.at(0, 1).value, QString::fromUtf16(u"\u2400"));
}
