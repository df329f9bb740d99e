#pragma once
// The background rules of the monitoring grids: a state cell by the row's state code, a table-scan
// or cache-hit cell that crosses the profile's alarm limits, and every cell of a row of the oldest
// active transaction. Each rule answers a Windows colour value (0x00BBGGRR) or nothing, in which
// case the grid keeps its own colours. Values come as the row's value cells; a value that cannot be
// read as a number colours nothing.
#include <cstdint>
#include <optional>

#include "platform/Variant.h"

struct TMonitoringOptions;

// State code 0, 1, 2, 99, 100 -> clStateIDLE, clStateACTIVE, clStateSTALLED, clStateEXECUTING,
// clStateFINISHED; any other code, Null or Empty -> nothing.
std::optional<int> StateCellColour(const Variant& state, const TMonitoringOptions& opt);

// clExcessTableScan when AlmExcessTableScans is on, the share is above AlmExcessTableScanPercent and
// the sequential reads are above AlmExcessTableScanReads (both strictly).
std::optional<int> TableScanCellColour(const Variant& tableScan, const Variant& seqReads,
                                       const TMonitoringOptions& opt);

// clExcessTableScan when AlmExcessCacheHitRatio is on, the ratio is below
// AlmExcessCacheHitRatioPercent and the sequential reads are above AlmExcessTableScanReads.
std::optional<int> CacheHitCellColour(const Variant& cacheHitRatio, const Variant& seqReads,
                                      const TMonitoringOptions& opt);

// clOAT when the row's transaction ID equals OAT as a 64-bit integer.
std::optional<int> OldestActiveTransactionColour(const Variant& transactionId, int64_t OAT,
                                                 const TMonitoringOptions& opt);
