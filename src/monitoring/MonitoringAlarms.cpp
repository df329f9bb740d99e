/*
 * Raises alarms into the bound alarm list and keeps them current while their statement, attachment
 * or transaction lives on. AddAlarm either builds a new row from the bound lists and queues a copy
 * for mail, or finds the existing row, changes it in place and notes its index.
 * ResolveRefreshAlarm later consumes those notes to decide whether the page on view is out of
 * date. An alarm list must be bound before AddAlarm is called; the mail queue and the object lists
 * may be null.
 */
#include "monitoring/MonitoringAlarms.h"

#include <algorithm>

#include "monitoring/AttachmentsClasses.h"
#include "monitoring/StatementsClasses.h"
#include "monitoring/TransactionsClasses.h"
#include "platform/Clock.h"

namespace {

// TAlarmView::ShowsCancelButtons compares against this very text, so both must change together.
const char* const kCancelButton = "Abbruch";

// Gives an alarm a usable start even when the object has none; otherwise elapsedSince would count
// from zero at each update.
Variant startOrNow(const Variant& timeStamp, double now)
{
    return timeStamp.isNullOrEmpty() ? Variant::fromDateTime(now) : timeStamp;
}

// An empty start counts as zero, which makes the result now itself.
Variant elapsedSince(const Variant& start, double now)
{
    return Variant::fromDateTime(now - (start.isNullOrEmpty() ? 0.0 : start.toDouble()));
}

}  // namespace

// Noted updates are indexes into the alarm list bound before, so they are dropped. The other facts
// in Page stay as the set-up filled them.
void TMonitoringAlarms::bind(Bindings b)
{
    b_ = b;
    Page.StatementsList = b.StatementsList;
    Page.TransactionsList = b.TransactionsList;
    Page.AttachmentsList = b.AttachmentsList;
    forgetUpdates();
}

// Expects the alarm's own fields to be filled already, because the page or its kept inputs are
// taken from them.
void TMonitoringAlarms::setPage(RAlarm& alarm, int AlarmType, int64_t ObjectID, int statementIndex)
{
    if (!AlarmPageKept(AlarmType)) {
        alarm.DescriptionHtml = BuildAlarmPage(alarm, AlarmType, ObjectID, Page);
        return;
    }
    // Most of these pages are never looked at, while every cycle updates hundreds of them: the
    // inputs are kept, and the page is built when it is shown or mailed.
    keptContext_ = KeptPageContext(Page, std::move(keptContext_));
    if (Page.StatementsList != b_.StatementsList) statementIndex = -1;  // the index is one of b_'s list
    if (TAlarmPageInputs* kept = SolelyHeld(alarm.PageInputs)) {
        // Only this alarm holds its last inputs (a queued mail holds those of the raise): overwrite
        // them rather than allocate anew.
        RefreshAlarmPageInputs(*kept, alarm, AlarmType, ObjectID, Page, keptContext_, statementIndex);
        return;
    }
    // Someone else still holds the former inputs, or there are none yet. A new object leaves the
    // other holder's page as it was.
    auto inputs = std::make_shared<TAlarmPageInputs>();
    RefreshAlarmPageInputs(*inputs, alarm, AlarmType, ObjectID, Page, keptContext_, statementIndex);
    alarm.PageInputs = std::move(inputs);
}

// Leaves the alarm untouched when the list or the attachment is missing, so the empty texts set by
// raise remain.
void TMonitoringAlarms::fillFromAttachment(RAlarm& alarm, const Variant& attachmentId) const
{
    if (!b_.AttachmentsList) return;
    const Variant found = b_.AttachmentsList->FindAttachment(attachmentId);
    if (found.isNull()) return;
    const RAttachment& a = b_.AttachmentsList->At(found.toInt());
    alarm.User = a.User;
    alarm.Process = OptShowFullPath ? a.Remote_Process : a.Remote_Process_Desc;
    alarm.ClientIP = a.Remote_Address;
}

// Finished and statementIndex matter only for an update; raise looks its object up itself.
void TMonitoringAlarms::AddAlarm(bool AddNew, bool Finished, int AlarmType, int64_t ObjectID, int statementIndex)
{
    if (AddNew)
        raise(AlarmType, ObjectID);
    else
        update(Finished, AlarmType, ObjectID, statementIndex);
}

void TMonitoringAlarms::raise(int AlarmType, int64_t ObjectID)
{
    const double now = Now();
    RAlarm r;
    // Numbers count from one while list indexes count from zero: with 7 alarms stored the new one
    // gets ID 8. The update of a stuck transaction turns such a number back into an index by
    // subtracting one.
    r.ID = b_.AlarmsList->Count() + 1;
    r.AlarmTyp = AlarmType;
    r.TimeStamp = Variant::fromDateTime(now);
    r.User = "";
    r.Process = "";
    r.ClientIP = "";
    r.Details = "";
    // These defaults stand for "no object" and remain for types that follow none, and when the
    // lookup below finds nothing. The alarm is raised in either case.
    r.Attachment_ID = -1;
    r.Transaction_ID = -1;
    r.Statement_ID = -1;
    r.ButtonColumn = "";
    r.Typ = AlarmTitle(AlarmType);

    if (AlarmType == almExcessTableScan || AlarmType == almSlowStatement) {
        const Variant found =
            b_.StatementsList ? b_.StatementsList->FindStatement(Variant::fromInt64(ObjectID)) : Variant::null();
        if (!found.isNull()) {
            const RStatement& s = b_.StatementsList->At(found.toInt());
            r.Attachment_ID = s.Attachment_ID;
            r.Transaction_ID = s.Transaction_ID;
            r.Statement_ID = s.Statement_ID;
            r.ButtonColumn = kCancelButton;
            r.Details = s.SQL_Text2.str();
            r.StartStatement = startOrNow(s.TimeStamp, now);
            fillFromAttachment(r, s.Attachment_ID);
        }
    } else if (AlarmType == almInvalidCharset) {
        // Here ObjectID is the attachment itself, so the ID and the cancel text are set even if
        // the list lacks it. No StartStatement is set, which is why updates of this type count
        // from TimeStamp.
        r.Attachment_ID = Variant::fromInt64(ObjectID);
        r.ButtonColumn = kCancelButton;
        fillFromAttachment(r, r.Attachment_ID);
    } else if (AlarmType == almStuckTransaction) {
        const Variant found = b_.TransactionsList
                                  ? b_.TransactionsList->FindTransaction(Variant::fromInt64(ObjectID))
                                  : Variant::null();
        if (!found.isNull()) {
            const RTransaction& t = b_.TransactionsList->At(found.toInt());
            r.Attachment_ID = t.Attachment_ID;
            r.Transaction_ID = t.Transaction_ID;
            r.ButtonColumn = kCancelButton;
            r.StartStatement = startOrNow(t.TimeStamp, now);
            fillFromAttachment(r, t.Attachment_ID);
        }
    }

    r.Description = "";
    // Done after the fields are filled and before the alarm is stored, so the list's row and the
    // mail copy both carry the page.
    setPage(r, AlarmType, ObjectID, -1);

    b_.AlarmsList->Add(r);
    if (b_.EmailAlarmList) b_.EmailAlarmList->push_back(r);
    AlarmChanged = true;
}

// Each branch finds the alarm's index and its object's current state; without a matching alarm
// nothing changes.
void TMonitoringAlarms::update(bool Finished, int AlarmType, int64_t ObjectID, int statementIndex)
{
    const double now = Now();
    const auto& list = *b_.AlarmsList;
    int index = -1;
    Variant state;
    bool sinceRaise = false;  // the charset alarm counts from its raise, the others from the start

    if (AlarmType == almExcessTableScan || AlarmType == almSlowStatement) {
        index = list.FindFollowing(AlarmType, ObjectID);
        if (index < 0) return;
        if (!b_.StatementsList) {
            statementIndex = -1;
        } else if (statementIndex < 0) {
            const Variant found = b_.StatementsList->FindStatement(Variant::fromInt64(ObjectID));
            if (!found.isNull()) statementIndex = found.toInt();
        }
        // A statement gone from the list gives state -1, and the alarm is still updated so that it
        // can be finished.
        state = statementIndex < 0 ? Variant(-1) : b_.StatementsList->At(statementIndex).State;
    } else if (AlarmType == almInvalidCharset) {
        index = list.FindFollowing(AlarmType, ObjectID);
        if (index < 0) return;
        const Variant found =
            b_.AttachmentsList ? b_.AttachmentsList->FindAttachment(Variant::fromInt64(ObjectID)) : Variant::null();
        state = found.isNull() ? Variant(-1) : b_.AttachmentsList->At(found.toInt()).State;
        sinceRaise = true;
    } else if (AlarmType == almStuckTransaction) {
        const Variant found = b_.TransactionsList
                                  ? b_.TransactionsList->FindTransaction(Variant::fromInt64(ObjectID))
                                  : Variant::null();
        // Unlike the other types, the alarm is reached through the transaction's row, so without
        // that row there is no index to update.
        if (found.isNull()) return;
        const RTransaction& t = b_.TransactionsList->At(found.toInt());
        // Alarm number 8 means index 7; an empty number, zero or one beyond the list is ignored.
        index = t.Alarm.isNullOrEmpty() ? -1 : static_cast<int>(t.Alarm.toInt64() - 1);
        if (index < 0 || index >= list.Count()) return;
        state = t.State;
    } else {
        return;  // the other types are raised once and never updated
    }

    // Hundreds of alarms are updated every cycle: each is changed where it is stored unless a
    // reader holds it.
    b_.AlarmsList->Modify(index, [&](RAlarm& r) {
        r.State = state;
        r.ExecutionTime = elapsedSince(sinceRaise ? r.TimeStamp : r.StartStatement, now);
        // Built before a finishing update clears the IDs, so the page still shows the object.
        setPage(r, AlarmType, ObjectID, statementIndex);
        r.Description = "";
        // With the IDs at -1 and the button text empty, a finished alarm no longer offers to
        // cancel anything.
        if (Finished) {
            r.Attachment_ID = -1;
            r.Transaction_ID = -1;
            r.Statement_ID = -1;
            r.ButtonColumn = "";
        }
    });
    noteUpdated(index);
}

// The flag makes the duplicate test a single lookup: an alarm updated twice in a cycle is listed
// once. The flags grow to the highest index seen.
void TMonitoringAlarms::noteUpdated(int index)
{
    if (static_cast<size_t>(index) >= updatedFlag_.size()) updatedFlag_.resize(static_cast<size_t>(index) + 1, 0);
    if (updatedFlag_[static_cast<size_t>(index)]) return;
    updatedFlag_[static_cast<size_t>(index)] = 1;
    updated_.push_back(index);
}

// Resets just the flags that were set, so the cost follows the number of updates and not the
// length of the alarm list.
void TMonitoringAlarms::forgetUpdates()
{
    for (const int i : updated_) updatedFlag_[static_cast<size_t>(i)] = 0;
    updated_.clear();
}

void TMonitoringAlarms::ResolveRefreshAlarm(int focusedIndex, bool PauseAlarmInfo, bool alarmPageShown)
{
    // The size check is needed because the flags reach only as far as the highest index updated so
    // far. RefreshAlarm is set here but never cleared, so a pending request survives a cycle
    // without updates.
    if (!PauseAlarmInfo && alarmPageShown &&
        focusedIndex >= 0 && static_cast<size_t>(focusedIndex) < updatedFlag_.size() &&
        updatedFlag_[static_cast<size_t>(focusedIndex)])
        RefreshAlarm = true;
    // Runs even when paused or out of view; otherwise old updates would count in the next cycle.
    forgetUpdates();
}
