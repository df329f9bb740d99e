/*
 * Lays out the per-client totals for the grid and finds a client's row by a linear scan.
 */
#include "monitoring/ClientsClasses.h"

const RecordLayout<RClient>& RecordTraits<RClient>::layout()
{
    // The statistics block follows columns 0 to 3; fields with kNoColumn are named here but have
    // no column number.
    static const RecordLayout<RClient> layout(LayoutBuilder<RClient>()
        .value("Client", 0, &RClient::Client)
        .value("Attachment", 1, &RClient::Attachment)
        .value("Transaction", 2, &RClient::Transaction)
        .value("Statement", 3, &RClient::Statement)
        .statisticsBlock(4)
        .value("PIE_Memory", kNoColumn, &RClient::PIE_Memory)
        .value("PIE_Color", kNoColumn, &RClient::PIE_Color)
        .value("ExecutionTime", kNoColumn, &RClient::ExecutionTime)
        .take());
    return layout;
}

Variant TClientsList::FindClient(const Variant& Client) const
{
    for (int i = 0; i < Count(); ++i)
        if (At(i).Client == Client) return Variant(i);
    // No match gives Null, not -1, so test the result before using it as an index.
    return Variant::null();
}
