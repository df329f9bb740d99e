#pragma once
// The line limit of the monitoring grids' cells: a cell shows at most that many lines of its text
// (0: all of them) and the rows grow to their text up to the limit. The model's display text stays
// whole, so the cell hint still shows the full text. Every grid cell delegate derives from this
// one, so each view has exactly one delegate that knows its view's limit.
#include <QStyledItemDelegate>

class QTableView;

class TGridLineDelegate : public QStyledItemDelegate {
public:
    explicit TGridLineDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    int MaxLineCount() const { return maxLines_; }
    void SetMaxLineCount(int lines) { maxLines_ = lines < 0 ? 0 : lines; }

    // The first `lines` lines of a text (all of it for 0); line breaks are LF, CR LF, CR or U+2028.
    static QString FirstLines(const QString& text, int lines);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    int maxLines_ = 0;
};

// The line limit of a grid view (its delegate's; 0 when it has none of ours), and a new limit that
// re-measures the view's rows.
int CellTextMaxLineCount(const QTableView& view);
void SetCellTextMaxLineCount(QTableView& view, int lines);
