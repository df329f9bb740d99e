#pragma once
// A grid's model over one trace list's data source. The row count it shows is the one it was last
// told of: the parser threads keep appending, and only the window's refresh (under the list's
// lock, on the main thread) publishes new rows. Every cell is read through the data source, which
// holds the list's lock for the read, so no read overlaps a writer.
#include "platform/Localizer.h"
#include "trace/TraceRecords.h"
#include "trace/TraceText.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>


QVariant TraceCellValue(const Variant& value, TraceColumnType type);
QString TraceCellText(const Variant& value, TraceColumnType type);
// The text a grid cell shows: a text longer than a view shows is cut and marked like a line of
// the raw view; sorting and the exports take the whole value.
QString TraceCellShownText(const Variant& value, TraceColumnType type);
// The caption of a column's footer sum by the column's component name; nullopt for a column
// without a sum, an empty text for a sum shown without caption (the average).
std::optional<QString> TraceFooterCaption(const std::string& columnName);

// A text's UTF-8 bytes where they are stored, in at most two parts read as one.
struct TUtf8Text {
    std::string_view Head, Tail;
};
// The order of QString::fromUtf8 of each under QString::compare (case-sensitive, UTF-16 code
// units), worked out from the bytes themselves: nothing is converted or copied, equal runs are
// passed at memory speed, and only the characters around a difference are decoded. <0, 0 or >0.
int CompareUtf8AsUtf16(TUtf8Text a, TUtf8Text b);

// A text column's sort value read in place: the bytes it is converted from, another cell (a
// number) by its value, or nothing for an empty cell.
struct TTraceSortText {
    TUtf8Text Text;
    const Variant* Other = nullptr;
    bool None = false;
};
inline TTraceSortText TraceSortTextOf(const Variant& value)
{
    if (value.isText()) return {{value.textView(), {}}};
    if (value.isNullOrEmpty()) return {{}, nullptr, true};
    return {{}, &value};
}
// A cell of a list that hands out views of its packed texts.
template <class Cell>
    requires requires(const Cell& c) { c.TextTail; }
TTraceSortText TraceSortTextOf(const Cell& cell)
{
    return cell.IsText ? TTraceSortText{{cell.Text, cell.TextTail}} : TraceSortTextOf(cell.Value);
}
// What the grid's sort proxy makes of the two sort values (an empty cell after every other);
// nullopt for a value that has no text.
std::optional<bool> TraceTextLess(const TTraceSortText& left, const TTraceSortText& right);

class TTraceGridModelBase : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    // Publishes the list's current rows (the grid "is told of changes").
    virtual void DataChanged() = 0;
    // The footer sums over the published rows, "caption: sum" joined by blanks.
    virtual QString FooterText() const = 0;
    // Whether the text-column cell `left` sorts before `right`, read in place; nullopt outside a
    // text column, where the sort value serves.
    virtual std::optional<bool> TextLess(const QModelIndex& left, const QModelIndex& right) const = 0;
};

// The trace grids' sort: a huge text converted whole for a comparison held the window, so the
// model compares texts in place, in the very order the converted values would give (which also
// spares every short text its conversion).
class TTraceSortProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit TTraceSortProxy(QObject* parent = nullptr);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

template <class DataSource>
class TTraceGridModel : public TTraceGridModelBase {
public:
    TTraceGridModel(DataSource* source, QObject* parent = nullptr) : TTraceGridModelBase(parent), FSource(source) {}

    void SetSource(DataSource* source)
    {
        beginResetModel();
        FSource = source;
        FRows = 0;
        FCutTexts.clear();
        endResetModel();
    }
    void DataChanged() override
    {
        beginResetModel();
        FRows = FSource ? FSource->GetRecordCount() : 0;
        FCutTexts.clear();
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : FRows; }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() || !FSource ? 0 : int(FSource->Columns().size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!FSource || !index.isValid() || index.row() >= FRows)
            return {};
        const auto& column = FSource->Columns()[size_t(index.column())];
        if (role == Qt::DisplayRole)
            return ShownText(index, column.ID, column.Type);
        if (role == Qt::UserRole)  // sorting
            return SortValue(index, column.ID, column.Type);
        if (role == Qt::TextAlignmentRole && column.Type != TraceColumnType::Text)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || !FSource)
            return TTraceGridModelBase::headerData(section, orientation, role);
        return QString::fromStdString(Loc(FSource->Columns()[size_t(section)].Caption));
    }
    bool IsHidden(int section) const { return FSource && FSource->Columns()[size_t(section)].Hidden; }
    QString FooterText() const override
    {
        QStringList parts;
        if (!FSource)
            return {};
        for (const auto& column : FSource->Columns()) {
            const std::optional<QString> caption = TraceFooterCaption(column.Name);
            if (!caption || column.Hidden)
                continue;
            double sum = 0;
            for (int row = 0; row < FRows; ++row) {
                const Variant v = FSource->GetValue(row, column.ID);
                if (v.isNumeric())
                    sum += v.toDouble();
            }
            const QString value = column.Type == TraceColumnType::Float ? QString::number(sum, 'f', 2)
                                                                        : QString::number(qlonglong(sum));
            parts << (caption->isEmpty() ? value : *caption + ": " + value);
        }
        return parts.join(QStringLiteral("    "));
    }
    std::optional<bool> TextLess(const QModelIndex& left, const QModelIndex& right) const override
    {
        if (!FSource || left.row() >= FRows || right.row() >= FRows) return std::nullopt;
        const auto& column = FSource->Columns()[size_t(left.column())];
        if (column.Type != TraceColumnType::Text) return std::nullopt;
        return FSource->UseCells(left.row(), right.row(), column.ID, [](const auto& a, const auto& b) {
            return TraceTextLess(TraceSortTextOf(a), TraceSortTextOf(b));
        });
    }

private:
    // A cut text is kept once shown: reading a huge value again for every paint and size hint
    // would hold the window far longer than the cut saves.
    QString ShownText(const QModelIndex& index, int columnId, TraceColumnType type) const
    {
        const uint64_t key = uint64_t(index.row()) << 32 | uint32_t(index.column());
        if (const auto cut = FCutTexts.find(key); cut != FCutTexts.end())
            return cut->second;
        QString text = TraceCellShownText(FSource->GetShownValue(index.row(), columnId), type);
        if (type == TraceColumnType::Text && text.endsWith(QChar(0x2026)) && text.size() > 1000)
            FCutTexts.emplace(key, text);
        return text;
    }

    // A cell's sort value; the grid's own sort compares texts in place instead (TextLess).
    QVariant SortValue(const QModelIndex& index, int columnId, TraceColumnType type) const
    {
        return TraceCellValue(FSource->GetValue(index.row(), columnId), type);
    }

    DataSource* FSource;
    int FRows = 0;
    mutable std::unordered_map<uint64_t, QString> FCutTexts;
};
