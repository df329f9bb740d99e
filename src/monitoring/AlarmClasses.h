#pragma once
// One alarm of a monitoring window, its list and its grid data source. The list only grows: the
// alarm with ID n stays at index n - 1.
#include <cstdint>
#include <memory>
#include <vector>

#include "monitoring/RecordDataSource.h"
#include "monitoring/RecordLayout.h"
#include "monitoring/RecordList.h"

struct TAlarmPageInputs;

struct RAlarm {
    Variant ID;  // Count + 1 when raised; the key of the list
    Variant AlarmTyp;  // TAlarmType, 1 to 14
    Variant TimeStamp;
    Variant Typ;       // title of the alarm type
    Variant User;
    Variant Process;
    Variant ClientIP;
    Variant Details;   // one-line SQL text of the statement concerned
    Variant Description;      // always the empty text
    Variant DescriptionHtml;  // the alarm's page
    Variant Attachment_ID;    // -1 when none or once finished
    Variant Transaction_ID;
    Variant Statement_ID;
    Variant State;            // TObjectState at the last update, -1 once gone
    Variant ExecutionTime;
    Variant StartStatement;
    Variant ButtonColumn;     // "Abbruch" while the alarm's object can be cancelled
    // Types 2, 9, 10, 11: what the page is built from when shown (DescriptionHtml stays empty);
    // see AlarmPageText.
    std::shared_ptr<const TAlarmPageInputs> PageInputs;
};

template <>
struct RecordTraits<RAlarm> {
    static const RecordLayout<RAlarm>& layout();
    static std::string key(const RAlarm& r) { return r.ID.displayText(); }
};

// Kept in the order of the alarm IDs, which grow with every alarm; no sort.
class TAlarmsList : public TSortedRecordList<RAlarm> {
public:
    TAlarmsList() : TSortedRecordList(&Comparer) {}

    int Add(const RAlarm& Alarm) { return TRecordList::Add(Alarm); }
    RAlarm GetAlarm(int AIndex) const { return Get(AIndex); }
    bool GetAlarm(int AIndex, RAlarm& Alarm) const { return Get(AIndex, Alarm); }
    void SetAlarm(int index, const RAlarm& Value) { Set(index, Value); }
    // Binary search on ID; no test for Null or Empty (a Null ID is the conversion error).
    Variant FindAlarm(const Variant& ID) const;

    // ID difference as a 32-bit integer: a range error past 32 bits, no saturation.
    static int Comparer(const RAlarm& Left, const RAlarm& Right);

    // The lowest index of an alarm of AlarmType that follows ObjectID, -1 when none: what a walk
    // from index 0 finds that compares AlarmTyp and the object's ID cell (Attachment_ID for the
    // charset alarm, Statement_ID for the others) with the numbers. The statement and charset
    // alarms are looked up so every cycle, over a list that only grows: the alarms whose cells are
    // whole numbers are indexed by them, and the walk is left for an ID of -1 (every finished
    // alarm's) and for as long as the list holds an alarm whose cells only a walk can compare.
    int FindFollowing(int AlarmType, int64_t ObjectID) const;
    // Hints that change nothing: bring the index place of that look-up, or the alarm it finds, into
    // the cache, so that an update a little later does not wait for memory.
    void PrefetchFollowing(int AlarmType, int64_t ObjectID) const;
    void PrefetchFollowingAlarm(int AlarmType, int64_t ObjectID) const;
    void PrefetchFollowingPage(int AlarmType, int64_t ObjectID) const;  // the alarm's kept page inputs

protected:
    void rowAdded(int index) override;
    void rowInserted(int index) override;
    void rowDeleted(int index) override;
    void rowReplaced(int index, const RAlarm& before) override;
    void rowsCleared() override;
    void rowsReordered() override;

private:
    using TSortedRecordList::Sort;  // the alarm list has none

    // What an alarm is indexed under: kNone for an alarm no look-up can find, kOdd for one that
    // needs the walk.
    struct Following {
        int64_t id = 0;
        int type = 0;
    };
    static constexpr int kNone = 0, kOdd = -1;
    struct Slot {
        int64_t id = 0;
        int type = 0;   // kNone while free
        int first = 0;  // the lowest index indexed under the slot's key
        int count = 0;  // how many are
    };

    static Following followingOf(const RAlarm& alarm);
    // Whether the index gives what the walk would: an object's ID other than -1, and no alarm the
    // index cannot stand for.
    bool indexAnswers(int AlarmType, int64_t ObjectID) const;
    int walk(int AlarmType, int64_t ObjectID) const;
    void follow(int index);
    void unfollow(int index);
    void rebuildFollowing();
    size_t slotOf(int type, int64_t id, size_t* probed = nullptr) const;
    void placeSlots(size_t size);
    void freeSlot(size_t at);

    std::vector<Following> following_;  // by index
    std::vector<Slot> slots_;           // open addressing, a power of two long
    size_t usedSlots_ = 0;
    bool scattered_ = false;  // the places are scattered rather than in the order of the IDs
    int odd_ = 0;                       // alarms whose cells only the walk compares
};

using TAlarmsDataSource = TRecordDataSource<TAlarmsList>;
