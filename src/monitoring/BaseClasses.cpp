/*
 * Picks slice colours by position and sorts pie slices largest first.
 */
#include "monitoring/BaseClasses.h"

int PieColorForIndex(int countBefore)
{
    static const int palette[5] = {0x0000FF, 0xFF0000, 0x00FF00, 0x00FFFF, 0x008000};
    // The second modulo keeps negative counts in range: 7 gives index 2, and -1 gives 4 rather
    // than -1.
    return palette[((countBefore % 5) + 5) % 5];
}

int TPIEList::ComparerUsed(const RPIE& Left, const RPIE& Right)
{
    // Swapped operands make the order descending.
    return CompareNumericKeys(Right.Used, Left.Used);
}

int TPIEList::ComparerTableScan(const RPIE& Left, const RPIE& Right)
{
    return CompareNumericKeys(Right.TableScan, Left.TableScan);
}

void TPIEList::sortWith(int (*compare)(const RPIE&, const RPIE&))
{
    auto sorted = rows();
    std::sort(sorted.begin(), sorted.end(), [compare](const auto& a, const auto& b) { return compare(*a, *b) < 0; });
    replaceRows(std::move(sorted));
}
