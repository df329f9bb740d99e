/*
 * Maps the fields of the role record to column numbers and finds a role by scanning the list from
 * position 0.
 */
#include "monitoring/RolesClasses.h"

const RecordLayout<RRole>& RecordTraits<RRole>::layout()
{
    static const RecordLayout<RRole> layout(LayoutBuilder<RRole>()
        .value("Role", 0, &RRole::Role)
        .value("Attachment", 1, &RRole::Attachment)
        .value("Transaction", 2, &RRole::Transaction)
        .value("Statement", 3, &RRole::Statement)
        .statisticsBlock(4)
        .value("PIE_Memory", kNoColumn, &RRole::PIE_Memory)
        .value("PIE_Color", kNoColumn, &RRole::PIE_Color)
        .value("ExecutionTime", kNoColumn, &RRole::ExecutionTime)
        .take());
    return layout;
}

Variant TRolesList::FindRole(const Variant& Role) const
{
    for (int i = 0; i < Count(); ++i)
        if (At(i).Role == Role) return Variant(i);
    // Null marks a miss, because 0 is a valid position and means the first record matched.
    return Variant::null();
}
