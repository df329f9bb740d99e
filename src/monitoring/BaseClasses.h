#pragma once
// The pie-chart slice with its list, and the common base of the four aggregate lists.
#include "monitoring/RecordList.h"

// Base of TUsersList, TProcessesList, TClientsList and TRolesList, so that one routine can take any
// of them and tell the concrete list at run time (dynamic_cast).
class TBaseList {
public:
    virtual ~TBaseList() = default;
};

// The colour an aggregate's pie-chart slice gets when it is added to its list: entry (Count before
// the addition) mod 5 of red, blue, lime, yellow, green, as Windows colour values 0x00BBGGRR.
int PieColorForIndex(int countBefore);

struct RPIE {
    Variant St;  // label of the slice
    Variant Used;
    Variant TableScan;
    Variant PIE_Memory;
    Variant PIE_Color;
};

class TPIEList : public TRecordList<RPIE> {
public:
    int Add(const RPIE& PIE) { return TRecordList::Add(PIE); }
    RPIE GetPIE(int AIndex) const { return Get(AIndex); }
    bool GetPIE(int AIndex, RPIE& PIE) const { return Get(AIndex, PIE); }
    void SetPIE(int index, const RPIE& Value) { Set(index, Value); }

    // Largest first; not stable.
    void Sort_Used() { sortWith(&ComparerUsed); }
    void Sort_TableScan() { sortWith(&ComparerTableScan); }

    // Right - Left, saturated: values less than 0.5 apart (or exactly 0.5) compare equal.
    static int ComparerUsed(const RPIE& Left, const RPIE& Right);
    static int ComparerTableScan(const RPIE& Left, const RPIE& Right);

private:
    void sortWith(int (*compare)(const RPIE&, const RPIE&));
};
