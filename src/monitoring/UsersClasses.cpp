/*
 * Lays out the per-user totals for the grid and finds a user's row by name.
 */
#include "monitoring/UsersClasses.h"

const RecordLayout<RUser>& RecordTraits<RUser>::layout()
{
    static const RecordLayout<RUser> layout(LayoutBuilder<RUser>()
        .value("User", 0, &RUser::User)
        .value("Attachment", 1, &RUser::Attachment)
        .value("Transaction", 2, &RUser::Transaction)
        .value("Statement", 3, &RUser::Statement)
        .statisticsBlock(4)
        .value("PIE_Memory", kNoColumn, &RUser::PIE_Memory)
        .value("PIE_Color", kNoColumn, &RUser::PIE_Color)
        .value("ExecutionTime", kNoColumn, &RUser::ExecutionTime)
        .take());
    return layout;
}

Variant TUsersList::FindUser(const Variant& User) const
{
    // The list is unsorted, so rows are tried from the front. Index 0 is a valid hit, so callers
    // must test for Null, not for zero.
    for (int i = 0; i < Count(); ++i)
        if (At(i).User == User) return Variant(i);
    return Variant::null();
}
