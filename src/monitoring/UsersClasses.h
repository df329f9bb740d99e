#pragma once
// The aggregate of the live attachments per user, its list and its grid data source.
#include "monitoring/BaseClasses.h"
#include "monitoring/RecordDataSource.h"
#include "monitoring/RecordLayout.h"
#include "monitoring/RecordList.h"
#include "monitoring/StatisticsBlock.h"

struct RUser : RStatisticsBlock {
    Variant User;  // user name (text of the attachments' User); the key of the list
    Variant Attachment;   // live attachments aggregated here
    Variant Transaction;  // their transactions in the current cycle
    Variant Statement;    // their statements in the current cycle
    // statistics block (RStatisticsBlock): sums; the percentages are computed from the sums
    Variant PIE_Memory;   // not filled
    Variant PIE_Color;    // slice colour, see PieColorForIndex
    Variant ExecutionTime;  // not filled
};

template <>
struct RecordTraits<RUser> {
    static const RecordLayout<RUser>& layout();
    static std::string key(const RUser& r) { return r.User.displayText(); }
};

// Kept in the order its users add the records; no sort.
class TUsersList : public TBaseList, public TRecordList<RUser> {
public:
    int Add(const RUser& User) { return TRecordList::Add(User); }
    RUser GetUser(int AIndex) const { return Get(AIndex); }
    bool GetUser(int AIndex, RUser& User) const { return Get(AIndex, User); }
    void SetUser(int index, const RUser& Value) { Set(index, Value); }
    // Linear: the first record whose User equals the argument by the value cell's equality.
    Variant FindUser(const Variant& User) const;
};

using TUsersDataSource = TRecordDataSource<TUsersList>;
