#pragma once
// Grid layouts: stored per grid view under "Software\dunmoor\varkest\gridview\" + the database
// caption + the view's subkey ("\databases\", "\attachmentsdetail\", ...; re-created at every store),
// value "Layout", as one line per column ID (visible, position,
// width, sort). Keyed by ID and not by header state, a layout saved while one server version was
// watched restores on another: IDs the view lacks are skipped, columns the layout lacks keep what
// they were built with.
#include <cstdint>
#include <string>

#include "monitoring/ui/MonitoringGridColumns.h"

class QAbstractItemModel;
class QTableView;
class SettingsStore;
class TGridColumnModel;
class TGridSortProxy;

std::string GridLayoutKey(const std::string& databaseCaption, const std::string& viewName);

std::string SerializeGridLayout(const TGridView& view);
// Applies a stored layout to the view's columns; false (and nothing changed) for a text that is
// not a layout of ours.
bool ApplyGridLayout(TGridView& view, const std::string& layout);

void StoreGridLayout(SettingsStore& store, const std::string& databaseCaption, const TGridView& view);
// False when no layout is stored for the view.
bool RestoreGridLayout(SettingsStore& store, const std::string& databaseCaption, TGridView& view);

// The column model into a table view whose model's columns are the IDs, and what the user changed
// in the header (visibility, order, widths, sort column) back into the column model.
void ApplyGridViewToTable(const TGridView& view, QTableView& table);
void ReadGridViewFromTable(const QTableView& table, TGridView& view);

// The model chain of one grid: its data source, the column proxy and the sort proxy, set on the
// table view with the column model applied. The proxies belong to the table view.
struct TGridBinding {
    TGridColumnModel* columns = nullptr;
    TGridSortProxy* sorter = nullptr;
};
TGridBinding BindGridView(QTableView& table, QAbstractItemModel& dataSource, const TGridView& view,
                          const int64_t* pageSize);
