/*
 * Gives the grid model the column table of the per-process record, and looks up a process's row by
 * ID, with Null for no match.
 */
#include "monitoring/ProcessesClasses.h"

const RecordLayout<RProcesse>& RecordTraits<RProcesse>::layout()
{
    // The statistics block takes 23 IDs from 6 on, so the grid columns run from 0 to 28.
    static const RecordLayout<RProcesse> layout(LayoutBuilder<RProcesse>()
        .value("PID", 0, &RProcesse::PID)
        .value("Processe", 1, &RProcesse::Processe)
        .value("Processe2", 2, &RProcesse::Processe2)
        .value("Attachment", 3, &RProcesse::Attachment)
        .value("Transaction", 4, &RProcesse::Transaction)
        .value("Statement", 5, &RProcesse::Statement)
        .statisticsBlock(6)
        .value("PIE_Memory", kNoColumn, &RProcesse::PIE_Memory)
        .value("PIe_Color", kNoColumn, &RProcesse::PIe_Color)
        .value("ExecutionTime", kNoColumn, &RProcesse::ExecutionTime)
        .take());
    return layout;
}

Variant TProcessesList::FindPID(const Variant& PID) const
{
    for (int i = 0; i < Count(); ++i)
        if (At(i).PID == PID) return Variant(i);
    return Variant::null();
}
