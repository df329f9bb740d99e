/*
 * Turns a grid's cells into clipboard text, an xlsx sheet or a CSV file. The clipboard functions
 * start from the focused cell and use ExportValueText; the file writers take the shown columns and
 * records in the order the grid gives them and write through WriteFileReplacing, so a failed
 * export leaves an existing file alone. CSV holds the displayed texts, while xlsx keeps numbers
 * and booleans as typed cells where the column allows it. The TdmZVK_Common methods at the end
 * connect this with the clipboard, the save dialog and the program that opens the result.
 */
#include "shell/GridExport.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QSaveFile>

#include <cmath>

#include "shell/ExportFile.h"
#include "shell/ZVK_Common.h"

// Day 0 is 30 December 1899 and the fraction is the time of day: 1.5 gives 129600000 ms, which is
// noon on 31 December 1899. Rounding to whole milliseconds keeps a binary fraction from ending
// just below the intended second.
QDateTime DateTimeFromDays(double days)
{
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    return epoch.addMSecs(static_cast<qint64>(std::llround(days * 86400000.0)));
}

namespace {

bool isNumberVariant(const QVariant& v)
{
    // Goes by the stored type, so a string such as "42" is not a number here and keeps its text,
    // leading zeros included.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: return true;
    default: return false;
    }
}

QString numberText(const QVariant& v)
{
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        QLocale locale;
        // 15 significant digits hide binary noise: 0.1 + 0.2 comes out as 0.3, or 0,3 with a
        // decimal comma. Group separators are left out so that the text can be read back as a
        // number.
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        return locale.toString(v.toDouble(), 'g', 15);
    }
    return QString::number(v.toLongLong());
}

}  // namespace

QString ExportValueText(const QVariant& value, TExportValueType type)
{
    if (!value.isValid() || value.isNull()) return {};
    if (value.typeId() == QMetaType::Bool) return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    // Comes before the plain number case, since a date may be stored as a day count: 1.5 gives
    // "31.12.1899 12:00:00" in a DateTime column but a decimal number in others.
    if (type == TExportValueType::DateTime && isNumberVariant(value))
        return DateTimeFromDays(value.toDouble()).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    if (isNumberVariant(value)) return numberText(value);
    return value.toString();
}

namespace {

bool validColumn(const TExportGrid& grid, int column) { return column >= 0 && column < grid.ColumnCount(); }
bool validRecord(const TExportGrid& grid, int record) { return record >= 0 && record < grid.RecordCount(); }

QString cellText(const TExportGrid& grid, int record, int column)
{
    return ExportValueText(grid.Value(record, column), grid.Column(column).ValueType);
}

}  // namespace

bool CellClipboardText(const TExportGrid& Grid, QString& text)
{
    const int record = Grid.FocusedRecord(), column = Grid.FocusedColumn();
    // Without a valid focus the result is false and text keeps its old content, so callers must
    // check before using it.
    if (!validRecord(Grid, record) || !validColumn(Grid, column)) return false;
    text = cellText(Grid, record, column);
    return true;
}

bool RowClipboardText(const TExportGrid& Grid, QString& text)
{
    const int record = Grid.FocusedRecord();
    if (!validRecord(Grid, record)) return false;
    text.clear();
    // Runs over all columns by index, not only the shown ones. A tab follows every cell, the last
    // one too, so "a" and "b" give two tabs.
    for (int column = 0; column < Grid.ColumnCount(); ++column)
        text += cellText(Grid, record, column) + QLatin1Char('\t');
    return true;
}

bool ColumnClipboardText(TExportGrid& Grid, const QString& Separator, QString& text)
{
    const int column = Grid.FocusedColumn();
    if (!validColumn(Grid, column)) return false;
    text.clear();
    if (Grid.CopyCaptionsToClipboard()) {
        // The alternate caption wins if there is one. Only the caption is quoted, the values are
        // not: with ";" as separator, caption Ort and values x and y give "Ort";x;y; with a
        // separator at the end.
        const TExportGridColumn c = Grid.Column(column);
        const QString caption = c.AlternateCaption.isEmpty() ? c.Caption : c.AlternateCaption;
        text = QLatin1Char('"') + caption + QLatin1Char('"') + Separator;
    }
    // The destructor calls EndUpdate even if reading a cell throws; otherwise the grid would stay
    // locked.
    struct RepaintLock {
        TExportGrid& grid;
        explicit RepaintLock(TExportGrid& g) : grid(g) { grid.BeginUpdate(); }
        ~RepaintLock() { grid.EndUpdate(); }
    } lock(Grid);
    for (int record = 0; record < Grid.RecordCount(); ++record) text += cellText(Grid, record, column) + Separator;
    return true;
}

QString GridExportFileName(const QString& levelCaption, const QDateTime& now)
{
    // The caption Kunden gives Varkest_Kunden_ followed by eight digits for the date, an
    // underscore and six for the time. The extension is added by ExportToExcel.
    return QStringLiteral("Varkest_") + levelCaption + QLatin1Char('_') + now.toString(QStringLiteral("yyyyMMdd_hhmmss"));
}

QString UserListSeparator()
{
    // Where the comma is the decimal sign, 1,5 would fall into two fields, so the semicolon
    // separates there.
    return QLocale().decimalPoint() == QLatin1String(",") ? QStringLiteral(";") : QStringLiteral(",");
}

// --- File forms ---------------------------------------------------------------------------------

namespace {

// Excel's column width in characters for a width in pixels (Calibri 11: 7 pixels a character).
double widthInCharacters(int pixels) { return pixels > 0 ? pixels / 7.0 : 8.43; }

QString sheetNameOf(const QString& caption)
{
    // Excel refuses these characters in a sheet name and allows at most 31 characters. "A/B:C"
    // becomes "A_B_C", and a blank caption falls back to Sheet1.
    QString name = caption;
    for (QChar c : QStringLiteral("[]:*?/\\")) name.replace(c, QLatin1Char('_'));
    name = name.left(31);
    return name.trimmed().isEmpty() ? QStringLiteral("Sheet1") : name;
}

void writeGridCell(XlsxSheetWriter& sheet, int row, int col, const TExportGrid& grid, int record, int column,
                   const TExportGridColumn& c, int format)
{
    const QVariant value = grid.Value(record, column);
    // Display text and text columns are settled first, so a number in a String column stays text.
    // Empty texts and null values write no cell at all, and so no format either.
    if (c.ExportDisplayText || c.ValueType == TExportValueType::String || c.ValueType == TExportValueType::Other) {
        const QString text = c.ExportDisplayText ? grid.DisplayText(record, column) : ExportValueText(value, c.ValueType);
        if (!text.isEmpty()) sheet.writeString(row, col, text, format);
        return;
    }
    if (!value.isValid() || value.isNull()) return;
    if (value.typeId() == QMetaType::Bool || c.ValueType == TExportValueType::Boolean) {
        sheet.writeBoolean(row, col, value.toBool(), format);
        return;
    }
    // A day count in a DateTime column is written as a plain number too; the column's number
    // format makes Excel show it as a date.
    if (isNumberVariant(value)) {
        sheet.writeNumber(row, col, value.toDouble(), format);
        return;
    }
    // Values that are neither boolean nor number, such as text in a numeric column, still reach
    // the sheet as text.
    sheet.writeString(row, col, value.toString(), format);
}

}  // namespace

void WriteGridXlsx(const TExportGrid& Grid, const QString& fileName)
{
    const std::vector<int> columns = Grid.ShownColumns();
    const std::vector<int> records = Grid.ShownRecords();
    WriteFileReplacing(fileName, [&](const QString& temp) {
        XlsxSheetWriter sheet(temp, sheetNameOf(Grid.ActiveLevelCaption()));
        const int captionFormat = sheet.format(QString(), true);
        std::vector<TExportGridColumn> info;
        std::vector<int> formats;
        // i is the column in the sheet, columns[i] the one in the grid: with shown columns 4 and
        // 2, sheet column 0 holds grid column 4. info and formats are filled in the same order and
        // share the index i.
        for (size_t i = 0; i < columns.size(); ++i) {
            info.push_back(Grid.Column(columns[i]));
            QString numberFormat = info.back().NumberFormat;
            // Without a date format Excel would show the bare day count.
            if (numberFormat.isEmpty() && info.back().ValueType == TExportValueType::DateTime)
                numberFormat = QStringLiteral("dd.mm.yyyy hh:mm:ss");
            formats.push_back(sheet.format(numberFormat));
            sheet.setColumnWidth(static_cast<int>(i), widthInCharacters(info.back().Width));
            sheet.writeString(0, static_cast<int>(i), info.back().Caption, captionFormat);
        }
        int row = 1;
        for (int record : records) {
            for (size_t i = 0; i < columns.size(); ++i)
                writeGridCell(sheet, row, static_cast<int>(i), Grid, record, columns[i], info[i], formats[i]);
            ++row;
        }
        // Must happen inside the callback: the file has to be complete before it is renamed over
        // the target, and an error here throws and so prevents the rename. The destructor would
        // ignore that error.
        sheet.close();
    });
}

QString CsvField(const QString& text, const QString& separator)
{
    // With ";" as separator, a;b is put in quotes, and 5" becomes "5""" because inner quotes are
    // doubled. Line breaks need quotes as well, or the record would end there.
    const bool quote = text.contains(separator) || text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\n')) ||
                       text.contains(QLatin1Char('\r'));
    if (!quote) return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void WriteGridCsv(const TExportGrid& Grid, const QString& fileName, const QString& separator)
{
    const std::vector<int> columns = Grid.ShownColumns();
    const std::vector<int> records = Grid.ShownRecords();
    QString out;
    // The caption line and the records share this code; field supplies the text for a grid column
    // number.
    const auto line = [&](const auto& field) {
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i) out += separator;
            out += CsvField(field(columns[i]), separator);
        }
        out += QLatin1String("\r\n");
    };
    line([&](int column) { return Grid.Column(column).Caption; });
    for (int record : records) line([&](int column) { return Grid.DisplayText(record, column); });

    WriteFileReplacing(fileName, [&](const QString& temp) {
        QFile file(temp);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw ExportError(ExportFailedText(fileName, file.errorString()));
        // The byte order mark lets Excel recognise UTF-8, without which umlauts may come out
        // garbled.
        const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + out.toUtf8();
        // The flush brings out errors that buffering would hide, such as a full disk, while the
        // target is still untouched.
        if (file.write(bytes) != bytes.size() || !file.flush())
            throw ExportError(ExportFailedText(fileName, file.errorString()));
        file.close();
    });
}

// --- The data module's operations ---------------------------------------------------------------

namespace {

void putOnClipboard(const QString& text)
{
    // An application without a GUI has no clipboard, so nothing happens there.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) app->clipboard()->setText(text);
}

}  // namespace

void TdmZVK_Common::CopyCellToClipboard(TExportGrid& Grid)
{
    try {
        QString text;
        if (CellClipboardText(Grid, text)) putOnClipboard(text);
    } catch (...) {
        // a cell that cannot be read copies nothing
    }
}

void TdmZVK_Common::CopyRowToClipboard(TExportGrid& Grid)
{
    try {
        QString text;
        if (RowClipboardText(Grid, text)) putOnClipboard(text);
    } catch (...) {
        // a row that cannot be read copies nothing
    }
}

void TdmZVK_Common::CopyColumnToClipboard(TExportGrid& Grid)
{
    QString text;
    // Unlike the cell and row copies, this one lets an exception from reading the grid reach the
    // caller.
    if (!ColumnClipboardText(Grid, QString::fromLatin1(kColumnCopySeparator), text)) return;
    if (Grid.GridMode()) Grid.MakeFocusedRecordVisible();
    putOnClipboard(text);
}

void TdmZVK_Common::ExportToExcel(const QString& ExportDirectory, TExportGrid& Grid, bool Formated)
{
    ExcelSaveDialog.InitialDir = ExportDirectory;
    ExcelSaveDialog.FilterIndex = 1;
    ExcelSaveDialog.FileName = GridExportFileName(Grid.ActiveLevelCaption(), QDateTime::currentDateTime());
    // A cancelled dialog, or no dialog hook at all, ends the export before anything is written.
    if (!ExportHooks.ExecuteSaveDialog || !ExportHooks.ExecuteSaveDialog(ExcelSaveDialog)) return;

    // Replaces whatever extension the dialog returned: "liste.csv" becomes "liste.xlsx" for a
    // formatted export.
    const QString target = ChangeFileExt(ExcelSaveDialog.FileName, Formated ? QStringLiteral(".xlsx")
                                                                           : QStringLiteral(".csv"));
    if (ExportHooks.SetHourglass) ExportHooks.SetHourglass(true);
    try {
        if (Formated)
            WriteGridXlsx(Grid, target);
        else
            WriteGridCsv(Grid, target, UserListSeparator());
    } catch (...) {
        // The hourglass is reset on this path too before the error goes on to the caller.
        if (ExportHooks.SetHourglass) ExportHooks.SetHourglass(false);
        throw;
    }
    if (ExportHooks.SetHourglass) ExportHooks.SetHourglass(false);
    try {
        if (ExportHooks.OpenInExcel) ExportHooks.OpenInExcel(target);
    } catch (...) {
        // no spreadsheet program: the file is written all the same
    }
}
