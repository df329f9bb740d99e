/*
 * Keeps running totals per SQL text and client host by adding up how much a statement's counters
 * grew between calls. UpdateSQLStatistics looks up the entry; newEntry builds one when there is
 * none, otherwise updateEntry changes a copy that is then put back. The Save_ fields hold the
 * counter values of the previous call, and the difference to them goes into the totals. Averages
 * and percentages are derived from the totals afterwards, so the steps in updateEntry depend on
 * their order.
 */
#include "monitoring/MonitoringSQLStatistics.h"

#include <cmath>
#include <cstdlib>

#include "monitoring/AttachmentsClasses.h"
#include "monitoring/SQLClasses.h"
#include "monitoring/StatementsClasses.h"
#include "platform/Clock.h"

namespace {

bool absent(const Variant& v) { return v.isNullOrEmpty(); }

// Member pointers that tie a statement counter to its total and its snapshot in the entry, so that
// one loop handles all page counters. A new counter needs a line in the table below.
struct PageCounter {
    Variant RStatisticsBlock::*statement;
    Variant RSQL::*total;
    Variant RSQL::*save;
};

struct RecordCounter {
    Variant RStatisticsBlock::*statement;
    Variant RSQL::*total;
    Variant RSQL::*save;
    Variant RSQL::*average;
};

#define PAGE_COUNTER(name) PageCounter{&RStatisticsBlock::name, &RSQL::name, &RSQL::Save_##name}
#define RECORD_COUNTER(name) RecordCounter{&RStatisticsBlock::name, &RSQL::name, &RSQL::Save_##name, &RSQL::Avg_##name}

const PageCounter kPageCounters[] = {
    PAGE_COUNTER(Reads), PAGE_COUNTER(Writes), PAGE_COUNTER(Fetches),
    PAGE_COUNTER(Marks), PAGE_COUNTER(Used),   PAGE_COUNTER(Allocated),
};

const RecordCounter kRecordCounters[] = {
    RECORD_COUNTER(Record_Seq_Reads),  RECORD_COUNTER(Record_Idx_Reads), RECORD_COUNTER(Record_Inserts),
    RECORD_COUNTER(Record_Updates),    RECORD_COUNTER(Record_Deletes),   RECORD_COUNTER(Record_Backouts),
    RECORD_COUNTER(Record_Purges),     RECORD_COUNTER(Record_Expunges),  RECORD_COUNTER(Record_Locks),
    RECORD_COUNTER(Record_Waits),      RECORD_COUNTER(Record_Conflicts), RECORD_COUNTER(Backversion_Reads),
    RECORD_COUNTER(Fragment_Reads),    RECORD_COUNTER(Record_Rpt_Reads), RECORD_COUNTER(Record_IMGC),
};

#undef PAGE_COUNTER
#undef RECORD_COUNTER

Variant absValue(const Variant& v)
{
    if (v.isNullOrEmpty()) return v;
    // Whole numbers stay in 64-bit arithmetic, because a double is exact only up to 2^53.
    if (v.isWholeNumber()) return Variant::fromInt64(std::llabs(v.toInt64()));
    return Variant(std::fabs(v.toDouble()));
}

// Growth of a counter since its snapshot. A Null snapshot (a counter that was Null at the last
// update) counts as 0, so the total picks up again instead of staying Null for good.
Variant growth(const Variant& current, const Variant& snapshot)
{
    return absValue(current - (snapshot.isNull() ? Variant(0) : snapshot));
}

Variant percentTableScan(const Variant& seq, const Variant& idx)
{
    // 30 sequential and 70 indexed reads give 30.0; without any reads the result is 0 instead of a
    // division by zero.
    const Variant sum = seq + idx;
    const double s = sum.isNullOrEmpty() ? 0.0 : sum.toDouble();
    return Variant(s != 0.0 ? seq.toDouble() / s * 100.0 : 0.0);
}

Variant percentCacheHit(const Variant& reads, const Variant& fetches)
{
    // 20 reads for 100 fetches give (1 - 0.2) * 100 = 80.0. Absent reads count as 0, and no
    // fetches give 0.
    const double f = fetches.isNullOrEmpty() ? 0.0 : fetches.toDouble();
    return Variant(f != 0.0 ? (1.0 - (reads.isNullOrEmpty() ? 0.0 : reads.toDouble()) / f) * 100.0 : 0.0);
}

// The client host that keys a statement's entry: Null when its attachment is not listed, the empty
// text when the attachment has no host.
Variant hostOf(const RStatement& s, const TAttachmentsList& attachments)
{
    const Variant found = attachments.FindAttachment(s.Attachment_ID);
    if (found.isNull()) return Variant::null();
    const RAttachment& a = attachments.At(found.toInt());
    return a.Remote_Host.isNull() ? Variant("") : a.Remote_Host;
}

RSQL newEntry(const RStatement& s, const Variant& host, double now)
{
    RSQL e;
    // The statement that creates the entry is its first execution, which is why the averages below
    // simply equal the totals.
    e.Executions = 1;
    e.Last_ExecutionTime = Variant::fromDateTime(now);
    e.Save_ExecutionTime = Variant::fromDateTime(now);
    e.SQL_Text = s.SQL_Text;
    e.SQL_Text2 = s.SQL_Text2;
    e.Execution_Plan = s.Execution_Plan;
    e.Execution_Plan2 = s.Execution_Plan2;
    e.Explained_Plan = s.Explained_Plan;
    e.Explained_Plan2 = s.Explained_Plan2;
    e.RemoteHost = host;
    e.Finished = false;
    for (const auto& c : kPageCounters) {
        // The total turns an absent counter into 0, but the snapshot keeps the raw value, Null
        // included, which growth later takes as 0.
        const Variant& v = s.*c.statement;
        e.*c.total = absent(v) ? Variant(0) : v;
        e.*c.save = v;
    }
    for (const auto& c : kRecordCounters) {
        const Variant& v = s.*c.statement;
        e.*c.total = absent(v) ? Variant(0) : v;
        e.*c.average = e.*c.total;
        e.*c.save = v;
    }
    e.TableScan = absent(s.Record_Seq_Reads) ? Variant(0.0) : s.TableScan;
    e.CacheHitRatio = (s.Reads.isNull() || s.Fetches.isNull()) ? Variant(0.0) : s.CacheHitRatio;
    return e;
}

// Adds running time in days, the unit of now. The first total runs from Last_ExecutionTime, and is
// 0 when updateEntry has just moved that to now; later calls add the time since
// Save_ExecutionTime. With a total of 5 seconds and a snapshot 3 seconds old, the new total is 8
// seconds.
void accumulateTime(RSQL& e, bool Finished, bool Executing, bool hasTransaction, double now)
{
    auto average = [&e]() {
        e.Avg_ExecutionTime = absent(e.Avg_ExecutionTime) ? e.Tot_ExecutionTime : e.Tot_ExecutionTime / e.Executions;
    };
    if (Executing && hasTransaction) {
        if (absent(e.Tot_ExecutionTime))
            e.Tot_ExecutionTime = Variant::fromDateTime(now - e.Last_ExecutionTime.toDouble());
        else
            e.Tot_ExecutionTime = Variant::fromDateTime(
                e.Tot_ExecutionTime.toDouble() + std::fabs(now - e.Save_ExecutionTime.toDouble()));
        e.Save_ExecutionTime = Variant::fromDateTime(now);
        average();
    }
    // Covers a statement that ended without being timed while executing: its total becomes 0
    // rather than staying absent, so an average can be formed.
    if (Finished && !e.Finished && hasTransaction) {
        if (absent(e.Tot_ExecutionTime)) e.Tot_ExecutionTime = Variant::fromDateTime(0);
        average();
    }
}

void updateEntry(RSQL& e, bool NewStatement, bool Finished, bool Executing, const RStatement& s, double now)
{
    if (NewStatement) {
        e.Executions = e.Executions.isNull() ? Variant(1) : e.Executions + Variant(1);
        e.Last_ExecutionTime = Variant::fromDateTime(now);
        // Moving the time snapshot as well keeps the pause between two executions out of the
        // total.
        e.Save_ExecutionTime = Variant::fromDateTime(now);
        e.Finished = false;
        // A new statement counts from zero, so its full values are growth. If the previous one
        // ended at 500 and this one shows 40, 40 is added; with the old snapshot it would be 460.
        for (const auto& c : kPageCounters) e.*c.save = 0;
        for (const auto& c : kRecordCounters) e.*c.save = 0;
    }
    // UpdateTime marks a run whose start is already recorded, so further updates leave
    // Last_ExecutionTime alone until the run finishes.
    if (Executing && !e.UpdateTime) {
        e.UpdateTime = true;
        e.Last_ExecutionTime = Variant::fromDateTime(now);
    }
    const bool hasTransaction = !absent(s.Transaction_ID);
    // Without a transaction the page totals and their snapshots stay as they are, while the record
    // counters below are processed either way.
    if (hasTransaction) {
        for (const auto& c : kPageCounters) {
            const Variant& v = s.*c.statement;
            e.*c.total = absent(v) ? Variant(0) : e.*c.total + growth(v, e.*c.save);
            e.*c.save = v;
        }
    }
    for (const auto& c : kRecordCounters) {
        const Variant& v = s.*c.statement;
        if (absent(v)) {
            e.*c.total = 0;
        } else {
            e.*c.total = e.*c.total + growth(v, e.*c.save);
            // The average divides the total over all executions: 70 inserts in 2 executions give
            // 35.
            const Variant perExecution = e.*c.total / e.Executions;
            e.*c.average = Variant::fromInt64(roundHalfEven(perExecution.toDouble()));
        }
        e.*c.save = v;
    }
    // Both percentages use the accumulated totals, not the statement's own values, so they must
    // follow the loops above.
    e.TableScan = percentTableScan(e.Record_Seq_Reads, e.Record_Idx_Reads);
    e.CacheHitRatio = percentCacheHit(e.Reads, e.Fetches);
    // Must run before the Finished flag changes below, because it compares the old flag with the
    // new state to close the time only once.
    if (!absent(s.ExecutionTime)) accumulateTime(e, Finished, Executing, hasTransaction, now);
    if (Finished && !e.Finished) {
        e.Finished = true;
        e.UpdateTime = false;
    } else if (Executing && e.Finished) {
        // A finished entry that shows activity again is reopened, and its last execution starts
        // now.
        e.Finished = false;
        e.Last_ExecutionTime = Variant::fromDateTime(now);
    }
}

}  // namespace

void UpdateSQLStatistics(TSQLList& SQLList, const TAttachmentsList& AttachmentsList, bool NewStatement,
                         bool Finished, bool Executing, const RStatement& Statement)
{
    const double now = Now();
    const Variant host = hostOf(Statement, AttachmentsList);
    const Variant found = SQLList.FindSQL(Statement.SQL_Text.str(), host);
    if (found.isNull()) {
        // The new entry already contains this execution and its counters; going on to updateEntry
        // with NewStatement set would count the execution twice.
        SQLList.Add(newEntry(Statement, host, now));
        return;
    }
    const int index = found.toInt();
    RSQL entry = SQLList.GetSQL(index);
    updateEntry(entry, NewStatement, Finished, Executing, Statement, now);
    SQLList.Replace(index, std::move(entry));  // the text and host, its key, stay
}
