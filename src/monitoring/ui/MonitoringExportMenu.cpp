/*
 * Connects the grids of a monitoring window to their exports: a context menu and two buttons start
 * spreadsheet files, clipboard copies and the print preview. The object that opens the menu stores
 * the name of the component it was opened from, and the clicked entry uses that name to find the
 * table to work on. The formatted exports and the copies then go to the common data module through
 * an adapter, which reads a table's whole chain of models: values come from the bottom model,
 * order and visibility from the table itself. The raw export bypasses the data module's export and
 * writes the list of the active level with column descriptions taken from the table. The window's
 * timed export at the end shares those column and row sources, but asks for no file name.
 */
#include "monitoring/ui/MonitoringExportMenu.h"
#include "platform/qt/QtLocalizer.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QBoxLayout>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

#include <algorithm>

#include "monitoring/MonitoringState.h"
#include "monitoring/RecordDataSource.h"
#include "monitoring/ui/Monitoring.h"
#include "monitoring/ui/MonitoringGridColumns.h"
#include "monitoring/ui/MonitoringGridModel.h"
#include "monitoring/ui/MonitoringPrint.h"
#include "platform/Localizer.h"
#include "platform/MessageLayer.h"
#include "platform/qt/ShellOpener.h"
#include "shell/ExportFile.h"
#include "shell/ZVK_Declaration.h"

namespace {


// The models from the table's down to the data source.
std::vector<QAbstractItemModel*> modelChain(const QTableView* table)
{
    // The front element is the table's own model and the back one the data source. Each element
    // except the last is a proxy, which the static casts in the functions below rely on. A null
    // table or a table without a model gives an empty chain, so callers test for that before using
    // back().
    std::vector<QAbstractItemModel*> chain;
    QAbstractItemModel* m = table ? table->model() : nullptr;
    while (m) {
        chain.push_back(m);
        auto* proxy = qobject_cast<QAbstractProxyModel*>(m);
        m = proxy ? proxy->sourceModel() : nullptr;
    }
    return chain;
}

// Takes an index of the front model down to the data source, one proxy at a time. A chain of three
// models needs two mapToSource steps; a chain of one returns the index as it came. An invalid
// index ends the walk and is returned, so callers must check isValid().
QModelIndex toSource(const std::vector<QAbstractItemModel*>& chain, QModelIndex index)
{
    for (size_t i = 0; i + 1 < chain.size() && index.isValid(); ++i)
        index = static_cast<QAbstractProxyModel*>(chain[i])->mapToSource(index);
    return index;
}

// Searches from the table downwards, so the uppermost column model wins if a chain holds several.
// Null means that captions and types have to come from the header and the values.
const TGridColumnModel* columnModelOf(const std::vector<QAbstractItemModel*>& chain)
{
    for (auto* m : chain)
        if (auto* c = dynamic_cast<const TGridColumnModel*>(m)) return c;
    return nullptr;
}

TExportValueType exportValueType(TColumnValueType t)
{
    switch (t) {
    case TColumnValueType::SmallInt: return TExportValueType::SmallInt;
    case TColumnValueType::Integer: return TExportValueType::Integer;
    case TColumnValueType::LargeInt: return TExportValueType::LargeInt;
    case TColumnValueType::Float: return TExportValueType::Float;
    case TColumnValueType::DateTime: return TExportValueType::DateTime;
    case TColumnValueType::String: return TExportValueType::String;
    case TColumnValueType::Boolean: return TExportValueType::Boolean;
    }
    return TExportValueType::Other;
}

// The raw writer's types are coarser: SmallInt and Integer both become ectInteger. String leaves
// the switch and ends, like an unlisted value, as ectString, the type for which a size and width
// are filled in later.
TExportColumnType rawColumnType(TColumnValueType t)
{
    switch (t) {
    case TColumnValueType::SmallInt:
    case TColumnValueType::Integer: return TExportColumnType::ectInteger;
    case TColumnValueType::LargeInt: return TExportColumnType::ectBigint;
    case TColumnValueType::Float: return TExportColumnType::ectFloat;
    case TColumnValueType::DateTime: return TExportColumnType::ectDateTime;
    case TColumnValueType::Boolean: return TExportColumnType::ectBoolean;
    case TColumnValueType::String: break;
    }
    return TExportColumnType::ectString;
}

// The formatted export's number format of a column, after the edit settings its cells show with.
QString numberFormatOf(const TGridColumn& c)
{
    // The cell's repository item decides first; the value type is asked only when the item has no
    // format of its own. A DateTime column with erTime therefore shows the time alone, while one
    // with an unlisted item gets the full date and time.
    switch (c.item) {
    // The percent sign stands in quotes as literal text, so a value of 12.5 is shown as "12.5 %".
    // A bare percent sign in a spreadsheet format would multiply the value by 100.
    case TRepositoryItem::erPercent: return QStringLiteral("0.0\" %\"");
    case TRepositoryItem::erTransactionIDs:
    case TRepositoryItem::erRecords: return QStringLiteral("#,##0");
    case TRepositoryItem::erDateTime: return QStringLiteral("dd.mm.yyyy hh:mm:ss");
    case TRepositoryItem::erTime: return QStringLiteral("hh:mm:ss");
    default: break;
    }
    // An empty string means that the column has no special number format.
    return c.valueType == TColumnValueType::DateTime ? QStringLiteral("dd.mm.yyyy hh:mm:ss") : QString();
}

// A column without a column model: its type after the first record's value.
TExportValueType guessedType(const QAbstractItemModel* source, int column)
{
    // Only the first record is looked at. With no records, or with an empty first value, the
    // column counts as text, and so does any value type not listed below.
    if (!source || source->rowCount() == 0) return TExportValueType::String;
    switch (source->index(0, column).data(RawValueRole).typeId()) {
    case QMetaType::Int: return TExportValueType::Integer;
    case QMetaType::LongLong: return TExportValueType::LargeInt;
    case QMetaType::Double: return TExportValueType::Float;
    case QMetaType::Bool: return TExportValueType::Boolean;
    default: return TExportValueType::String;
    }
}

TExportColumnType rawColumnTypeOf(TExportValueType t)
{
    switch (t) {
    case TExportValueType::SmallInt:
    case TExportValueType::Integer: return TExportColumnType::ectInteger;
    case TExportValueType::LargeInt: return TExportColumnType::ectBigint;
    case TExportValueType::Float: return TExportColumnType::ectFloat;
    case TExportValueType::DateTime: return TExportColumnType::ectDateTime;
    case TExportValueType::Boolean: return TExportColumnType::ectBoolean;
    default: return TExportColumnType::ectString;
    }
}

}  // namespace

// --- Table adapter ------------------------------------------------------------------------------

TTableExportGrid::TTableExportGrid(QTableView* table, QString levelCaption)
    : table_(table), levelCaption_(std::move(levelCaption))
{
}

int TTableExportGrid::ColumnCount() const
{
    // Columns are counted at the bottom of the chain because a column number in this class is the
    // data source's column, independent of where the user has moved it.
    const auto chain = modelChain(table_);
    return chain.empty() ? 0 : chain.back()->columnCount();
}

TExportGridColumn TTableExportGrid::Column(int column) const
{
    // The same number serves as the column's ID in the view and as the header's logical section.
    // This holds as long as the proxies neither add, drop nor reorder columns.
    const auto chain = modelChain(table_);
    const QHeaderView* header = table_->horizontalHeader();
    TExportGridColumn c;
    const TGridColumnModel* columns = columnModelOf(chain);
    const TGridColumn* gc = columns && columns->view() ? columns->view()->byId(column) : nullptr;
    if (gc) {
        c.Caption = QString::fromStdString(gc->caption);
        c.ValueType = exportValueType(gc->valueType);
        c.NumberFormat = numberFormatOf(*gc);
        // A column with a special display is exported with the text its cell shows instead of the
        // raw value.
        c.ExportDisplayText = gc->display != TColumnDisplay::Plain;
        c.Width = gc->width;
    } else {
        c.Caption = table_->model()->headerData(column, Qt::Horizontal).toString();
        c.ValueType = guessedType(chain.empty() ? nullptr : chain.back(), column);
    }
    // Qt reports size 0 for a hidden section, so a hidden column keeps the width its view defines,
    // while a visible one takes the width the user has set.
    if (header->sectionSize(column) > 0) c.Width = header->sectionSize(column);
    c.Visible = !header->isSectionHidden(column);
    return c;
}

std::vector<int> TTableExportGrid::ShownColumns() const
{
    const QHeaderView* header = table_->horizontalHeader();
    std::vector<int> shown;
    for (int c = 0; c < ColumnCount(); ++c)
        if (!header->isSectionHidden(c)) shown.push_back(c);
    // Brings the column IDs into the order on screen. If column 2 of three has been dragged to the
    // front, the visual positions of columns 0, 1 and 2 are 1, 2 and 0, and the result is 2, 0, 1.
    std::stable_sort(shown.begin(), shown.end(),
                     [&](int a, int b) { return header->visualIndex(a) < header->visualIndex(b); });
    return shown;
}

int TTableExportGrid::RecordCount() const
{
    // Counts the data source's rows, including those a proxy filters out. ShownRecords gives the
    // rows visible in the table.
    const auto chain = modelChain(table_);
    return chain.empty() ? 0 : chain.back()->rowCount();
}

QVariant TTableExportGrid::Value(int record, int column) const
{
    const auto chain = modelChain(table_);
    return chain.empty() ? QVariant() : chain.back()->index(record, column).data(RawValueRole);
}

// Climbs from the data source towards the table and stops at the column model. With a sort proxy
// over a column model over the source, i = 2 maps the index into the column model, and i = 1 finds
// that model and breaks. The sort proxy is not asked, so a record it filters out still has its
// text. Without a column model the climb goes on to the table's model, where a filtered record
// yields an invalid index and thus an empty string.
QString TTableExportGrid::DisplayText(int record, int column) const
{
    const auto chain = modelChain(table_);
    if (chain.empty()) return {};
    QModelIndex index = chain.back()->index(record, column);
    // Up to the column model, which knows the text the cell shows.
    for (size_t i = chain.size() - 1; i > 0; --i) {
        if (dynamic_cast<const TGridColumnModel*>(chain[i])) break;
        index = static_cast<QAbstractProxyModel*>(chain[i - 1])->mapFromSource(index);
    }
    return index.data(Qt::DisplayRole).toString();
}

std::vector<int> TTableExportGrid::ShownRecords() const
{
    // Walks the table's rows from top to bottom and notes the source row of each, so the result
    // carries the sorting on screen. Three records sorted in reverse give 2, 1, 0. Rows hidden in
    // the view, and rows without a counterpart in the source, are left out.
    const auto chain = modelChain(table_);
    std::vector<int> records;
    if (chain.empty()) return records;
    QAbstractItemModel* top = chain.front();
    for (int row = 0; row < top->rowCount(); ++row) {
        if (table_->isRowHidden(row)) continue;
        const QModelIndex source = toSource(chain, top->index(row, 0));
        if (source.isValid()) records.push_back(source.row());
    }
    return records;
}

int TTableExportGrid::FocusedRecord() const
{
    // The current cell is mapped to the source, so the number fits Value and DisplayText even when
    // the table is sorted. Without a current cell the result is -1.
    const QModelIndex source = toSource(modelChain(table_), table_->currentIndex());
    return source.isValid() ? source.row() : -1;
}

int TTableExportGrid::FocusedColumn() const
{
    // Gives the column ID, not the position on screen; -1 without a current cell.
    const QModelIndex source = toSource(modelChain(table_), table_->currentIndex());
    return source.isValid() ? source.column() : -1;
}

// Stops repainting while an export works on the grid. The calls do not nest: the first EndUpdate
// turns painting on again, however many BeginUpdate calls came before it.
void TTableExportGrid::BeginUpdate() { table_->setUpdatesEnabled(false); }
void TTableExportGrid::EndUpdate() { table_->setUpdatesEnabled(true); }

// --- Export columns -----------------------------------------------------------------------------

std::vector<TRawExportColumn> AddRawExportColumns(const TGridView& view, const QTableView* table)
{
    std::vector<TRawExportColumn> columns;
    const QHeaderView* header = table ? table->horizontalHeader() : nullptr;
    for (int i = 0; i < static_cast<int>(view.columns.size()); ++i) {
        const TGridColumn& c = view.columns[static_cast<size_t>(i)];
        // The header's state goes before the view's own flag, since the user may have hidden or
        // shown columns since the view was defined. Position i must be the header's logical
        // section for this to match.
        const bool visible = header ? !header->isSectionHidden(i) : c.visible;
        if (!visible) continue;
        TRawExportColumn e;
        e.Caption = c.caption;
        // The tag keeps the position in the full list, not in the result. If column 1 of three is
        // hidden, the two export columns carry the tags 0 and 2, which still point at the right
        // values.
        e.Tag = i;
        e.ColumnType = rawColumnType(c.valueType);
        if (e.ColumnType == TExportColumnType::ectString) {
            const int width = header && header->sectionSize(i) > 0 ? header->sectionSize(i) : c.width;
            e.Size = e.Width = width;
        }
        columns.push_back(e);
    }
    return columns;
}

std::vector<TRawExportColumn> ExportColumnsOfTable(const QTableView& table)
{
    // The column model is preferred because it knows the declared types. The fallback below builds
    // the adapter on a table whose const is cast away; this is sound only while nothing but its
    // reading methods, here ColumnCount and Column, are called.
    const auto chain = modelChain(&table);
    if (const TGridColumnModel* columns = columnModelOf(chain); columns && columns->view())
        return AddRawExportColumns(*columns->view(), &table);
    // No column model: every visible column of the data source with its header caption.
    TTableExportGrid grid(const_cast<QTableView*>(&table), QString());
    std::vector<TRawExportColumn> out;
    for (int i = 0; i < grid.ColumnCount(); ++i) {
        const TExportGridColumn c = grid.Column(i);
        if (!c.Visible) continue;
        // The type goes through two mappings: guessedType reads it from the first value, and
        // rawColumnTypeOf reduces it to a writer type. A first value of type double thus gives
        // ectFloat with size 0, and a text column 120 pixels wide gives ectString with size and
        // width 120.
        TRawExportColumn e{c.Caption.toStdString(), i, rawColumnTypeOf(c.ValueType), 0, 0};
        if (e.ColumnType == TExportColumnType::ectString) e.Size = e.Width = c.Width;
        out.push_back(e);
    }
    return out;
}

// --- Menu ---------------------------------------------------------------------------------------

QMenu* CreateExportMenu(QWidget* parent, const std::function<void(TExportMenuEntry)>& clicked)
{
    struct Item {
        TExportMenuEntry entry;
        const char* name;
        const char* caption;
    };
    static const Item items[] = {
        {TExportMenuEntry::miExportWithFormattings, "miExportWithFormattings", "aktuelle Ansicht (mit Formatierung) (.xlsx)"},
        {TExportMenuEntry::miExportsWithoutFormattings, "miExportsWithoutFormattings",
         "aktuelle Ansicht (ohne Formatierung) (.xlsx)"},
        {TExportMenuEntry::miExportRAW, "miExportRAW", "Rohdaten (.xlsx)"},
        {TExportMenuEntry::KopiereReihenachClipboard1, "KopiereReihenachClipboard1", "Kopiere Reihe nach Clipboard"},
        {TExportMenuEntry::KopiereSpaltenachClipboard1, "KopiereSpaltenachClipboard1", "Kopiere Spalte nach Clipboard"},
        {TExportMenuEntry::KopiereZellenachClipboard1, "KopiereZellenachClipboard1", "Kopiere Zelle nach Clipboard"},
    };
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("pmExport"));
    for (const Item& item : items) {
        QAction* action = menu->addAction(Tr(item.caption));
        action->setObjectName(QString::fromLatin1(item.name));
        const TExportMenuEntry entry = item.entry;
        // The callback and the entry are captured by value because the action can fire long after
        // this function has returned; the caller's function object may be a temporary. With the
        // menu as context, the connection ends when the menu is deleted.
        QObject::connect(action, &QAction::triggered, menu, [clicked, entry] { clicked(entry); });
    }
    return menu;
}

// The returned names must match those in kDetailGrids and in TableOfGrid letter for letter,
// including the spelling "grStatments". An empty result makes RunMenuEntry return without doing
// anything.
std::string GridOfPopupSource(const std::string& source)
{
    if (IsMasterExportView(source) || source == "btnExportToExcel") return "grDetail";
    if (source == "tvAttachments2") return "grAttachments";
    if (source == "tvStatements2") return "grStatments";
    if (source == "tvTableStats") return "grTableStats";
    if (source == "tvCompiled_Statements2") return "grCompiled_Statements";
    return {};
}

bool PopupAllowedAt(const QTableView& table, const QPoint& viewportPos)
{
    return table.indexAt(viewportPos).isValid();
}

TdmZVK_Common::GridExportHooks DesktopGridExportHooks(QWidget* dialogParent)
{
    TdmZVK_Common::GridExportHooks hooks;
    // The hooks can be copied into the data module and so outlive this window. The guarded pointer
    // then turns null and the dialog opens without a parent, where a plain pointer would dangle.
    QPointer<QWidget> parent(dialogParent);
    hooks.ExecuteSaveDialog = [parent](TdmZVK_Common::SaveDialog& d) {
        QFileDialog dialog(parent, Tr(d.Title.toUtf8().constData()), d.InitialDir);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
        // "Excel-Dateien|*.xlsx|Komma getrennte Dateien|*.csv" as Qt filters.
        const QStringList parts = d.Filter.split(QLatin1Char('|'));
        QStringList filters;
        // Takes the parts in pairs of caption and pattern. The example splits into four parts: i =
        // 0 gives "Excel-Dateien (*.xlsx)" and i = 2 "Komma getrennte Dateien (*.csv)", before
        // translation. A last caption without a pattern is dropped.
        for (int i = 0; i + 1 < parts.size(); i += 2)
            filters << QStringLiteral("%1 (%2)").arg(Tr(parts[i].toUtf8().constData()), parts[i + 1]);
        dialog.setNameFilters(filters);
        // FilterIndex counts from one, so 1 selects filters[0]. A value out of range leaves the
        // dialog's own choice.
        if (d.FilterIndex >= 1 && d.FilterIndex <= filters.size()) dialog.selectNameFilter(filters[d.FilterIndex - 1]);
        dialog.setDefaultSuffix(QStringLiteral("xlsx"));
        dialog.selectFile(d.FileName);
        // On cancel the function returns before anything is written back, so the caller's settings
        // stay as they were.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
        d.FileName = dialog.selectedFiles().first();
        d.InitialDir = QFileInfo(d.FileName).absolutePath();
        // Back to counting from one. A filter that is not found gives -1 + 1 = 0, which the range
        // check above ignores the next time.
        d.FilterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
        return true;
    };
    hooks.OpenInExcel = [](const QString& file) { ShellOpen(file); };
    // Qt keeps override cursors on a stack, so each call with true needs exactly one with false,
    // or the hourglass stays.
    hooks.SetHourglass = [](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    return hooks;
}

// --- The window's export part -------------------------------------------------------------------

namespace {

// Object names by which Install looks up the tables; the spelling must match the names set on the
// views. A view missing from this list gets no export menu.
const char* const kGridViews[] = {"tvAlarms",      "tvDatabases",    "tvTransactions", "tvAttachments",
                                  "tvStatements",  "tvCompiled_Statements", "tvSQL", "tvUsers",
                                  "tvProcesses",   "tvClients",      "tvRoles",        "tvAttachments2",
                                  "tvStatements2", "tvCompiled_Statements2", "tvTableStats"};

// Pairs the name of a detail grid with the object name of the table view that stands for it, for
// the lookup in TableOfGrid.
struct DetailGrid {
    const char* grid;
    const char* view;
};
const DetailGrid kDetailGrids[] = {{"grAttachments", "tvAttachments2"},
                                   {"grStatments", "tvStatements2"},
                                   {"grTableStats", "tvTableStats"},
                                   {"grCompiled_Statements", "tvCompiled_Statements2"}};

}  // namespace

// The window is the parent and deletes this object. The object name is more than a label:
// MonitoringExportOf finds the existing instance by it.
TMonitoringExport::TMonitoringExport(TfrmMonitoring& window) : QObject(&window), w_(window)
{
    setObjectName(QStringLiteral("MonitoringExport"));
    Hooks = DesktopGridExportHooks(&window);
}

TMonitoringExport& MonitoringExportOf(TfrmMonitoring& window)
{
    // The class declares no meta-object of its own, so the search rests on the name. No other
    // direct child of the window may be called "MonitoringExport".
    if (auto* existing = window.findChild<TMonitoringExport*>(QStringLiteral("MonitoringExport"), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new TMonitoringExport(window);
}

QTableView* TMonitoringExport::TableOfGrid(const std::string& grid) const
{
    // "grDetail" is resolved anew on each call, as its table depends on the level active at that
    // moment. The result is null if the level has no export list or the window has no such view,
    // and callers must check it.
    if (grid == "grDetail") {
        const TExportListInfo* info = ExportListOfLevel(w_.ActiveLevel().toStdString());
        return info ? w_.findChild<QTableView*>(QString::fromLatin1(info->view)) : nullptr;
    }
    for (const DetailGrid& d : kDetailGrids)
        if (grid == d.grid) return w_.findChild<QTableView*>(QString::fromLatin1(d.view));
    return nullptr;
}

QString TMonitoringExport::ActiveLevelCaption() const
{
    return w_.grDetail ? w_.grDetail->tabText(w_.grDetail->currentIndex()) : QString();
}

namespace {

// The caption of a detail grid's page, standing for its level.
QString pageCaptionOf(const TfrmMonitoring& w, const QTableView* table)
{
    if (!w.pcShowDetail) return {};
    // Tests for an ancestor instead of a direct parent, so the table may lie at any depth inside
    // its page.
    for (int i = 0; i < w.pcShowDetail->count(); ++i)
        if (w.pcShowDetail->widget(i)->isAncestorOf(table)) return w.pcShowDetail->tabText(i);
    return {};
}

}  // namespace

void TMonitoringExport::RunMenuEntry(TExportMenuEntry entry, const std::string& source)
{
    // The raw export is taken first because it needs neither the data module nor a grid adapter,
    // and so it also runs when dmZVK_Common is null.
    if (entry == TExportMenuEntry::miExportRAW) {
        miExportRAWClick(source);
        return;
    }
    if (!dmZVK_Common) return;
    const std::string gridName = GridOfPopupSource(source);
    QTableView* table = gridName.empty() ? nullptr : TableOfGrid(gridName);
    if (!table) return;
    TTableExportGrid grid(table, gridName == "grDetail" ? ActiveLevelCaption() : pageCaptionOf(w_, table));
    switch (entry) {
    case TExportMenuEntry::miExportWithFormattings:
    case TExportMenuEntry::miExportsWithoutFormattings:
        // The data module receives this window's hooks only if it has no save dialog yet. Hooks
        // that are already set stay, even if they came from another window.
        if (!dmZVK_Common->ExportHooks.ExecuteSaveDialog) dmZVK_Common->ExportHooks = Hooks;
        // Errors are shown here because this code runs inside a Qt signal handler, and exceptions
        // must not pass through Qt's event loop.
        try {
            dmZVK_Common->ExportToExcel(DefaultExportDirectory, grid,
                                        entry == TExportMenuEntry::miExportWithFormattings);
        } catch (const std::exception& e) {
            ShowError(e.what());
        }
        break;
    case TExportMenuEntry::KopiereReihenachClipboard1: dmZVK_Common->CopyRowToClipboard(grid); break;
    case TExportMenuEntry::KopiereSpaltenachClipboard1:
        try {
            dmZVK_Common->CopyColumnToClipboard(grid);
        } catch (const std::exception& e) {
            ShowError(e.what());
        }
        break;
    case TExportMenuEntry::KopiereZellenachClipboard1: dmZVK_Common->CopyCellToClipboard(grid); break;
    case TExportMenuEntry::miExportRAW: break;
    }
}

void TMonitoringExport::miExportRAWClick(const std::string& source)
{
    // The raw export writes the list of the active master level, so a menu opened on a detail view
    // is refused before any dialog appears.
    if (!IsMasterExportView(source) && source != "btnExportToExcel") {
        Beep();
        ShowWarning(Loc("Diese Funktion ist für das angewählte Grid nicht verfügbar!"));
        return;
    }
    TdmZVK_Common::SaveDialog dialog;
    // Starts from the settings of the last confirmed save dialog, then replaces folder, filter and
    // file name. They are stored again after the user has confirmed; a cancel leaves the stored
    // ones alone.
    if (dmZVK_Common) dialog = dmZVK_Common->ExcelSaveDialog;
    dialog.InitialDir = DefaultExportDirectory;
    dialog.FilterIndex = 1;
    dialog.FileName = GridExportFileName(ActiveLevelCaption(), QDateTime::currentDateTime());
    if (!Hooks.ExecuteSaveDialog || !Hooks.ExecuteSaveDialog(dialog)) return;
    if (dmZVK_Common) dmZVK_Common->ExcelSaveDialog = dialog;

    // Resets the cursor in its destructor, so the early returns below and any exception also end
    // the hourglass. It holds the hooks by reference, and they must therefore live longer than
    // this object.
    struct Hourglass {
        const TdmZVK_Common::GridExportHooks& hooks;
        explicit Hourglass(const TdmZVK_Common::GridExportHooks& h) : hooks(h) { if (hooks.SetHourglass) hooks.SetHourglass(true); }
        ~Hourglass() { if (hooks.SetHourglass) hooks.SetHourglass(false); }
    };
    bool written = false;
    {
        // The enclosing block ends the hourglass before the finished file is handed to another
        // program.
        Hourglass hourglass(Hooks);
        const TExportListInfo* info = ExportListOfLevel(w_.ActiveLevel().toStdString());
        if (!info) {
            Beep();
            ShowError(Loc("Diese Funktion ist noch nicht programmiert!"));
            return;
        }
        const TRawExportRows rows = RowsForExport(w_.S(), *w_.DataSources, info->list);
        // Checked before the writer is called, so an empty list leaves no file behind.
        if (rows.Count == 0) {
            Beep();
            ShowError(Loc("Es sind keine Daten für den Export vorhanden!"));
            return;
        }
        const QTableView* table = w_.findChild<QTableView*>(QString::fromLatin1(info->view));
        try {
            // The table supplies just the column descriptions; the rows come from the window's
            // state and data sources, not from the table's models.
            WriteRawExport(dialog.FileName.toStdString(),
                           table ? ExportColumnsOfTable(*table) : std::vector<TRawExportColumn>{}, rows);
            written = true;
        } catch (const std::exception& e) {
            ShowError(e.what());
        }
    }
    if (written && Hooks.OpenInExcel) {
        try {
            Hooks.OpenInExcel(dialog.FileName);
        } catch (...) {
            // the file is written; no program to show it
        }
    }
}

void TMonitoringExport::btnPrintClick()
{
    // Printing always takes the active master level's table, with the same adapter as the exports,
    // and does nothing if there is none.
    QTableView* table = TableOfGrid("grDetail");
    if (!table) return;
    TTableExportGrid grid(table, ActiveLevelCaption());
    ShowPrintPreview(&w_, grid, ProgramPrintSetup(QCoreApplication::applicationFilePath()));
}

void TMonitoringExport::OpenMenuAt(QTableView* table, const QPoint& pos)
{
    if (!PopupAllowedAt(*table, pos)) return;
    // Must be set before the menu opens: popup() returns at once, and the chosen entry reads the
    // name later. The position arrives in viewport coordinates, as Qt delivers it for scroll
    // areas, hence the mapping through the viewport.
    popupSource_ = table->objectName().toStdString();
    pmExport->popup(table->viewport()->mapToGlobal(pos));
}

void TMonitoringExport::Install()
{
    // The menu pointer doubles as the mark that installation has been done; a second call would
    // connect the tables twice.
    if (pmExport) return;
    // One menu serves all tables and the button. The callback reads popupSource_ when an entry is
    // clicked, so it sees the component the menu was last opened from.
    pmExport = CreateExportMenu(&w_, [this](TExportMenuEntry entry) { RunMenuEntry(entry, popupSource_); });
    for (const char* name : kGridViews) {
        QTableView* table = w_.findChild<QTableView*>(QString::fromLatin1(name));
        if (!table) continue;
        table->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(table, &QWidget::customContextMenuRequested, this,
                [this, table](const QPoint& pos) { OpenMenuAt(table, pos); });
    }
    // Without a Detail tab the context menus above still work; just the two buttons are left out.
    if (!w_.tsDetail) return;
    auto* bar = new QWidget(w_.tsDetail);
    bar->setObjectName(QStringLiteral("paExportButtons"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(2, 2, 2, 2);
    btnExportToExcel = new QToolButton(bar);
    btnExportToExcel->setObjectName(QStringLiteral("btnExportToExcel"));
    btnExportToExcel->setText(Tr("Export"));
    btnExportToExcel->setArrowType(Qt::NoArrow);
    connect(btnExportToExcel, &QToolButton::clicked, this, [this] {
        popupSource_ = "btnExportToExcel";
        // Opens the menu at the button's lower left corner, like a drop-down.
        pmExport->popup(btnExportToExcel->mapToGlobal(QPoint(0, btnExportToExcel->height())));
    });
    btnPrint = new QPushButton(Tr("Drucken"), bar);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    connect(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });
    layout->addWidget(btnExportToExcel);
    layout->addWidget(btnPrint);
    layout->addStretch();
    // A box layout can take the bar at position 0, ahead of the grids; other layouts merely append
    // it.
    if (auto* box = qobject_cast<QBoxLayout*>(w_.tsDetail->layout()))
        box->insertWidget(0, bar);
    else if (w_.tsDetail->layout())
        w_.tsDetail->layout()->addWidget(bar);
}

// --- The window's automatic-export steps --------------------------------------------------------

void TfrmMonitoring::tiAutomaticExportTimer()
{
    // The timer logic works on a plain state object, so the window's fields are copied in and,
    // after the call, copied back; leaving one out would lose its change. expTimerCall is kept as
    // a dynamic property, and one never set reads as false. The leading :: on the call picks the
    // free function, since the member of the same name would hide it.
    TAutomaticExportState state;
    state.expRequestExport = expRequestExport;
    state.expTimerCall = property("expTimerCall").toBool();
    state.expFilenamePraefixDT = expFilenamePraefixDT.toStdString();
    ::tiAutomaticExportTimer(state, Engine->Opt.expInterval, Engine->Opt.expFilenamePraefix,
                             QDateTime::currentDateTime());
    expRequestExport = state.expRequestExport;
    setProperty("expTimerCall", state.expTimerCall);
    expFilenamePraefixDT = QString::fromStdString(state.expFilenamePraefixDT);
}

void TfrmMonitoring::AutomaticExport(const QString& FileMask)
{
    // The two callbacks let the free function ask for columns and rows per list without knowing
    // the window. A list whose table does not exist gets an empty set of columns.
    const auto columnsOf = [this](TExportList list) {
        const QTableView* table = findChild<QTableView*>(QString::fromLatin1(ExportListInfo(list).view));
        return table ? ExportColumnsOfTable(*table) : std::vector<TRawExportColumn>{};
    };
    const auto rowsOf = [this](TExportList list) { return RowsForExport(S(), *DataSources, list); };
    const std::vector<std::string> written =
        ::AutomaticExport(FileMask.toStdString(), Engine->Opt, S().FB_Version_Greater_or_Equal_50, columnsOf, rowsOf);
    // The writer shows every file it has written.
    const TdmZVK_Common::GridExportHooks& hooks = MonitoringExportOf(*this).Hooks;
    // Each file has its own try block, so one that cannot be opened does not keep the following
    // ones from being shown.
    for (const std::string& file : written) {
        try {
            if (hooks.OpenInExcel) hooks.OpenInExcel(QString::fromStdString(file));
        } catch (...) {
            // written all the same
        }
    }
}
