#pragma once
// The statistics lists as plain text rows, one row a line: "<level>\t<column>=<value>\t...", in
// the list's own order, every column of the level's view. Read under StatisticLock.
#include <string>
#include <vector>

std::vector<std::string> TraceStatisticsRows();
