/*
 * Limits how many lines of text a grid cell shows and fits the row heights to that. The limit
 * lives in the view's TGridLineDelegate, which cuts the text for painting, and TGridRowHeights
 * reads it from there when it measures rows after model signals. SetCellTextMaxLineCount changes
 * the limit and then has the rows measured and the view repainted. The store and restore functions
 * keep the limit per view in the settings.
 */
#include "monitoring/ui/MonitoringGridLines.h"

#include <QHeaderView>
#include <QTableView>

#include <algorithm>

#include "platform/SettingsStore.h"

// Scans for the line break that ends the last wanted line and cuts in front of it. With a limit of
// 2, "a", CR LF, "b", LF, "c" is cut at index 4, leaving "a", CR LF, "b". A text with fewer breaks
// comes back whole.
QString TGridLineDelegate::FirstLines(const QString& text, int lines)
{
    if (lines <= 0) return text;
    int seen = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The delegate's display text carries its line breaks as line separators.
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r') && c != QChar::LineSeparator) continue;
        if (++seen == lines) return text.left(i);
        // Steps over the LF of a CR LF pair, which would otherwise count as a second break.
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) ++i;
    }
    return text;
}

void TGridLineDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (maxLines_ > 0 && (option->features & QStyleOptionViewItem::HasDisplay))
        option->text = FirstLines(option->text, maxLines_);
}

int TGridRowHeights::LineCount(const QString& text)
{
    int lines = 1;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The LF that follows does the counting, so a CR LF pair adds one line. An empty text has
        // one line, and a trailing break adds another.
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) continue;
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator) ++lines;
    }
    return lines;
}

// Create this after the table has its model, because the signals are connected to the model
// present now. The table is the QObject parent and so deletes this object.
TGridRowHeights::TGridRowHeights(QTableView& table, std::vector<int> textColumns)
    : QObject(&table), table_(table), textColumns_(std::move(textColumns))
{
    // RemeasureGridRows looks the object up by this name, so both places must use the same one.
    setObjectName(QStringLiteral("GridRowHeights"));
    follow(table.model());
    MeasureAll();
}

void TGridRowHeights::follow(QAbstractItemModel* model)
{
    if (!model) return;
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int first, int last) {
                if (!parent.isValid()) Measure(first, last);
            });
    connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        Measure(from.row(), to.row());
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { MeasureAll(); });
    // A sort only moves rows, and the vertical header moves their heights along; the rows whose
    // data changed come with their own dataChanged. A grid sorted by a counter is re-sorted for
    // every changed row of a cycle, so measuring all rows there cost seconds per cycle.
    connect(model, &QAbstractItemModel::layoutChanged, this,
            [this](const QList<QPersistentModelIndex>&, QAbstractItemModel::LayoutChangeHint hint) {
                if (hint != QAbstractItemModel::VerticalSortHint) MeasureAll();
            });
}

// The tallest visible text column decides. With a default height of 20 and a line spacing of 15,
// three lines give 20 + 2 * 15 = 50, and a limit of 2 gives 35.
int TGridRowHeights::heightOf(int row) const
{
    const QAbstractItemModel* model = table_.model();
    const auto* delegate = dynamic_cast<const TGridLineDelegate*>(table_.itemDelegate());
    const int limit = delegate ? delegate->MaxLineCount() : 0;
    int lines = 1;
    for (int column : textColumns_) {
        if (column >= model->columnCount() || table_.isColumnHidden(column)) continue;
        lines = std::max(lines, LineCount(model->index(row, column).data(Qt::DisplayRole).toString()));
        // Once a cell reaches the limit, further columns cannot make the row taller, so they are
        // not read.
        if (limit > 0 && lines >= limit) {
            lines = limit;
            break;
        }
    }
    return table_.verticalHeader()->defaultSectionSize() + (lines - 1) * table_.fontMetrics().lineSpacing();
}

void TGridRowHeights::Measure(int first, int last)
{
    const QAbstractItemModel* model = table_.model();
    if (!model || textColumns_.empty()) return;
    // Clamped to the rows the model has now. For an empty model last is -1 and the loop does not
    // run.
    last = std::min(last, model->rowCount() - 1);
    QHeaderView* header = table_.verticalHeader();
    for (int row = std::max(first, 0); row <= last; ++row) {
        const int height = heightOf(row);
        if (header->sectionSize(row) != height) header->resizeSection(row, height);
    }
}

void TGridRowHeights::MeasureAll()
{
    if (const QAbstractItemModel* model = table_.model()) Measure(0, model->rowCount() - 1);
}

void RemeasureGridRows(QTableView& view)
{
    if (auto* heights = view.findChild<TGridRowHeights*>(QStringLiteral("GridRowHeights"), Qt::FindDirectChildrenOnly))
        heights->MeasureAll();
}

int CellTextMaxLineCount(const QTableView& view)
{
    const auto* d = dynamic_cast<const TGridLineDelegate*>(view.itemDelegate());
    return d ? d->MaxLineCount() : 0;
}

void SetCellTextMaxLineCount(QTableView& view, int lines)
{
    auto* d = dynamic_cast<TGridLineDelegate*>(view.itemDelegate());
    if (!d) return;
    d->SetMaxLineCount(lines);
    RemeasureGridRows(view);
    // Changing the delegate's limit sends no model signal, and the visible text can change even
    // where the row height does not, so the repaint is requested here.
    view.viewport()->update();
}

namespace {

std::string lineLimitValue(const QTableView& view)
{
    // The view's object name is part of the value name, so views stored together need distinct
    // names, and renaming one loses its stored limit.
    return view.objectName().toStdString() + ".OptionsView.CellTextMaxLineCount";
}

std::string lineLimitKey(const std::string& databaseCaption)
{
    return "Software\\dunmoor\\varkest\\gridview\\" + databaseCaption;
}

}  // namespace

void StoreCellLineLimits(SettingsStore& store, const std::string& databaseCaption,
                         const std::vector<const QTableView*>& views)
{
    const std::string key = lineLimitKey(databaseCaption);
    // This key is the parent of the per-view keys from GridLayoutKey, so unlike in StoreGridLayout
    // it is not deleted first.
    store.createKey(key);
    for (const QTableView* view : views)
        if (view) store.writeInteger(key, lineLimitValue(*view), CellTextMaxLineCount(*view));
}

void RestoreCellLineLimits(const SettingsStore& store, const std::string& databaseCaption,
                           const std::vector<QTableView*>& views)
{
    const std::string key = lineLimitKey(databaseCaption);
    // A stored 0 is a real setting and lifts the limit, unlike a missing value. Null views are
    // skipped.
    for (QTableView* view : views)
        if (view)
            if (const auto lines = store.readInteger(key, lineLimitValue(*view))) SetCellTextMaxLineCount(*view, *lines);
}
