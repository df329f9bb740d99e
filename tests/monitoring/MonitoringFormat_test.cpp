/*
 * Checks the texts of numbers and date-times made with a default-constructed DisplayFormat, which
 * gives German separators and day-first dates.
 */
#include <gtest/gtest.h>

#include "monitoring/MonitoringFormat.h"

namespace {

TEST(MonitoringFormat, NumbersGetThousandsSeparatorsAndTheirDecimals)
{
    DisplayFormat german;  // "," for decimals, "." for thousands
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // Ties go to the even neighbour: 1234.5 gives 1.234, 1235.5 gives 1.236. What rounds to zero
    // loses its minus sign.
    for (const Case& c : {Case{0, 0, "0"}, Case{-0.0, 0, "0"}, Case{999, 0, "999"}, Case{1000, 0, "1.000"},
                          Case{-1234567, 0, "-1.234.567"}, Case{9007199254740993.0, 0, "9.007.199.254.740.992"},
                          Case{1234.5, 0, "1.234"}, Case{1235.5, 0, "1.236"}, Case{-0.4, 0, "0"},
                          Case{1234.567, 2, "1.234,57"}, Case{-0.001, 2, "0,00"}, Case{12, 1, "12,0"}})
        EXPECT_EQ(FormatNumberN(c.value, c.decimals, german), c.text) << c.value << " with " << c.decimals;
}

TEST(MonitoringFormat, DateTimesAreWallClockReadings)
{
    DisplayFormat german;
    const double march31 = 45382.0;  // 2024-03-31, the night clocks go forward in much of Europe
    EXPECT_EQ(FormatDateTimeText(march31, german), "31.03.2024");
    // Clocks skip 02:30 that night, so a conversion through local time would shift the hour.
    EXPECT_EQ(FormatDateTimeText(march31 + 2.5 / 24.0, german), "31.03.2024 02:30:00");
    EXPECT_EQ(FormatTimeText(1.0 + 2.5 / 24.0, german), "02:30:00");
}

}  // namespace
