#pragma once
// The export menu of the monitoring window's grids (pmExport): the formatted and unformatted grid
// export and the three clipboard copies through the common data module, the raw export of the
// list of the active master level, the Export and Print buttons of the Detail tab, and the window's
// automatic-export steps. Also the adapter that shows a table view to the data module
// (TTableExportGrid) and the export columns built from a grid view.
#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "monitoring/MonitoringExport.h"
#include "shell/GridExport.h"
#include "shell/ZVK_Common.h"

class QMenu;
class QTableView;
class QToolButton;
class QPushButton;
class QWidget;
class TfrmMonitoring;
struct TGridView;

// A table view as the data module's grid: the columns are the model's columns (the column IDs),
// described by the view's column model when its model chain holds one, else by the header; the
// records are the rows of the data source at the bottom of the chain, the shown rows those of the
// table (sorted, filtered).
class TTableExportGrid : public TExportGrid {
public:
    TTableExportGrid(QTableView* table, QString levelCaption);

    QString ActiveLevelCaption() const override { return levelCaption_; }
    int ColumnCount() const override;
    TExportGridColumn Column(int column) const override;
    std::vector<int> ShownColumns() const override;
    int RecordCount() const override;
    QVariant Value(int record, int column) const override;
    QString DisplayText(int record, int column) const override;
    std::vector<int> ShownRecords() const override;
    int FocusedRecord() const override;
    int FocusedColumn() const override;
    void BeginUpdate() override;
    void EndUpdate() override;

private:
    QTableView* table_;
    QString levelCaption_;
};

// The export columns of a view (AddRawExportColumns and AddAutoExportColumns are one operation):
// every visible column of a type the writer knows, in the order of the view's column list, Tag = its
// position there (the column ID). With a table, the header decides what is hidden and how wide a
// column is.
std::vector<TRawExportColumn> AddRawExportColumns(const TGridView& view, const QTableView* table = nullptr);
inline std::vector<TRawExportColumn> AddAutoExportColumns(const TGridView& view, const QTableView* table = nullptr)
{
    return AddRawExportColumns(view, table);
}
// The same from a table alone: through its column model, else from the header and the values.
std::vector<TRawExportColumn> ExportColumnsOfTable(const QTableView& table);

enum class TExportMenuEntry {
    miExportWithFormattings,
    miExportsWithoutFormattings,
    miExportRAW,
    KopiereReihenachClipboard1,
    KopiereSpaltenachClipboard1,
    KopiereZellenachClipboard1,
};

// pmExport with its six items in order (object names as the entries, captions translated).
QMenu* CreateExportMenu(QWidget* parent, const std::function<void(TExportMenuEntry)>& clicked);

// The grid a menu entry acts on, by the component the menu was opened from: the eleven master
// views and "btnExportToExcel" act on "grDetail", the four detail views on their own grids; empty
// for anything else.
std::string GridOfPopupSource(const std::string& source);
// The menu opens on data cells only, not on headers or the empty area below the rows.
bool PopupAllowedAt(const QTableView& table, const QPoint& viewportPos);

// The desktop side of the exports: QFileDialog, the desktop's opener, the hourglass cursor.
TdmZVK_Common::GridExportHooks DesktopGridExportHooks(QWidget* dialogParent);

// The export and print side of one monitoring window; a child of the window.
class TMonitoringExport : public QObject {
public:
    explicit TMonitoringExport(TfrmMonitoring& window);

    // Builds pmExport, opens it on the data cells of the fifteen grid views and adds the Export
    // and Print buttons to the Detail tab. Once per window.
    void Install();

    // The five handlers of the menu through the data module, and the raw export. Source is the
    // name of the component the menu was opened from ("tvStatements2", "btnExportToExcel", ...).
    void RunMenuEntry(TExportMenuEntry entry, const std::string& source);
    void miExportRAWClick(const std::string& source);
    void btnPrintClick();

    // The desktop the raw export uses (the data module's hooks for the grid exports).
    TdmZVK_Common::GridExportHooks Hooks;
    QMenu* pmExport = nullptr;
    QToolButton* btnExportToExcel = nullptr;
    QPushButton* btnPrint = nullptr;

    // The table of a grid ("grDetail": the active master level's view) and its level caption.
    QTableView* TableOfGrid(const std::string& grid) const;
    QString ActiveLevelCaption() const;

private:
    TfrmMonitoring& w_;
    std::string popupSource_;
    void OpenMenuAt(QTableView* table, const QPoint& pos);
};

// The window's export part, created on first use.
TMonitoringExport& MonitoringExportOf(TfrmMonitoring& window);
