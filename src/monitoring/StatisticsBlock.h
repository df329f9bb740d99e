#pragma once
// The counters that most monitoring records carry, always in this order (see RecordLayout's
// statisticsBlock). Page counts are pages, not bytes; the views multiply by the page size.
#include "platform/Variant.h"

struct RRecordCounters {
    Variant Record_Seq_Reads;
    Variant Record_Idx_Reads;
    Variant Record_Inserts;
    Variant Record_Updates;
    Variant Record_Deletes;
    Variant Record_Backouts;
    Variant Record_Purges;
    Variant Record_Expunges;
    Variant Record_Locks;
    Variant Record_Waits;
    Variant Record_Conflicts;
    Variant Backversion_Reads;
    Variant Fragment_Reads;
    Variant Record_Rpt_Reads;
    Variant Record_IMGC;
};

struct RStatisticsBlock : RRecordCounters {
    Variant Reads;
    Variant Writes;
    Variant Fetches;
    Variant Marks;
    Variant Used;
    Variant Allocated;
    Variant TableScan;      // per cent of sequential record reads
    Variant CacheHitRatio;  // per cent of fetches served from the cache
};
