#pragma once
// The grid side of the common data module: what its clipboard copies and its grid export need of a
// grid (TExportGrid, which the windows implement over their table views), the texts the copies put
// on the clipboard, and the two file forms of the export: xlsx in the grid's own formatting, and
// CSV with the user's list separator. No widget here: the windows hand in the grid, the save dialog
// and the opener of the written file.
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <vector>

enum class TExportValueType { SmallInt, Integer, LargeInt, Float, DateTime, String, Boolean, Other };

struct TExportGridColumn {
    QString Caption;
    QString AlternateCaption;  // the caption of the column copy; Caption when empty
    TExportValueType ValueType = TExportValueType::String;
    int Width = 64;  // pixels
    bool Visible = true;
    // The formatted export: the xlsx number format of the column's values ("" for the general one).
    QString NumberFormat;
    // The cells show a text of their own (byte sizes of page counts, for example): the formatted
    // export writes that text, not the value.
    bool ExportDisplayText = false;
};

// The focused view of a grid, as the common module's operations see it. Records are numbered in
// the order of the underlying list (0-based); columns in the order of the view's column list,
// hidden ones included.
class TExportGrid {
public:
    virtual ~TExportGrid() = default;

    virtual QString ActiveLevelCaption() const = 0;
    virtual int ColumnCount() const = 0;
    virtual TExportGridColumn Column(int column) const = 0;
    // The visible columns in the order the grid shows them.
    virtual std::vector<int> ShownColumns() const = 0;
    virtual int RecordCount() const = 0;
    // The cell's value before any display formatting (invalid for Null and Empty; date-times as a
    // double of days since 1899-12-30).
    virtual QVariant Value(int record, int column) const = 0;
    virtual QString DisplayText(int record, int column) const = 0;
    // The records the grid shows (filtered, sorted), in its row order.
    virtual std::vector<int> ShownRecords() const = 0;
    // -1 when nothing has the focus.
    virtual int FocusedRecord() const = 0;
    virtual int FocusedColumn() const = 0;
    virtual bool CopyCaptionsToClipboard() const { return true; }
    virtual bool GridMode() const { return false; }
    virtual void MakeFocusedRecordVisible() {}
    // Repaint lock around the column copy.
    virtual void BeginUpdate() {}
    virtual void EndUpdate() {}
};

// A value as text, the way the clipboard copies convert it: empty for Null, Empty and invalid
// values, "True"/"False", numbers without thousands separators (the locale's decimal separator),
// date-times as "dd.MM.yyyy hh:mm:ss".
QString ExportValueText(const QVariant& value, TExportValueType type);
QDateTime DateTimeFromDays(double days);

// The focused cell's value; false (nothing to copy) without a focused cell.
bool CellClipboardText(const TExportGrid& Grid, QString& text);
// Every value of the focused record, column by column in the column list's order (hidden columns
// too), each followed by a tab. False without a focused record.
bool RowClipboardText(const TExportGrid& Grid, QString& text);
// The focused column: its quoted alternate caption when the view copies captions, then its value in
// every record in list order (not the shown sort order), each followed by Separator.
bool ColumnClipboardText(TExportGrid& Grid, const QString& Separator, QString& text);
// What follows every entry of a column copy: one value per line.
inline constexpr const char* kColumnCopySeparator = "\n";

// "Varkest_" + level caption + "_" + yyyyMMdd_hhmmss.
QString GridExportFileName(const QString& levelCaption, const QDateTime& now);
// The user's list separator: ";" where the decimal separator is a comma, else ",".
QString UserListSeparator();

// The grid's shown columns and records with a caption row. Both raise ExportError and leave an
// existing file unchanged on failure.
void WriteGridXlsx(const TExportGrid& Grid, const QString& fileName);
// UTF-8 with byte-order mark, CR LF line ends, the display texts; a field holding the separator, a
// double quote or a line break is quoted with its quotes doubled.
void WriteGridCsv(const TExportGrid& Grid, const QString& fileName, const QString& separator);
QString CsvField(const QString& text, const QString& separator);
