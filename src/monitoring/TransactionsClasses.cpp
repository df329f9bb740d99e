/*
 * Maps transaction records to named fields and grid columns, and orders and searches the list by
 * transaction ID. A search wraps the ID in a template record and hands it to the list's own index
 * search.
 */
#include "monitoring/TransactionsClasses.h"

const RecordLayout<RTransaction>& RecordTraits<RTransaction>::layout()
{
    // The block of statistics starts at 13, right after the columns numbered by hand; a new column
    // before it means moving that start. Stat_ID uses int32 because its field is a plain integer,
    // not a Variant.
    static const RecordLayout<RTransaction> layout(LayoutBuilder<RTransaction>()
        .value("Transaction_ID", 0, &RTransaction::Transaction_ID)
        .value("Attachment_ID", 1, &RTransaction::Attachment_ID)
        .value("State", 2, &RTransaction::State)
        .value("State_Desc", 3, &RTransaction::State_Desc)
        .int32("Stat_ID", kNoColumn, &RTransaction::Stat_ID)
        .value("TimeStamp", 4, &RTransaction::TimeStamp)
        .value("Top_Transaction", 5, &RTransaction::Top_Transaction)
        .value("Oldest_Transaction", 6, &RTransaction::Oldest_Transaction)
        .value("Oldest_Active", 7, &RTransaction::Oldest_Active)
        .value("Isolation_Mode", kNoColumn, &RTransaction::Isolation_Mode)
        .value("Isolation_Mode_Desc", 8, &RTransaction::Isolation_Mode_Desc)
        .value("Lock_Timeout", 9, &RTransaction::Lock_Timeout)
        .value("Read_Only", 10, &RTransaction::Read_Only)
        .value("Auto_Commit", 11, &RTransaction::Auto_Commit)
        .value("Auto_Undo", 12, &RTransaction::Auto_Undo)
        .statisticsBlock(13)
        .value("ExecutionTime", kNoColumn, &RTransaction::ExecutionTime)
        .value("Alarm", kNoColumn, &RTransaction::Alarm)
        .take());
    return layout;
}

int TTransactionsList::Comparer(const RTransaction& Left, const RTransaction& Right)
{
    // Looks at nothing but the ID, which lets FindTransaction compare a record that has no other
    // field set.
    return CompareNumericKeys(Left.Transaction_ID, Right.Transaction_ID);
}

Variant TTransactionsList::FindTransaction(const Variant& ID) const
{
    if (ID.isNullOrEmpty()) return Variant::null();
    // The template is an empty record with only the key set; kept per thread, as building one
    // costs more than the search.
    thread_local RTransaction key{};
    // The template still holds the ID of this thread's previous search, so it is overwritten each
    // time.
    key.Transaction_ID = ID;
    return FoundIndex(FindIndex(key));
}
