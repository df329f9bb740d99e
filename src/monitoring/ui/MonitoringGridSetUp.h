#pragma once
// The monitoring window's grids: their column models built for the server version and bound to the
// table views, and the layouts stored and restored per column ID. (The alarm grid's cancel buttons
// belong to the detail page.) The memo columns need no editor of their own: the views allow no
// editing, so a memo cell is its text with its line breaks, as the views' line-limit delegate
// draws it.
class QAbstractItemModel;
class QTableView;

// The row of the table's focused record in its data source (the bottom of its model chain), -1 when
// no record is focused.
int FocusedSourceRow(const QTableView& table);
// The data source under a table's proxies.
QAbstractItemModel* GridDataSourceOf(const QTableView& table);
