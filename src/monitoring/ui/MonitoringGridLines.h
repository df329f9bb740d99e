#pragma once
// The line limit of the monitoring grids' cells: a cell shows at most that many lines of its text
// (0: all of them) and the rows grow to their text up to the limit. The model's display text stays
// whole, so the cell hint still shows the full text. Every grid cell delegate derives from this
// one, so each view has exactly one delegate that knows its view's limit.
#include <QStyledItemDelegate>

#include <string>
#include <vector>

class QTableView;
class SettingsStore;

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

// Row heights of a view from the number of lines in its visible text columns, capped by the line
// limit: one line keeps the view's default row height, each further line adds a line of the font.
// Only rows that were inserted or changed are measured, and only the text columns are read, so a
// refresh of a long list does not re-measure every cell (Qt's resize-to-contents would).
class TGridRowHeights : public QObject {
public:
    TGridRowHeights(QTableView& table, std::vector<int> textColumns);

    void MeasureAll();
    void Measure(int first, int last);
    static int LineCount(const QString& text);

private:
    QTableView& table_;
    std::vector<int> textColumns_;
    int heightOf(int row) const;
    void follow(QAbstractItemModel* model);
};

// The line limit of a grid view (its delegate's; 0 when it has none of ours), and a new limit that
// re-measures the view's rows.
int CellTextMaxLineCount(const QTableView& view);
void SetCellTextMaxLineCount(QTableView& view, int lines);
// The line limits of the master views, kept like a properties store: under
// "Software\dunmoor\varkest\gridview\" + the database caption, one value per view named
// "<view>.OptionsView.CellTextMaxLineCount". A view without a stored value keeps its limit.
void StoreCellLineLimits(SettingsStore& store, const std::string& databaseCaption,
                         const std::vector<const QTableView*>& views);
void RestoreCellLineLimits(const SettingsStore& store, const std::string& databaseCaption,
                           const std::vector<QTableView*>& views);

// Measures a view's rows again (after text columns were shown or hidden).
void RemeasureGridRows(QTableView& view);
