#pragma once
// The statistics of many events folded on several threads at once, each thread taking the rows
// of its share of the keys, with the lists ending up as one thread folding the same events in
// the same order leaves them.
#include <memory>
#include <string>
#include <vector>

#include "trace/ParsedClasses.h"

class TStatisticShards {
public:
    // `shards` threads fold (the caller's own among them).
    explicit TStatisticShards(int shards);
    ~TStatisticShards();
    TStatisticShards(const TStatisticShards&) = delete;
    TStatisticShards& operator=(const TStatisticShards&) = delete;

    // Folds the events, in this order, into the five statistics lists, as FoldTraceStatisticsLocked
    // of one after the other would; takes StatisticLock while it changes the lists, which must not
    // be held by the caller on another thread's behalf. Returns the failures of single events,
    // which were passed over.
    std::vector<std::string> Fold(const RParsedStatistics* events, size_t count);
    // The same for stored records, whose texts the caller keeps pinned.
    std::vector<std::string> Fold(const TParsedRecord* records, size_t count);
    int Count() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Empties the five statistics lists under StatisticLock.
void ClearTraceStatisticLists();
