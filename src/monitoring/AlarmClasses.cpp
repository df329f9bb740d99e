#include "monitoring/AlarmClasses.h"

const RecordLayout<RAlarm>& RecordTraits<RAlarm>::layout()
{
    static const RecordLayout<RAlarm> layout(LayoutBuilder<RAlarm>()
        .value("ID", 0, &RAlarm::ID)
        .value("AlarmTyp", kNoColumn, &RAlarm::AlarmTyp)
        .value("TimeStamp", 1, &RAlarm::TimeStamp)
        .value("Typ", 2, &RAlarm::Typ)
        .value("User", 3, &RAlarm::User)
        .value("Process", 4, &RAlarm::Process)
        .value("ClientIP", 5, &RAlarm::ClientIP)
        .value("Details", 6, &RAlarm::Details)
        .value("Description", kNoColumn, &RAlarm::Description)
        .value("DescriptionHtml", kNoColumn, &RAlarm::DescriptionHtml)
        .value("Attachment_ID", kNoColumn, &RAlarm::Attachment_ID)
        .value("Transaction_ID", kNoColumn, &RAlarm::Transaction_ID)
        .value("Statement_ID", kNoColumn, &RAlarm::Statement_ID)
        .value("State", kNoColumn, &RAlarm::State)
        .value("ExecutionTime", kNoColumn, &RAlarm::ExecutionTime)
        .value("StartStatement", kNoColumn, &RAlarm::StartStatement)
        .value("ButtonColumn", 7, &RAlarm::ButtonColumn)
        .take());
    return layout;
}

int TAlarmsList::Comparer(const RAlarm& Left, const RAlarm& Right)
{
    return CompareAlarmKeys(Left.ID, Right.ID);
}

Variant TAlarmsList::FindAlarm(const Variant& ID) const
{
    thread_local RAlarm key{};
    key.ID = ID;
    return FoundIndex(FindIndex(key));
}
