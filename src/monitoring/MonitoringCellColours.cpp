/*
 * Turns value cells of the monitoring grids into optional background colours. Each rule first
 * reads its cells through numberOf or wholeNumberOf, which turn Null, Empty and a VariantError
 * into nothing, and then compares the numbers with the profile's options. The functions keep no
 * state of their own, so they can be called cell by cell in any order.
 */
#include "monitoring/MonitoringCellColours.h"

#include "monitoring/MonitoringProfile.h"

namespace {

// A value cell as a number; nothing for Null, Empty or a text that is no number.
std::optional<double> numberOf(const Variant& v)
{
    if (v.isNullOrEmpty()) return std::nullopt;
    try {
        return v.toDouble();
    } catch (const VariantError&) {
        return std::nullopt;
    }
}

std::optional<int64_t> wholeNumberOf(const Variant& v)
{
    if (v.isNullOrEmpty()) return std::nullopt;
    try {
        return v.toInt64();
    } catch (const VariantError&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<int> StateCellColour(const Variant& state, const TMonitoringOptions& opt)
{
    const auto code = wholeNumberOf(state);
    if (!code) return std::nullopt;
    switch (*code) {
    case 0: return opt.clStateIDLE;
    case 1: return opt.clStateACTIVE;
    case 2: return opt.clStateSTALLED;
    case 99: return opt.clStateEXECUTING;
    case 100: return opt.clStateFINISHED;
    default: return std::nullopt;
    }
}

std::optional<int> TableScanCellColour(const Variant& tableScan, const Variant& seqReads,
                                       const TMonitoringOptions& opt)
{
    const auto share = numberOf(tableScan);
    const auto reads = numberOf(seqReads);
    if (!share || !reads || !opt.AlmExcessTableScans) return std::nullopt;
    // With limits of 50 percent and 1000 reads, a share of 60 with 1001 reads is coloured, while
    // 60 with exactly 1000 reads is not.
    if (*share > opt.AlmExcessTableScanPercent && *reads > opt.AlmExcessTableScanReads) return opt.clExcessTableScan;
    return std::nullopt;
}

std::optional<int> CacheHitCellColour(const Variant& cacheHitRatio, const Variant& seqReads,
                                      const TMonitoringOptions& opt)
{
    const auto ratio = numberOf(cacheHitRatio);
    const auto reads = numberOf(seqReads);
    if (!ratio || !reads || !opt.AlmExcessCacheHitRatio) return std::nullopt;
    // This rule shares the read limit and the colour with the table-scan rule, so changing either
    // option affects both columns.
    if (*ratio < opt.AlmExcessCacheHitRatioPercent && *reads > opt.AlmExcessTableScanReads)
        return opt.clExcessTableScan;
    return std::nullopt;
}

std::optional<int> OldestActiveTransactionColour(const Variant& transactionId, int64_t OAT,
                                                 const TMonitoringOptions& opt)
{
    const auto id = wholeNumberOf(transactionId);
    if (id && *id == OAT) return opt.clOAT;
    return std::nullopt;
}
