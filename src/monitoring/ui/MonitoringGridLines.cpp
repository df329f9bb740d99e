#include "monitoring/ui/MonitoringGridLines.h"

#include <QHeaderView>
#include <QTableView>

QString TGridLineDelegate::FirstLines(const QString& text, int lines)
{
    if (lines <= 0) return text;
    int seen = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The delegate's display text carries its line breaks as line separators.
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r') && c != QChar::LineSeparator) continue;
        if (++seen == lines) return text.left(i);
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
    view.resizeRowsToContents();
    view.viewport()->update();
}
