// The background rules of the grids, case by case: the limits are strict, each rule has its own
// switch, Null and Empty values colour nothing, and values that are no numbers are left alone.
#include <gtest/gtest.h>

#include "monitoring/MonitoringCellColours.h"
#include "monitoring/MonitoringProfile.h"

namespace {

// Distinct colours, so every case tells which one it got.
TMonitoringOptions options()
{
    TMonitoringOptions o;
    o.clStateIDLE = 0x10;
    o.clStateACTIVE = 0x11;
    o.clStateSTALLED = 0x12;
    o.clStateEXECUTING = 0x13;
    o.clStateFINISHED = 0x14;
    o.clExcessTableScan = 0x20;
    o.clOAT = 0x30;
    return o;  // limits as in a new profile: 40 %, 60 %, 5000 reads
}

// Stands for "no colour"; the colours set in options() are all positive, so the two cannot be
// confused.
constexpr int kNone = -1;
// Turns the optional into a plain number, so a failed comparison prints both colour values.
int shown(std::optional<int> c) { return c ? *c : kNone; }

}  // namespace

TEST(CellColours, StateCodes)
{
    const TMonitoringOptions o = options();
    // The neighbours -1, 3 and 101 show that codes are matched exactly and not as ranges. State 2
    // comes as a 64-bit value to show that the integer width does not matter, and the text
    // "ACTIVE" is not translated into code 1.
    const struct {
        Variant state;
        int expected;
    } cases[] = {
        {Variant(0), 0x10},   {Variant(1), 0x11},  {Variant::fromInt64(2), 0x12}, {Variant(99), 0x13},
        {Variant(100), 0x14}, {Variant(3), kNone}, {Variant(-1), kNone},          {Variant(101), kNone},
        {Variant::null(), kNone}, {Variant(), kNone}, {Variant("ACTIVE"), kNone},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(StateCellColour(c.state, o)), c.expected) << c.state.displayText();
}

TEST(CellColours, TableScanLimitsAreStrict)
{
    TMonitoringOptions o = options();
    // Both limits have to be exceeded at once: 40.5 % with 5001 reads is coloured, 39.9 % with
    // 900000 reads is not. The 4000000000 reads would turn negative in a signed 32-bit integer and
    // miss the limit.
    const struct {
        Variant share, reads;
        int expected;
    } cases[] = {
        {Variant(40.5), Variant::fromInt64(5001), 0x20},
        {Variant(40.0), Variant::fromInt64(5001), kNone},  // share equal to the limit
        {Variant(90.0), Variant::fromInt64(5000), kNone},  // reads equal to the limit
        {Variant(39.9), Variant::fromInt64(900000), kNone},
        {Variant(100.0), Variant::fromInt64(4000000000LL), 0x20},
        {Variant::null(), Variant::fromInt64(9000), kNone},
        {Variant(90.0), Variant(), kNone},
        {Variant("x"), Variant::fromInt64(9000), kNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(TableScanCellColour(c.share, c.reads, o)), c.expected)
            << c.share.displayText() << " / " << c.reads.displayText();
    o.AlmExcessTableScans = false;
    // Both values are far beyond their limits, so only the switch can keep the cell plain.
    EXPECT_EQ(shown(TableScanCellColour(Variant(100.0), Variant::fromInt64(1000000), o)), kNone);
}

TEST(CellColours, CacheHitLimitsAreStrictAndHaveTheirOwnSwitch)
{
    TMonitoringOptions o = options();
    // Here the low share is the bad one: the ratio must be below 60 while the reads are above
    // 5000. A ratio of 0.0 is a real number and is coloured, but an Empty one is not.
    const struct {
        Variant ratio, reads;
        int expected;
    } cases[] = {
        {Variant(59.9), Variant::fromInt64(5001), 0x20},  // same colour as a table scan
        {Variant(60.0), Variant::fromInt64(5001), kNone},
        {Variant(10.0), Variant::fromInt64(5000), kNone},
        {Variant(10.0), Variant::fromInt64(12), kNone},
        {Variant(0.0), Variant(6000), 0x20},
        {Variant(), Variant(6000), kNone},
        {Variant(10.0), Variant::null(), kNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(CacheHitCellColour(c.ratio, c.reads, o)), c.expected)
            << c.ratio.displayText() << " / " << c.reads.displayText();
    o.AlmExcessCacheHitRatio = false;
    EXPECT_EQ(shown(CacheHitCellColour(Variant(1.0), Variant(90000), o)), kNone);
    EXPECT_EQ(shown(TableScanCellColour(Variant(90.0), Variant(90000), o)), 0x20) << "table scans go on";
}

TEST(CellColours, OldestActiveTransactionByWholeNumber)
{
    const TMonitoringOptions o = options();
    // Cut to 32 bits this would become 705032704, and single precision could not tell it from big
    // + 1.
    const int64_t big = 5000000000LL;  // beyond 32 bits
    EXPECT_EQ(shown(OldestActiveTransactionColour(Variant::fromInt64(big), big, o)), 0x30);
    EXPECT_EQ(shown(OldestActiveTransactionColour(Variant::fromInt64(big + 1), big, o)), kNone);
    EXPECT_EQ(shown(OldestActiveTransactionColour(Variant(17), 17, o)), 0x30);
    EXPECT_EQ(shown(OldestActiveTransactionColour(Variant::null(), 0, o)), kNone) << "Null is no transaction 0";
    EXPECT_EQ(shown(OldestActiveTransactionColour(Variant(), 0, o)), kNone);
}
