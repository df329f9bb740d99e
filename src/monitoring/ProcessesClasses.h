#pragma once
// The aggregate of the live attachments per client process, its list and its grid data source.
#include "monitoring/BaseClasses.h"
#include "monitoring/RecordDataSource.h"
#include "monitoring/RecordLayout.h"
#include "monitoring/RecordList.h"
#include "monitoring/StatisticsBlock.h"

struct RProcesse : RStatisticsBlock {
    Variant PID;  // client process ID (the attachments' Remote_PID); the key of the list
    Variant Processe;   // full path of the client program, lower-cased
    Variant Processe2;  // its file name, lower-cased
    Variant Attachment;   // live attachments aggregated here
    Variant Transaction;  // their transactions in the current cycle
    Variant Statement;    // their statements in the current cycle
    // statistics block (RStatisticsBlock): sums; the percentages are computed from the sums
    Variant PIE_Memory;   // not filled
    Variant PIe_Color;    // slice colour, see PieColorForIndex
    Variant ExecutionTime;  // not filled
};

template <>
struct RecordTraits<RProcesse> {
    static const RecordLayout<RProcesse>& layout();
    static std::string key(const RProcesse& r) { return r.PID.displayText(); }
};

// Kept in the order its users add the records; no sort.
class TProcessesList : public TBaseList, public TRecordList<RProcesse> {
public:
    int Add(const RProcesse& Processe) { return TRecordList::Add(Processe); }
    RProcesse GetProcesse(int AIndex) const { return Get(AIndex); }
    bool GetProcesse(int AIndex, RProcesse& Processe) const { return Get(AIndex, Processe); }
    void SetProcesse(int index, const RProcesse& Value) { Set(index, Value); }
    // Linear: the first record whose PID equals the argument by the value cell's equality.
    Variant FindPID(const Variant& PID) const;
};

using TProcessesDataSource = TRecordDataSource<TProcessesList>;
