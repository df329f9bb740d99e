#pragma once
// The aggregate of the live attachments per client, its list and its grid data source.
#include "monitoring/BaseClasses.h"
#include "monitoring/RecordDataSource.h"
#include "monitoring/RecordLayout.h"
#include "monitoring/RecordList.h"
#include "monitoring/StatisticsBlock.h"

struct RClient : RStatisticsBlock {
    Variant Client;  // client network address (text of the attachments' Remote_Address); the key of the list
    Variant Attachment;   // live attachments aggregated here
    Variant Transaction;  // their transactions in the current cycle
    Variant Statement;    // their statements in the current cycle
    // statistics block (RStatisticsBlock): sums; the percentages are computed from the sums
    Variant PIE_Memory;   // not filled
    Variant PIE_Color;    // slice colour, see PieColorForIndex
    Variant ExecutionTime;  // not filled
};

template <>
struct RecordTraits<RClient> {
    static const RecordLayout<RClient>& layout();
    static std::string key(const RClient& r) { return r.Client.displayText(); }
};

// Kept in the order its users add the records; no sort.
class TClientsList : public TBaseList, public TRecordList<RClient> {
public:
    int Add(const RClient& Client) { return TRecordList::Add(Client); }
    RClient GetClient(int AIndex) const { return Get(AIndex); }
    bool GetClient(int AIndex, RClient& Client) const { return Get(AIndex, Client); }
    void SetClient(int index, const RClient& Value) { Set(index, Value); }
    // Linear: the first record whose Client equals the argument by the value cell's equality.
    Variant FindClient(const Variant& Client) const;
};

using TClientsDataSource = TRecordDataSource<TClientsList>;
