/*
 * Runs a trace window's import of a log file, its export of the raw output or the grid in front,
 * and the note on which events a hotspot statistic needs. Button clicks land in one part object, a
 * child of the window found again by its object name. An import runs on its own thread and sends
 * only failures back to the main thread; it must be stopped and waited for before the window goes.
 * A grid export wraps view and data source in an adapter, so the Excel writer sees the columns and
 * rows as the user arranged them. Dialogs and wait cursor go through replaceable hooks.
 */
#include "trace/ui/TraceImportExport.h"
#include "platform/qt/QtLocalizer.h"

#include "platform/Localizer.h"
#include "platform/MessageLayer.h"
#include "shell/ExportFile.h"
#include "shell/GridExport.h"
#include "trace/Declaration.h"
#include "trace/ui/TaceAndAudit.h"
#include "trace/ui/TraceGridModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>

#include <mutex>

namespace {

// Filters are written as "caption|patterns" pairs, which Qt's dialogs do not read; DialogFilter
// converts them after translation.
const char* const rsTraceLogFilter = "Trace-Log Datei|*.log";
const char* const rsOpenTraceLogTitle = "Öffne Trace-Log Datei...";
const char* const rsRawOutputFilter = "Text-Datei|*.log";
const char* const rsExcelFilter = "Excel-Datei|*.xlsx";
const char* const rsExportTitle = "Exportiere..";
const char* const rsNotATraceLog = "Der Inhalt enspricht nicht einer Trace Aufzeichnungs Datei";
const char* const rsTraceLogUnreadable = "Die Trace-Log Datei konnte nicht gelesen werden: %s";
const char* const rsExportWhileRunning = "Sie können die Daten erst exportieren wenn sie den Trace gestoppt haben!";
const char* const rsExportSucceeded = "Die Daten wurden erfolgreich Exportiert!";
const char* const rsHotspotInfo =
    "Die Statistik wird nur korrekt angezeigt, wenn die folgenden Events \"%s\" aufgezeichnet werden.";

const char* const kObjectName = "TraceImportExport";


// Fills the first %s only and returns a text without one unchanged. The inserted value is not
// searched again, so a %s inside a file error or event list stays as it is.
QString FillPlaceholder(QString text, const QString& value)
{
    const int at = text.indexOf(QLatin1String("%s"));
    return at < 0 ? text : text.replace(at, 2, value);
}

TTraceFileDialogs DesktopDialogs()
{
    TTraceFileDialogs d;
    d.OpenFile = [](QWidget* parent, const QString& title, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, title, QString(), filter);
    };
    // Returns an empty string on cancel, which the callers take as "do nothing".
    d.SaveFile = [](QWidget* parent, const QString& title, const QString& filter, const QString& proposed) {
        QFileDialog dialog(parent, title, QString(), filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.selectFile(proposed);
        // The suffix is what follows the last dot of the proposed name: "Parsed_x.xlsx" gives
        // "xlsx", which the dialog appends to a name typed without an extension.
        const QString suffix = proposed.section(QLatin1Char('.'), -1);
        dialog.setDefaultSuffix(suffix);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                         : QString();
    };
    // Qt stacks override cursors, so each call with true needs exactly one with false, or the wait
    // cursor stays.
    d.SetHourglass = [](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    return d;
}

// Hourglass for a scope: the normal cursor comes back on every path.
class HourglassScope {
public:
    HourglassScope()
    {
        if (TraceFileDialogs().SetHourglass) TraceFileDialogs().SetHourglass(true);
    }
    ~HourglassScope()
    {
        if (TraceFileDialogs().SetHourglass) TraceFileDialogs().SetHourglass(false);
    }
};

// The switch has no default, so a compiler can warn about a newly added column type; until it is
// handled, such a type is exported as a string.
TExportValueType ExportTypeOf(TraceColumnType type)
{
    switch (type) {
    case TraceColumnType::Integer:
        return TExportValueType::LargeInt;
    case TraceColumnType::Float:
        return TExportValueType::Float;
    case TraceColumnType::DateTime:
        return TExportValueType::DateTime;
    case TraceColumnType::Text:
        break;
    }
    return TExportValueType::String;
}

// Excel's forms of the grids' display formats: date-times with milliseconds, averages with two places.
QString ExcelFormatOf(TraceColumnType type)
{
    switch (type) {
    case TraceColumnType::DateTime:
        // Excel reads mm beside hours or seconds as minutes and elsewhere as months, unlike Qt's
        // format, which needs MM for months. The three zeros are the milliseconds.
        return QStringLiteral("dd.mm.yyyy hh:mm:ss.000");
    case TraceColumnType::Float:
        return QStringLiteral("0.00");
    default:
        return {};
    }
}

// A trace grid as the common export sees it: the columns of the data source's column table, the
// records the grid has been told of, in the grid's sort order, every one of them.
template <class DataSource>
class TTraceExportGrid : public TExportGrid {
public:
    // View and source are kept by reference and must outlive the adapter; WriteTraceGrid keeps it
    // only for the length of one write.
    TTraceExportGrid(const QTableView& view, const DataSource& source, QString caption)
        : view_(view), source_(source), caption_(std::move(caption))
    {
        // Stays null when the view shows its model directly; the row methods below then take view
        // rows as record numbers.
        proxy_ = qobject_cast<const QSortFilterProxyModel*>(view.model());
    }

    QString ActiveLevelCaption() const override { return caption_; }
    int ColumnCount() const override { return int(source_.Columns().size()); }
    TExportGridColumn Column(int column) const override
    {
        const auto& c = source_.Columns()[size_t(column)];
        TExportGridColumn info;
        info.Caption = QString::fromStdString(Loc(c.Caption));
        info.ValueType = ExportTypeOf(c.Type);
        info.Width = view_.columnWidth(column);
        // A column is left out if either the view or the column table hides it.
        info.Visible = !view_.isColumnHidden(column) && !c.Hidden;
        info.NumberFormat = ExcelFormatOf(c.Type);
        return info;
    }
    // Walks the header from left to right and returns logical indexes, so the export follows
    // dragged columns. With columns 0, 1, 2, column 2 dragged to the front and 1 hidden, the
    // result is 2, 0.
    std::vector<int> ShownColumns() const override
    {
        std::vector<int> columns;
        const QHeaderView* header = view_.horizontalHeader();
        for (int visual = 0; visual < ColumnCount(); ++visual) {
            const int logical = header ? header->logicalIndex(visual) : visual;
            if (logical >= 0 && logical < ColumnCount() && Column(logical).Visible) columns.push_back(logical);
        }
        return columns;
    }
    int RecordCount() const override
    {
        // Counts the rows the model has published, not those in the data source, which may have
        // grown since the last refresh.
        const QAbstractItemModel* model = proxy_ ? proxy_->sourceModel() : view_.model();
        return model ? model->rowCount() : 0;
    }
    // The record is a source row, not a view row; ShownRecords has already undone the sorting. A
    // date-time comes out as its day count, a plain number, so it depends on the column's type and
    // number format to read as a date.
    QVariant Value(int record, int column) const override
    {
        const auto& c = source_.Columns()[size_t(column)];
        return TraceCellValue(source_.GetValue(record, c.ID), c.Type);
    }
    QString DisplayText(int record, int column) const override
    {
        const auto& c = source_.Columns()[size_t(column)];
        return TraceCellText(source_.GetValue(record, c.ID), c.Type);
    }
    std::vector<int> ShownRecords() const override
    {
        std::vector<int> records;
        if (!proxy_) {
            for (int r = 0; r < RecordCount(); ++r) records.push_back(r);
            return records;
        }
        // Proxy rows are in display order, and each is mapped back to its source row. If the grid
        // shows source rows 2, 0, 1 from top to bottom, that is the list returned.
        for (int row = 0; row < proxy_->rowCount(); ++row)
            records.push_back(proxy_->mapToSource(proxy_->index(row, 0)).row());
        return records;
    }
    // The current cell of the view is not passed on: the export gets -1 for both record and
    // column.
    int FocusedRecord() const override { return -1; }
    int FocusedColumn() const override { return -1; }

private:
    const QTableView& view_;
    const DataSource& source_;
    const QSortFilterProxyModel* proxy_ = nullptr;
    QString caption_;
};

template <class DataSource>
void WriteTraceGrid(const QTableView& view, const DataSource* source, const QString& caption, const QString& file)
{
    // A missing data source ends the export here, before anything is written.
    if (!source) throw ExportError(ExportFailedText(file, QStringLiteral("no data")));
    const TTraceExportGrid<DataSource> grid(view, *source, caption);
    WriteGridXlsx(grid, file);
}

// The column-aligned table statistics of an event line up only in a fixed-pitch font.
class TTableStatisticStyle : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QFont Font()
    {
        QFont font(QStringLiteral("Courier New"));
        font.setPixelSize(11);
        // The hint lets Qt pick another fixed-pitch font where the named one is not installed.
        font.setStyleHint(QFont::Monospace);
        return font;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base call fills in the font from the model, so it has to come first or it would
        // overwrite this one. The metrics are replaced along with the font, as text is measured
        // and elided by them.
        QStyledItemDelegate::initStyleOption(option, index);
        option->font = Font();
        option->fontMetrics = QFontMetrics(option->font);
    }
};

void tvParsedTableStatisticStylesGetContentStyle(QTableView& tvParsed)
{
    for (const auto& column : ParsedColumns())
        if (std::string_view(column.Name) == "tvParsedTableStatistic") {
            // The view does not take ownership of a column delegate, so the parent given here is
            // what deletes it.
            auto* style = new TTableStatisticStyle(&tvParsed);
            style->setObjectName(QStringLiteral("styTableStatistic"));
            // The column's ID is used as the view's column index, so for this column the two must
            // agree.
            tvParsed.setItemDelegateForColumn(column.ID, style);
        }
}

}  // namespace

// Built with the desktop dialogs on first use and returned by reference, so a hook replaced here
// takes effect for all later calls. A hook may be empty; callers test it first.
TTraceFileDialogs& TraceFileDialogs()
{
    static TTraceFileDialogs dialogs = DesktopDialogs();
    return dialogs;
}

// "Logs|*.log;*.txt|Excel|*.xlsx" becomes "Logs (*.log *.txt);;Excel (*.xlsx)". Parts are taken in
// pairs, and a last caption without patterns is dropped.
QString DialogFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                   QLatin1Char(')');
    return out.join(QStringLiteral(";;"));
}

QString TraceExportTimeStamp(const QDateTime& now)
{
    // Upper-case MM is the month, lower-case mm the minute, and hours run to 23: nine seconds past
    // 14:07 ends in "_140709". Without colons the stamp can stand in a file name.
    return now.toString(QStringLiteral("yyyyMMdd_hhmmss"));
}

QString RawOutputExportName(const QDateTime& now)
{
    return QStringLiteral("Raw_Output_%1.log").arg(TraceExportTimeStamp(now));
}

QString ParsedExportName(const QDateTime& now)
{
    return QStringLiteral("Parsed_%1.xlsx").arg(TraceExportTimeStamp(now));
}

QString StatisticExportName(const QString& levelCaption, const QDateTime& now)
{
    // Both values are filled in by one arg call, so a "%2" inside the caption is not mistaken for
    // the time stamp's place.
    return QStringLiteral("Statistic_%1_%2.xlsx").arg(levelCaption, TraceExportTimeStamp(now));
}

// The levels are tab indexes of the hotspot control and must match the cases in ExportGrid: 1
// statements, 2 procedures, 3 triggers. Other tabs give an empty text.
QString HotspotInfoEvents(int level)
{
    switch (level) {
    case 1:
        return QStringLiteral("Execute_Statement_Start, Execute_Statement_Finish, Prepare_Statement");
    case 2:
        return QStringLiteral("Execute_Procedure_Start, Execute_Procedure_Finish");
    case 3:
        return QStringLiteral("Execute_Trigger_Start, Execute_Trigger_Finish");
    default:
        return {};
    }
}

TTraceImportExport::TTraceImportExport(TfrmTraceAndAudit& window) : QObject(&window), window_(window)
{
    setObjectName(QString::fromLatin1(kObjectName));
}

TTraceImportExport::~TTraceImportExport() { EndImport(); }

// With no import running the abort flag stays untouched. Otherwise it is raised before the wait;
// the other way round, the caller would sit through the rest of the file.
void TTraceImportExport::EndImport()
{
    if (!import_.Running()) {
        import_.WaitFor();
        return;
    }
    window_.bAbortAnalyise = true;
    import_.WaitFor();
}

// --- import ---------------------------------------------------------------------------------------

void TTraceImportExport::btnImportClick()
{
    TTraceFileDialogs& dialogs = TraceFileDialogs();
    const QString file =
        dialogs.OpenFile ? dialogs.OpenFile(&window_, Tr(rsOpenTraceLogTitle), DialogFilter(Tr(rsTraceLogFilter)))
                         : QString();
    // A cancelled dialog leaves the window, and an import still running, as they were.
    if (file.isEmpty()) return;
    // An earlier import was told to stop by its cancel; it must be gone before the flag is reset.
    import_.WaitFor();

    window_.Importing = true;
    window_.cbRawOutputCollect->setChecked(false);
    RawOutputOnly = false;  // an import is always parsed
    window_.ResetAnalysis();
    window_.btnCancelAnalysis->setVisible(true);
    FN = file;
    QPointer<TTraceImportExport> self(this);
    TfrmTraceAndAudit* window = &window_;
    // The callback runs on the import's thread, so it must not touch widgets or show messages; a
    // failure is queued to this object's thread instead.
    import_.Start(QFile::encodeName(FN).toStdString(), window_.bAbortAnalyise,
                  [self, window](const TTraceImportResult& result) {
                      // The file's end ends its last block and the run, also in a log without
                      // its stop line (a raw tool log, or one cut short).
                      if (result.Outcome == TTraceImportOutcome::Fed) window->QueueEndOfImport();
                      // Only the two failures are reported; every other outcome ends without a
                      // message.
                      if (result.Outcome != TTraceImportOutcome::NotATraceLog &&
                          result.Outcome != TTraceImportOutcome::Unreadable)
                          return;
                      // The owner waits for this thread before it goes, so self is alive here.
                      QMetaObject::invokeMethod(
                          self.data(), [self, result] { if (self) self->ImportFinished(result); },
                          Qt::QueuedConnection);
                  });
}

// Called only for the two failures, so whatever is not "not a trace log" counts as unreadable and
// carries an error text.
void TTraceImportExport::ImportFinished(const TTraceImportResult& result)
{
    Beep();
    if (result.Outcome == TTraceImportOutcome::NotATraceLog)
        ShowError(Loc(rsNotATraceLog));
    else
        ShowError(FillPlaceholder(Tr(rsTraceLogUnreadable), QString::fromStdString(result.Error)).toStdString());
}

// --- export ---------------------------------------------------------------------------------------

void TTraceImportExport::btnExportClick()
{
    // The start button's enabled state serves as the sign that no trace is running.
    if (!window_.btnStartTrace->isEnabled()) {
        Beep();
        ShowWarning(Loc(rsExportWhileRunning));
        return;
    }
    QWidget* tab = window_.pcGrids->currentWidget();
    if (tab == window_.tsRawOutput)
        ExportRawOutput();
    else if (tab == window_.tsParsed)
        ExportGrid(false);
    else if (tab == window_.tsStatistic)
        ExportGrid(true);
}

void TTraceImportExport::ExportRawOutput()
{
    TTraceFileDialogs& dialogs = TraceFileDialogs();
    if (!dialogs.SaveFile) return;
    const QString file = dialogs.SaveFile(&window_, Tr(rsExportTitle), DialogFilter(Tr(rsRawOutputFilter)),
                                          RawOutputExportName(QDateTime::currentDateTime()));
    if (file.isEmpty()) return;

    // What the memo shows: the raw output list keeps the lines the raw-data tick has moved into it
    // (the memo itself keeps only the last of them); after a cancel emptied the list, the memo's own
    // lines are what is left.
    QByteArray bytes;
    {
        // Taken only after the dialog has closed and released before the file is written, so
        // threads adding lines wait just for the copy.
        std::lock_guard<TCriticalSection> lock(RawOutputLock);
        const size_t shown = window_.RawLinesShown();
        if (shown > 0 && RawOutputList->Count() >= shown) {
            // Room for the text plus one line feed per shown line, which spares repeated growth on
            // a large log.
            bytes.reserve(qsizetype(RawOutputList->ByteSize() + shown));
            for (size_t i = 0; i < shown; ++i) {
                const std::string_view line = (*RawOutputList)[i];
                bytes.append(line.data(), qsizetype(line.size()));
                bytes.append('\n');
            }
        }
    }
    // The added line feed ends the last line as in the list branch. If list and memo are both
    // empty, an empty file is written.
    if (bytes.isEmpty() && !window_.meRawOutput->document()->isEmpty())
        bytes = (window_.meRawOutput->toPlainText() + QLatin1Char('\n')).toUtf8();

    try {
        WriteFileReplacing(file, [&](const QString& temp) {
            // A short write counts as failure, and the explicit flush brings out errors, such as a
            // full disk, that closing the file would hide. The message names the user's file, not
            // the temporary one.
            QFile out(temp);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size() ||
                !out.flush())
                throw ExportError(ExportFailedText(file, out.errorString()));
        });
    } catch (const std::exception& e) {
        Beep();
        ShowError(e.what());
    }
}

void TTraceImportExport::ExportGrid(bool statistics)
{
    TTraceFileDialogs& dialogs = TraceFileDialogs();
    if (!dialogs.SaveFile) return;
    const QDateTime now = QDateTime::currentDateTime();
    const int level = window_.grStatisticHotspot->currentIndex();
    const QString levelCaption = window_.grStatisticHotspot->tabText(level);
    const QString proposed = statistics ? StatisticExportName(levelCaption, now) : ParsedExportName(now);
    QString file = dialogs.SaveFile(&window_, Tr(rsExportTitle), DialogFilter(Tr(rsExcelFilter)), proposed);
    if (file.isEmpty()) return;
    // Forces the extension whatever was typed: "report.txt" is written as "report.xlsx".
    file = ChangeFileExt(file, QStringLiteral(".xlsx"));

    try {
        // Lives inside the try block, so the normal cursor is back before either the error or the
        // success message appears.
        HourglassScope hourglass;
        if (!statistics) {
            // The caption comes from the fixed tab position 1, so the parsed tab has to stay
            // there.
            WriteTraceGrid(*window_.tvParsed, ParsedDataSource, window_.pcGrids->tabText(1), file);
        } else {
            // The cases follow the order of the hotspot tabs; moving a tab means changing them and
            // HotspotInfoEvents together. Any other index exports the table statistics.
            switch (level) {
            case 0:
                WriteTraceGrid(*window_.tvStatistic, StatisticDataSource, levelCaption, file);
                break;
            case 1:
                WriteTraceGrid(*window_.tvHotspotStatement, HotspotStatementDataSource, levelCaption, file);
                break;
            case 2:
                WriteTraceGrid(*window_.tvHotspotProcedure, HotspotProcedureDataSource, levelCaption, file);
                break;
            case 3:
                WriteTraceGrid(*window_.tvHotspotTrigger, HotspotTriggerDataSource, levelCaption, file);
                break;
            default:
                WriteTraceGrid(*window_.tvTableStatistic, TableStatisticDataSource, levelCaption, file);
                break;
            }
        }
    } catch (const std::exception& e) {
        Beep();
        ShowError(e.what());
        return;
    }
    Beep();
    ShowInformation(Loc(rsExportSucceeded));
}

// --- Info -----------------------------------------------------------------------------------------

void TTraceImportExport::btnInfoClick()
{
    const QString events = HotspotInfoEvents(window_.grStatisticHotspot->currentIndex());
    // Tabs that depend on no particular events show nothing.
    if (events.isEmpty()) return;
    ShowInformation(FillPlaceholder(Tr(rsHotspotInfo), events).toStdString());
}

// --- hooks of the window --------------------------------------------------------------------------

TTraceImportExport* InstallTraceImportExport(TfrmTraceAndAudit& window)
{
    // The window owns the part as its QObject parent. Call this once per window: a second part
    // would answer every click again.
    auto* part = new TTraceImportExport(window);
    QObject::connect(window.btnImport, &QPushButton::clicked, part, &TTraceImportExport::btnImportClick);
    QObject::connect(window.btnExport, &QPushButton::clicked, part, &TTraceImportExport::btnExportClick);
    QObject::connect(window.btnInfo, &QPushButton::clicked, part, &TTraceImportExport::btnInfoClick);
    tvParsedTableStatisticStylesGetContentStyle(*window.tvParsed);
    return part;
}

TTraceImportExport* TraceImportExportOf(TfrmTraceAndAudit& window)
{
    // Looks at direct children only and returns null if no part was installed.
    return window.findChild<TTraceImportExport*>(QString::fromLatin1(kObjectName), Qt::FindDirectChildrenOnly);
}

// Ends the import while the window and its abort flag are still whole, since Qt deletes child
// objects only after the window's own members are gone. Does nothing without an installed part.
void EndTraceImport(TfrmTraceAndAudit& window)
{
    if (TTraceImportExport* part = TraceImportExportOf(window)) part->EndImport();
}
