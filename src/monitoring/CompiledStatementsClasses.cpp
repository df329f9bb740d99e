/*
 * Maps compiled-statement records to grid columns and looks them up by ID. The search runs on a
 * template record through the list's own ordering, so look-up and order must keep using the same
 * key.
 */
#include "monitoring/CompiledStatementsClasses.h"

const RecordLayout<RCompiledStatement>& RecordTraits<RCompiledStatement>::layout()
{
    // Columns 0 to 7 come first and the statistics block starts at 8; a new column before it
    // shifts that start.
    static const RecordLayout<RCompiledStatement> layout(LayoutBuilder<RCompiledStatement>()
        .value("Compiled_Statement_ID", 0, &RCompiledStatement::Compiled_Statement_ID)
        .text("SQL_Text", 1, &RCompiledStatement::SQL_Text)
        .text("SQL_Text2", 2, &RCompiledStatement::SQL_Text2)
        .text("Explained_Plan", 3, &RCompiledStatement::Explained_Plan)
        .text("Explained_Plan2", 4, &RCompiledStatement::Explained_Plan2)
        .value("Object_Name", 5, &RCompiledStatement::Object_Name)
        .value("Object_Type", 6, &RCompiledStatement::Object_Type)
        .value("Package_Name", 7, &RCompiledStatement::Package_Name)
        .value("Stat_ID", kNoColumn, &RCompiledStatement::Stat_ID)
        .statisticsBlock(8)
        .value("ExecutionTime", kNoColumn, &RCompiledStatement::ExecutionTime)
        .take());
    return layout;
}

int TCompiledStatementsList::Comparer(const RCompiledStatement& Left, const RCompiledStatement& Right)
{
    return CompareNumericKeys(Left.Compiled_Statement_ID, Right.Compiled_Statement_ID);
}

Variant TCompiledStatementsList::FindCompiledStatement(const Variant& ID) const
{
    // A missing ID ends here with Null, before the template is touched or any record compared.
    if (ID.isNullOrEmpty()) return Variant::null();
    // The template is an empty record with only the key set; kept per thread, as building one
    // costs more than the search.
    thread_local RCompiledStatement key{};
    // The comparer reads no other field, so the rest of the template can stay empty between calls.
    key.Compiled_Statement_ID = ID;
    return FoundIndex(FindIndex(key));
}
