#pragma once
// One alarm of a monitoring window, its list and its grid data source. The list only grows: the
// alarm with ID n stays at index n - 1.
#include <memory>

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

private:
    using TSortedRecordList::Sort;  // the alarm list has none
};

using TAlarmsDataSource = TRecordDataSource<TAlarmsList>;
