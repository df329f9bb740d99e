/*
 * Colours grid cells by rules that depend on other cells of the same row. InstallCellColouring
 * derives a plan of column IDs from a view's column model once and gives it to a delegate. While
 * painting, the delegate asks CellColour for a background and then picks a text colour that stays
 * readable on it. The options and the oldest active transaction are read through pointers at that
 * moment, so a changed value shows at the next paint; OldestActiveTransactionMoved requests that
 * paint for the rows concerned.
 */
#include "monitoring/ui/MonitoringCellColouring.h"

#include <QColor>
#include <QHeaderView>
#include <QPalette>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "monitoring/MonitoringCellColours.h"
#include "monitoring/MonitoringProfile.h"
#include "monitoring/RecordDataSource.h"
#include "monitoring/ui/MonitoringGridColumns.h"

namespace {

bool endsWith(std::string_view s, std::string_view tail)
{
    // The size test must come first: with a longer tail the subtraction would wrap around and
    // substr would throw.
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Only the end of the handler name counts, so handlers of different views share a rule; an empty
// or unknown name gives None.
TCellRule ruleOfHandler(const std::string& handler)
{
    if (endsWith(handler, "STATE_DESCCustomDrawCell")) return TCellRule::State;
    if (endsWith(handler, "TableScanCustomDrawCell")) return TCellRule::TableScan;
    if (endsWith(handler, "CacheHitRatioCustomDrawCell")) return TCellRule::CacheHit;
    return TCellRule::None;
}

// The views whose state cells read a hidden code column, and those with the row rule.
struct ViewKeys {
    const char* view;
    int stateCodeId;
    // -1 means the view has no row rule.
    int oatKeyId;
};
constexpr ViewKeys kViewKeys[] = {
    {"tvTransactions", 2, 0}, {"tvAttachments", 2, -1}, {"tvAttachments2", 2, -1},
    {"tvStatements", 3, 2},   {"tvStatements2", 3, 2},
};

// Translates a slot into the column's ID; -1 when the slot is empty, which CellColour takes as "no
// such column".
int idAtSlot(const TGridView& view, int slot)
{
    const TGridColumn* c = view.bySlot(slot);
    return c ? c->ID : -1;
}

Variant ToVariant(const QVariant& v)
{
    switch (v.typeId()) {
    // 64-bit values keep their own case so that large IDs are not cut to int.
    case QMetaType::Int: return Variant(v.toInt());
    case QMetaType::LongLong: return Variant::fromInt64(v.toLongLong());
    case QMetaType::Double: return Variant(v.toDouble());
    case QMetaType::Bool: return Variant(v.toBool());
    case QMetaType::QString: return Variant(v.toString().toStdString());
    default: return v.isValid() ? Variant(v.toString().toStdString()) : Variant::null();
    }
}

}  // namespace

bool TCellColourPlan::colours() const
{
    // The row rule can colour cells of columns that have no rule themselves, so it suffices alone.
    if (oatKeyId >= 0) return true;
    for (TCellRule r : ruleById)
        if (r != TCellRule::None) return true;
    return false;
}

TCellColourPlan CellColourPlanOf(const TGridView& view)
{
    TCellColourPlan plan;
    plan.ruleById.assign(view.columns.size(), TCellRule::None);
    // The ID is the index here, so a view's IDs must lie between 0 and its column count less one.
    for (const auto& c : view.columns) plan.ruleById[static_cast<size_t>(c.ID)] = ruleOfHandler(c.cellDraw);
    if (view.hasStartField) {
        // The statistics columns are found relative to their start: with a start of 10, slots 16,
        // 17 and 18 are looked up.
        const int start = view.statisticsStart;
        plan.tableScanId = idAtSlot(view, start + 6);
        plan.cacheHitId = idAtSlot(view, start + 7);
        plan.seqReadsId = idAtSlot(view, start + 8);
    }
    for (const auto& k : kViewKeys)
        if (view.name == k.view && !view.columns.empty()) {
            plan.stateCodeId = k.stateCodeId;
            plan.oatKeyId = k.oatKeyId;
        }
    return plan;
}

// Takes the colour of the column's own rule first, then lets the row rule replace it. valueOf
// delivers a cell of the same row by column ID; no value means the cell keeps its normal look.
std::optional<int> CellColour(const TCellColourPlan& plan, int columnId, const std::function<Variant(int)>& valueOf,
                              const TMonitoringOptions& opt, int64_t OAT)
{
    std::optional<int> colour;
    // A column outside the plan has no rule of its own but still gets the row rule below.
    const TCellRule rule = columnId >= 0 && columnId < static_cast<int>(plan.ruleById.size())
                               ? plan.ruleById[static_cast<size_t>(columnId)]
                               : TCellRule::None;
    switch (rule) {
    case TCellRule::State:
        if (plan.stateCodeId >= 0) colour = StateCellColour(valueOf(plan.stateCodeId), opt);
        break;
    case TCellRule::TableScan:
        if (plan.tableScanId >= 0 && plan.seqReadsId >= 0)
            colour = TableScanCellColour(valueOf(plan.tableScanId), valueOf(plan.seqReadsId), opt);
        break;
    case TCellRule::CacheHit:
        if (plan.cacheHitId >= 0 && plan.seqReadsId >= 0)
            colour = CacheHitCellColour(valueOf(plan.cacheHitId), valueOf(plan.seqReadsId), opt);
        break;
    case TCellRule::None: break;
    }
    // Runs last so that it wins over the cell's rule; when it yields nothing, the earlier colour
    // stays.
    if (plan.oatKeyId >= 0)
        if (const auto row = OldestActiveTransactionColour(valueOf(plan.oatKeyId), OAT, opt)) colour = row;
    return colour;
}

namespace {

// The weights add up to 1, so black gives 0 and white 1.
double RelativeLuminance(const QColor& c)
{
    const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

constexpr double kReadableContrast = 4.5;

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    // Larger over smaller makes the argument order irrelevant; 0.05 avoids a division by zero.
    // Results run from 1 to 21 (1.05 / 0.05).
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Keeps the given text colour if it is readable, otherwise takes the better of black and white.
// Black on pure blue reaches about 2.4, white about 8.6, so white is used. One of the two always
// passes, since their ratios multiply to 21 and the better is at least 4.58.
QColor ReadableTextColour(const QColor& background, const QColor& text)
{
    if (ContrastRatio(background, text) >= kReadableContrast) return text;
    const QColor black(Qt::black), white(Qt::white);
    return ContrastRatio(background, black) >= ContrastRatio(background, white) ? black : white;
}

// Red sits in the lowest byte: 0xFF8000 becomes red 0, green 128, blue 255.
QColor WindowsColour(int bbggrr) { return QColor(bbggrr & 0xFF, (bbggrr >> 8) & 0xFF, (bbggrr >> 16) & 0xFF); }

// Both pointers are kept, not their values, so what they point to must outlive the delegate.
TCellColourDelegate::TCellColourDelegate(TCellColourPlan plan, const TMonitoringOptions* options, const int64_t* OAT,
                                         QObject* parent)
    : TGridLineDelegate(parent), plan_(std::move(plan)), options_(options), OAT_(OAT)
{
}

std::optional<int> TCellColourDelegate::BackgroundOf(const QModelIndex& index) const
{
    if (!index.isValid() || !options_ || !plan_.colours()) return std::nullopt;
    const auto valueOf = [&index](int columnId) {
        // Column IDs double as model column numbers, and the rules see the raw value, not the
        // displayed text.
        return ToVariant(index.sibling(index.row(), columnId).data(RawValueRole));
    };
    return CellColour(plan_, index.column(), valueOf, *options_, OAT_ ? *OAT_ : 0);
}

// Call it after the new value is in place, passing the old one. Going from 100 to 105 repaints
// visible rows with key 100 or 105 and leaves 103 alone.
void TCellColourDelegate::OldestActiveTransactionMoved(int64_t previous) const
{
    auto* table = qobject_cast<QTableView*>(parent());
    if (!table || !table->model() || plan_.oatKeyId < 0 || !OAT_ || *OAT_ == previous) return;
    if (!table->isVisible()) return;  // a grid paints in full when it is shown
    // Rows out of sight take their colour when they are painted; only those in sight are read.
    QWidget* viewport = table->viewport();
    const int first = table->rowAt(0);
    if (first < 0) return;
    const int bottom = table->rowAt(viewport->height() - 1);
    // rowAt gives -1 below the last row, so a grid that does not fill its viewport ends at the
    // model's last row.
    const int last = bottom < 0 ? table->model()->rowCount() - 1 : bottom;
    for (int row = first; row <= last; ++row) {
        const QVariant id = table->model()->index(row, plan_.oatKeyId).data(RawValueRole);
        bool whole = false;
        const qlonglong transaction = id.toLongLong(&whole);
        if (!whole || (transaction != previous && transaction != *OAT_)) continue;
        // Full width, because the row rule colours every cell of the row.
        viewport->update(QRect(0, table->rowViewportPosition(row), viewport->width(), table->rowHeight(row)));
    }
}

void TCellColourDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Tells initStyleOption that it is called for painting.
    painting_ = true;
    TGridLineDelegate::paint(painter, option, index);
    painting_ = false;
}

void TCellColourDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    // The base fills the option from the model first; run later, it could overwrite the colours
    // set here.
    TGridLineDelegate::initStyleOption(option, index);
    if (!painting_) return;  // measuring a row needs no colour
    const auto colour = BackgroundOf(index);
    if (!colour) return;
    const QColor background = WindowsColour(*colour);
    option->backgroundBrush = background;
    option->palette.setBrush(QPalette::Highlight, background);  // a selected row keeps the rule's colour
    // Selected or not, the text on a rule colour is the same and readable.
    const QColor text = ReadableTextColour(background, option->palette.color(QPalette::Text));
    option->palette.setColor(QPalette::Text, text);
    option->palette.setColor(QPalette::HighlightedText, text);
}

namespace {

// A selection the grid's own text stays readable on (the highlighted text is the normal text).
void SetReadableSelection(QTableView& table)
{
    // Starts from the table's own palette so that the other roles stay as they are.
    QPalette palette = table.palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, QColor(0xCC, 0xE4, 0xF7));
        palette.setColor(group, QPalette::HighlightedText, palette.color(group, QPalette::Text));
    }
    table.setPalette(palette);
}

}  // namespace

// The table is the delegate's parent and deletes it, so the returned pointer is valid only as long
// as the table.
TCellColourDelegate* InstallCellColouring(QTableView& table, const TGridView& view, const TMonitoringOptions* options,
                                          const int64_t* OAT)
{
    auto* delegate = new TCellColourDelegate(CellColourPlanOf(view), options, OAT, &table);
    table.setItemDelegate(delegate);
    SetReadableSelection(table);
    std::vector<int> textColumns;
    for (const auto& c : view.columns)
        if (c.item == TRepositoryItem::erMemo) textColumns.push_back(c.ID);
    if (!textColumns.empty()) new TGridRowHeights(table, std::move(textColumns));
    return delegate;
}
