#pragma once
// The aggregate of the live attachments per role, its list and its grid data source.
#include "monitoring/BaseClasses.h"
#include "monitoring/RecordDataSource.h"
#include "monitoring/RecordLayout.h"
#include "monitoring/RecordList.h"
#include "monitoring/StatisticsBlock.h"

struct RRole : RStatisticsBlock {
    Variant Role;  // role name (text of the attachments' Role); the key of the list
    Variant Attachment;   // live attachments aggregated here
    Variant Transaction;  // their transactions in the current cycle
    Variant Statement;    // their statements in the current cycle
    // statistics block (RStatisticsBlock): sums; the percentages are computed from the sums
    Variant PIE_Memory;   // not filled
    Variant PIE_Color;    // slice colour, see PieColorForIndex
    Variant ExecutionTime;  // not filled
};

template <>
struct RecordTraits<RRole> {
    static const RecordLayout<RRole>& layout();
    static std::string key(const RRole& r) { return r.Role.displayText(); }
};

// Kept in the order its users add the records; no sort.
class TRolesList : public TBaseList, public TRecordList<RRole> {
public:
    int Add(const RRole& Role) { return TRecordList::Add(Role); }
    RRole GetRole(int AIndex) const { return Get(AIndex); }
    bool GetRole(int AIndex, RRole& Role) const { return Get(AIndex, Role); }
    void SetRole(int index, const RRole& Value) { Set(index, Value); }
    // Linear: the first record whose Role equals the argument by the value cell's equality.
    Variant FindRole(const Variant& Role) const;
};

using TRolesDataSource = TRecordDataSource<TRolesList>;
