#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "monitoring/ui/MonitoringChartRules.h"

TEST(ChartRules, InterpolationBetweenAndBeyondThePoints)
{
    const std::vector<double> xs{1, 2, 4}, ys{10, 20, 0};
    struct Case {
        double x, y;
    } cases[] = {
        {1.5, 15},  // between the first two
        {3, 10},    // between the last two
        {0, 0},     // left: the line through the first two points gives 0
        {0.5, 5},
        {5, 0},     // right: the line through the last two falls below 0
        {2, 20},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(InterpolateSeriesValue(xs, ys, 0, 2, c.x), c.y) << c.x;

    EXPECT_DOUBLE_EQ(InterpolateSeriesValue({}, {}, 0, -1, 1), 0);
    EXPECT_DOUBLE_EQ(InterpolateSeriesValue({3}, {7}, 0, 0, 3), 0);
    EXPECT_DOUBLE_EQ(InterpolateSeriesValue({3, 3}, {7, 9}, 0, 1, 3), 0);
}

TEST(ChartRules, TheValueAxisGrowsBelowTwoPercentHeadroomAndNeverShrinks)
{
    EXPECT_FALSE(GrownAxisMaximum(100, 98).has_value());  // 98 × 1.02 = 99.96 stays below
    ASSERT_TRUE(GrownAxisMaximum(100, 99).has_value());
    EXPECT_NEAR(*GrownAxisMaximum(100, 99), 108.9, 1e-9);
    EXPECT_FALSE(GrownAxisMaximum(100, 0).has_value());
    EXPECT_FALSE(GrownAxisMaximum(100, -5).has_value());
    EXPECT_FALSE(GrownAxisMaximum(0, 0).has_value());  // all-zero values leave the range as it is
}

TEST(ChartRules, WholeQuantitiesGetWholeDistinctTickSteps)
{
    struct Case {
        double min, max;
        int maxTicks;
        double step;
    };
    // The transaction chart's fitted range of a quiet server, the pending chart's grown maximum,
    // the initial ranges, an empty one, and a short plot with room for three or two labels.
    for (Case c : {Case{106.98, 108.02, 5, 1}, Case{0, 4392.5, 5, 1000}, Case{0, 100, 5, 25}, Case{0, 10, 5, 5},
                   Case{0, 108.9, 5, 25}, Case{0, 3, 5, 1}, Case{5, 5, 5, 1}, Case{1e6 - 50, 1e6 + 50, 5, 25},
                   Case{0, 44, 3, 20}, Case{0, 44, 2, 25}}) {
        const double step = IntegerTickInterval(c.min, c.max, c.maxTicks);
        EXPECT_DOUBLE_EQ(step, c.step) << c.min << ".." << c.max;
        EXPECT_LE(std::floor((c.max - c.min) / step) + 1, c.maxTicks) << c.min << ".." << c.max;
    }
}

TEST(ChartRules, IOValuesInMegabytesAndGigabytesAndZeroBelowOnePage)
{
    EXPECT_DOUBLE_EQ(IOChartMegabytes(128, 8192), 1.0);
    EXPECT_DOUBLE_EQ(IOChartGigabytes(131072, 8192), 1.0);
    EXPECT_DOUBLE_EQ(IOChartMegabytes(0, 8192), 0.0);
    EXPECT_DOUBLE_EQ(IOChartGigabytes(-3, 8192), 0.0);
}

TEST(ChartRules, APauseEndsByItselfAfterFiveMinutes)
{
    TChartPause pause;
    EXPECT_EQ(pause.caption(), "Pause");
    pause.toggle(4294967000u);  // just before the tick counter wraps
    EXPECT_TRUE(pause.paused());
    EXPECT_EQ(pause.caption(), "Weiter");
    EXPECT_FALSE(pause.tick(4294967000u + 299999u));
    EXPECT_TRUE(pause.tick(4294967000u + 300000u));
    EXPECT_FALSE(pause.paused());
    EXPECT_EQ(pause.caption(), "Pause");

    pause.toggle(0);
    pause.toggle(10);  // resumed by the button: the timer is off
    EXPECT_FALSE(pause.timerArmed());
    pause.toggle(20, true);  // a closing window arms no timer
    EXPECT_TRUE(pause.paused());
    EXPECT_FALSE(pause.tick(1000000));
}

namespace {

// The points a plot draws, worked out column by column without anything kept between calls.
std::vector<int> ThinnedByHand(const std::vector<double>& xs, const std::vector<double>& ys, int First, int Last,
                               double lo, double hi, int columns)
{
    std::vector<int> out;
    const int n = int(xs.size());
    const int from = std::max(0, First - 1), to = std::min(n - 1, Last + 1);
    if (to - from + 1 <= 2 * columns) {
        for (int i = from; i <= to; ++i) out.push_back(i);
        return out;
    }
    const double width = (hi - lo) / columns;
    if (First > 0) out.push_back(First - 1);
    for (int i = First; i <= Last;) {
        const double column = std::floor(xs[size_t(i)] / width);
        int low = i, high = i, j = i;
        for (; j <= Last && std::floor(xs[size_t(j)] / width) == column; ++j) {
            if (ys[size_t(j)] < ys[size_t(low)]) low = j;
            if (ys[size_t(j)] > ys[size_t(high)]) high = j;
        }
        out.push_back(std::min(low, high));
        if (low != high) out.push_back(std::max(low, high));
        i = j;
    }
    if (Last + 1 < n) out.push_back(Last + 1);
    return out;
}

// Index range of the points inside [lo, hi].
void Inside(const std::vector<double>& xs, double lo, double hi, int& First, int& Last)
{
    First = int(std::lower_bound(xs.begin(), xs.end(), lo) - xs.begin());
    Last = int(std::upper_bound(xs.begin(), xs.end(), hi) - xs.begin()) - 1;
}

}  // namespace

TEST(ChartRules, ThinningKeptFromCycleToCycleIsThatOfAFreshPlot)
{
    // A day-long window over points a second apart, sliding on by a point per cycle, then a drop
    // of old points, a narrower plot, a scroll back into the past, an empty and a short window.
    std::vector<double> xs, ys;
    uint32_t random = 7;
    auto add = [&](int count) {
        for (int k = 0; k < count; ++k) {
            random = random * 1103515245u + 12345u;
            xs.push_back(xs.empty() ? 1.7e12 : xs.back() + ((random >> 16) % 7 == 0 ? 0 : 1000));  // equal Xs too
            ys.push_back(double((random >> 8) % 1000));
        }
    };
    add(90000);
    TColumnThinning kept;
    std::vector<int> out;
    const double day = 86400e3;
    struct Step {
        const char* what;
        int points;      // added before the plot
        size_t dropped;  // taken from the front before the plot
        double window, backBy;
        int columns;
    } steps[] = {
        {"first plot", 0, 0, day, 0, 600},      {"slid on", 1, 0, day, 0, 600},
        {"slid on again", 1, 0, day, 0, 600},   {"a column later", 150, 0, day, 0, 600},
        {"old points dropped", 1, 5000, day, 0, 600}, {"narrower plot", 1, 0, day, 0, 451},
        {"scrolled back", 0, 0, day, 40000e3, 451}, {"scrolled forth", 0, 0, day, 1000e3, 451},
        {"slid on after the scroll", 3, 0, day, 0, 451}, {"empty window", 0, 0, 1, -5e6, 451},
        {"short window", 0, 0, 60e3, 0, 451},   {"day again", 2, 0, day, 0, 451},
    };
    for (const Step& s : steps) {
        add(s.points);
        if (s.dropped) {
            xs.erase(xs.begin(), xs.begin() + long(s.dropped));
            ys.erase(ys.begin(), ys.begin() + long(s.dropped));
            kept.DropFront(s.dropped);
        }
        const double hi = xs.back() - s.backBy, lo = hi - s.window;
        int First = 0, Last = -1;
        Inside(xs, lo, hi, First, Last);
        kept.Thin(xs, ys, First, Last, lo, hi, s.columns, out);
        EXPECT_EQ(out, ThinnedByHand(xs, ys, First, Last, lo, hi, s.columns)) << s.what;
        std::vector<int> fresh;
        TColumnThinning().Thin(xs, ys, First, Last, lo, hi, s.columns, fresh);
        EXPECT_EQ(out, fresh) << s.what;
        EXPECT_LE(out.size(), size_t(2 * s.columns + 4)) << s.what;
    }
}

TEST(ChartRules, RangeExtremesKeptOverDropsAreThoseOfTheRange)
{
    std::vector<double> ys;
    TRangeExtremes kept;
    uint32_t random = 3;
    auto add = [&](int count) {
        for (int k = 0; k < count; ++k) {
            random = random * 1103515245u + 12345u;
            ys.push_back(double(int((random >> 8) % 2000) - 1000));
        }
    };
    add(3000);
    struct Range {
        int added, dropped, from, to;
    } ranges[] = {{0, 0, 0, 2999}, {0, 0, 1, 2999},  {0, 0, 256, 511}, {0, 0, 255, 512}, {0, 0, 700, 700},
                  {10, 0, 5, 3009}, {0, 300, 0, 2709}, {0, 1, 100, 2000}, {500, 0, 0, 3208}, {0, 0, 40, 30}};
    for (const Range& r : ranges) {
        add(r.added);
        ys.erase(ys.begin(), ys.begin() + r.dropped);
        kept.DropFront(size_t(r.dropped));
        double low = 0, high = 0;
        const bool any = kept.Of(ys, r.from, r.to, low, high);
        ASSERT_EQ(any, r.from <= r.to) << r.from << ".." << r.to;
        if (!any) continue;
        EXPECT_EQ(low, *std::min_element(ys.begin() + r.from, ys.begin() + r.to + 1)) << r.from << ".." << r.to;
        EXPECT_EQ(high, *std::max_element(ys.begin() + r.from, ys.begin() + r.to + 1)) << r.from << ".." << r.to;
    }
}
