/*
 * Condenses attachments into one row per user, process, client address and role. An Aggregate call
 * takes one attachment, skips it when finished, looks up how many transactions and statements
 * belong to it and adds these and its counters to the row with the same key. The four groupings
 * share the counts per attachment, which are built on demand from two ID lists. The Reset methods
 * must run before a new cycle is fed in, or the attachments are added onto the sums of the
 * previous one.
 */
#include "monitoring/MonitoringAggregation.h"

#include "monitoring/AttachmentsClasses.h"
#include "monitoring/BaseClasses.h"
#include "monitoring/ClientsClasses.h"
#include "monitoring/MonitoringFormat.h"
#include "monitoring/ProcessesClasses.h"
#include "monitoring/RolesClasses.h"
#include "monitoring/UsersClasses.h"

namespace {

constexpr int kFinishedState = 100;

bool isLive(const RAttachment& a)
{
    // The state is compared as a number; a row without one counts as idle.
    if (a.State.isNull()) return true;
    // An Empty state counts as 0 and is therefore live; 99 is live too, 100 and above is finished.
    return (a.State.isEmpty() ? 0.0 : a.State.toDouble()) < kFinishedState;
}

// A key text; a Null value gives the empty key rather than a conversion error every cycle.
Variant textKey(const Variant& v) { return Variant(v.isNull() ? std::string() : v.toString()); }

Variant lowerTextOf(const Variant& v) { return Variant(v.isNullOrEmpty() ? std::string() : LowerText(v.toString())); }

// The attachment's counters into an aggregate row: copied into a new row, added to a present one.
template <class Agg>
void addCounters(Agg& row, const RAttachment& a, bool fresh, bool withImgc)
{
    // Pointers to members let one loop handle the whole block. A new counter has to be entered
    // here, or the aggregate rows never receive it.
    Variant RStatisticsBlock::*const fields[] = {
        &RStatisticsBlock::Reads,           &RStatisticsBlock::Writes,          &RStatisticsBlock::Fetches,
        &RStatisticsBlock::Marks,           &RStatisticsBlock::Used,            &RStatisticsBlock::Allocated,
        &RStatisticsBlock::Record_Seq_Reads, &RStatisticsBlock::Record_Idx_Reads, &RStatisticsBlock::Record_Inserts,
        &RStatisticsBlock::Record_Updates,  &RStatisticsBlock::Record_Deletes,  &RStatisticsBlock::Record_Backouts,
        &RStatisticsBlock::Record_Purges,   &RStatisticsBlock::Record_Expunges, &RStatisticsBlock::Record_Locks,
        &RStatisticsBlock::Record_Waits,    &RStatisticsBlock::Record_Conflicts, &RStatisticsBlock::Backversion_Reads,
        &RStatisticsBlock::Fragment_Reads,  &RStatisticsBlock::Record_Rpt_Reads,
    };
    RStatisticsBlock& sums = row;
    const RStatisticsBlock& from = a;
    // The first attachment is copied, so the sum does not start from whatever a new row holds.
    // Reads of 100 and then 40 give 100 after the first call and 140 after the second.
    for (auto f : fields) sums.*f = fresh ? from.*f : sums.*f + from.*f;
    // Kept out of the table because it is only taken over when withImgc is set; the callers pass
    // the 4.0 version flag.
    if (withImgc) sums.Record_IMGC = fresh ? from.Record_IMGC : sums.Record_IMGC + from.Record_IMGC;
}

// Finds the key in the list and either appends a new row made by makeRow or adds into the row found.
template <class List, class Agg, class Find, class Make>
void aggregateInto(List& list, const Variant& key, Find find, Make makeRow, const RAttachment& a, int transactions,
                   int statements, bool withImgc)
{
    // The finder returns an index or Null. Index 0 is a real hit, hence the test for Null and not
    // for zero.
    const Variant found = (list.*find)(key);
    if (found.isNull()) {
        // The row count before the append goes to makeRow, which uses it to pick the pie colour,
        // so the first row gets the colour for index 0.
        Agg row = makeRow(list.Count());
        row.Attachment = 1;
        row.Transaction = transactions;
        row.Statement = statements;
        addCounters(row, a, true, withImgc);
        list.Add(row);
        return;
    }
    const int index = found.toInt();
    // Works on a local copy that Set writes back to the same index; without that call the sums
    // would be lost. The key field is not touched. Two attachments of one user with 2 and 3
    // transactions end as Attachment 2 and Transaction 5.
    Agg row = list.Get(index);
    row.Attachment = row.Attachment + Variant(1);
    row.Transaction = row.Transaction + Variant(transactions);
    row.Statement = row.Statement + Variant(statements);
    addCounters(row, a, false, withImgc);
    list.Set(index, row);
}

}  // namespace

void TAttachmentAggregation::ResetUsers(bool Reset)
{
    if (!Reset) return;
    if (lists_.UsersList2) lists_.UsersList2->ReleaseAllItems();
    DisplayConnectedUsers = 0;  // a cycle without attachments aggregates nobody
    // The other Reset methods leave the shared counts alone, so this call is what forces a recount
    // for the next cycle.
    invalidateCounts();
}

void TAttachmentAggregation::ResetProcesses(bool Reset)
{
    if (Reset && lists_.ProcessesList2) lists_.ProcessesList2->ReleaseAllItems();
}

void TAttachmentAggregation::ResetClients(bool Reset)
{
    if (Reset && lists_.ClientsList2) lists_.ClientsList2->ReleaseAllItems();
}

void TAttachmentAggregation::ResetRoles(bool Reset)
{
    if (Reset && lists_.RolesList2) lists_.RolesList2->ReleaseAllItems();
}

// One pass over each list replaces a search per attachment. The transaction IDs 7, 7, 9 give
// attachment 7 two transactions and attachment 9 one. The sizes are noted so that countsOf can
// notice a change.
void TAttachmentAggregation::buildCounts()
{
    counts_.clear();
    countedTransactions_ = lists_.ilTransactionsAttachmentID ? lists_.ilTransactionsAttachmentID->size() : 0;
    countedStatements_ = lists_.ilStatementsAttachmentID ? lists_.ilStatementsAttachmentID->size() : 0;
    if (lists_.ilTransactionsAttachmentID)
        for (int64_t id : *lists_.ilTransactionsAttachmentID) ++counts_[id].transactions;
    if (lists_.ilStatementsAttachmentID)
        for (int64_t id : *lists_.ilStatementsAttachmentID) ++counts_[id].statements;
    countsBuilt_ = true;
}

TAttachmentAggregation::Counts TAttachmentAggregation::countsOf(int64_t attachmentId)
{
    // The key lists are refilled between cycles; a list that grew since the counts were taken
    // (the first load feeds attachments without a reset) is counted again.
    const size_t t = lists_.ilTransactionsAttachmentID ? lists_.ilTransactionsAttachmentID->size() : 0;
    const size_t s = lists_.ilStatementsAttachmentID ? lists_.ilStatementsAttachmentID->size() : 0;
    // Only sizes are compared: a list refilled with the same number of IDs looks unchanged here
    // and depends on the invalidation in ResetUsers.
    if (!countsBuilt_ || t != countedTransactions_ || s != countedStatements_) buildCounts();
    const auto it = counts_.find(attachmentId);
    // An attachment found in neither list has no entry and gets zeros.
    return it == counts_.end() ? Counts{} : it->second;
}

namespace {
int64_t attachmentIdOf(const RAttachment& a) { return a.Attachment_ID.isNullOrEmpty() ? 0 : a.Attachment_ID.toInt64(); }
}  // namespace

// Unlike the other groupings, an attachment without a user is not skipped: a Null user is
// collected in a row with the empty key.
void TAttachmentAggregation::AggregateUsers(const RAttachment& Attachment)
{
    auto* list = lists_.UsersList2;
    if (list && isLive(Attachment)) {
        const Counts c = countsOf(attachmentIdOf(Attachment));
        aggregateInto<TUsersList, RUser>(
            *list, textKey(Attachment.User), &TUsersList::FindUser,
            [&](int countBefore) {
                RUser r;
                r.User = textKey(Attachment.User);
                r.PIE_Color = PieColorForIndex(countBefore);
                return r;
            },
            Attachment, c.transactions, c.statements, FB_Version_Greater_or_Equal_40);
    }
    // Set on each call, even when the attachment was finished and added nothing.
    DisplayConnectedUsers = list ? list->Count() : 0;
}

void TAttachmentAggregation::AggregateProcesses(const RAttachment& Attachment)
{
    auto* list = lists_.ProcessesList2;
    if (!list || !isLive(Attachment)) return;
    if (Attachment.Remote_Process_Desc.isNullOrEmpty() || Attachment.Remote_Process_Desc.toString().empty()) return;
    const int64_t pid = Attachment.Remote_PID.isNullOrEmpty() ? 0 : Attachment.Remote_PID.toInt64();
    // The PID is the key, so an attachment without a positive one cannot be assigned to a process.
    if (pid <= 0) return;
    const Counts c = countsOf(attachmentIdOf(Attachment));
    aggregateInto<TProcessesList, RProcesse>(
        *list, Variant::fromInt64(pid), &TProcessesList::FindPID,
        [&](int countBefore) {
            RProcesse r;
            r.PID = Variant::fromInt64(pid);
            // Both names come from the first attachment with this PID; later ones only add to the
            // counters.
            r.Processe = lowerTextOf(Attachment.Remote_Process);
            r.Processe2 = lowerTextOf(Attachment.Remote_Process_Desc);
            r.PIe_Color = PieColorForIndex(countBefore);
            return r;
        },
        Attachment, c.transactions, c.statements, FB_Version_Greater_or_Equal_40);
}

void TAttachmentAggregation::AggregateClients(const RAttachment& Attachment)
{
    auto* list = lists_.ClientsList2;
    if (!list || !isLive(Attachment) || Attachment.Remote_Address.isNullOrEmpty()) return;
    const Counts c = countsOf(attachmentIdOf(Attachment));
    // The same text serves for the search and as Client in the new row, so the next attachment
    // from this address finds it.
    const Variant key(Attachment.Remote_Address.toString());
    aggregateInto<TClientsList, RClient>(
        *list, key, &TClientsList::FindClient,
        [&](int countBefore) {
            RClient r;
            r.Client = key;
            r.PIE_Color = PieColorForIndex(countBefore);
            return r;
        },
        Attachment, c.transactions, c.statements, FB_Version_Greater_or_Equal_40);
}

void TAttachmentAggregation::AggregateRoles(const RAttachment& Attachment)
{
    auto* list = lists_.RolesList2;
    // Attachments whose role is Null or Empty are left out, so the rows here can add up to fewer
    // attachments than the user rows.
    if (!list || !isLive(Attachment) || Attachment.Role.isNullOrEmpty()) return;
    const Counts c = countsOf(attachmentIdOf(Attachment));
    const Variant key(Attachment.Role.toString());
    aggregateInto<TRolesList, RRole>(
        *list, key, &TRolesList::FindRole,
        [&](int countBefore) {
            RRole r;
            r.Role = key;
            r.PIE_Color = PieColorForIndex(countBefore);
            return r;
        },
        Attachment, c.transactions, c.statements, FB_Version_Greater_or_Equal_40);
}
