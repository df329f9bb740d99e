#pragma once
// The statistics lists as plain text rows, one row a line: "<level>\t<column>=<value>\t...", in
// the list's own order, every column of the level's view. Read under StatisticLock.
#include <string>
#include <string_view>
#include <vector>

#include "trace/Parsing.h"

std::vector<std::string> TraceStatisticsRows();

// Parsing and folding on the calling thread, line by line, numbered as the main parsing thread
// numbers one session: the reference that the pipeline's statistics must equal. Folds into the
// shared statistics lists.
class TOneThreadTraceFold {
public:
    void Line(std::string_view line);
    // Hands on the block still being built, as the end of a run does.
    void End();

private:
    void HandOn();
    void FoldSessionEvent(const char* name);

    TTraceBlock block_;
    int id_ = 0;
};
