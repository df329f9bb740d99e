#include <gtest/gtest.h>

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
