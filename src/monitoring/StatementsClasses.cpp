/*
 * Describes the columns of the statement record, defines the order of statements by their ID and
 * looks one up by that ID. FindStatement hands FindIndex a template record, which works because
 * Comparer looks at Statement_ID alone.
 */
#include "monitoring/StatementsClasses.h"

const RecordLayout<RStatement>& RecordTraits<RStatement>::layout()
{
    static const RecordLayout<RStatement> layout(LayoutBuilder<RStatement>()
        .value("Statement_ID", 0, &RStatement::Statement_ID)
        .value("Attachment_ID", 1, &RStatement::Attachment_ID)
        .value("Transaction_ID", 2, &RStatement::Transaction_ID)
        .value("Stat_ID", kNoColumn, &RStatement::Stat_ID)
        .value("State", 3, &RStatement::State)
        .value("State_Desc", 4, &RStatement::State_Desc)
        .value("TimeStamp", 5, &RStatement::TimeStamp)
        .text("SQL_Text", 6, &RStatement::SQL_Text)
        .text("Execution_Plan", 7, &RStatement::Execution_Plan)
        .text("Explained_Plan", 8, &RStatement::Explained_Plan)
        .text("SQL_Text2", 9, &RStatement::SQL_Text2)
        .text("Execution_Plan2", 10, &RStatement::Execution_Plan2)
        .text("Explained_Plan2", 11, &RStatement::Explained_Plan2)
        .value("Statement_Timeout", 12, &RStatement::Statement_Timeout)
        .value("Statement_Timer", 13, &RStatement::Statement_Timer)
        .value("Compiled_Statement_ID", 14, &RStatement::Compiled_Statement_ID)
        .statisticsBlock(15)
        .value("ExecutionTime", kNoColumn, &RStatement::ExecutionTime)
        .value("Alarm1", kNoColumn, &RStatement::Alarm1)
        .value("Alarm2", kNoColumn, &RStatement::Alarm2)
        .take());
    return layout;
}

// A change that makes this read further fields must also fill them in the template used by
// FindStatement.
int TStatementsList::Comparer(const RStatement& Left, const RStatement& Right)
{
    return CompareNumericKeys(Left.Statement_ID, Right.Statement_ID);
}

Variant TStatementsList::FindStatement(const Variant& ID) const
{
    // A Null or empty ID is answered as not found, without a search.
    if (ID.isNullOrEmpty()) return Variant::null();
    // The template is an empty record with only the key set; kept per thread, as building one
    // costs more than the search.
    thread_local RStatement key{};
    // Set on every call, because the template still holds the ID of this thread's previous search.
    // Each thread has its own template, so parallel searches don't overwrite each other's key.
    key.Statement_ID = ID;
    return FoundIndex(FindIndex(key));
}
