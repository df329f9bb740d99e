/*
 * Puts the patterns one by one to the server through a single parameterised query and stops at the
 * first refusal.
 */
#include "trace/TraceConfigCheck.h"

#include "platform/FbClient.h"

std::optional<std::string> CheckTracePatterns(FbConnection& connection, const std::vector<TTracePattern>& patterns)
{
    FbQuery probe("select 1 from rdb$database where '' similar to cast(:P as varchar(8191) character set utf8) "
                  "escape '\\'");
    for (const TTracePattern& pattern : patterns) {
        try {
            probe.setParam("P", Variant(pattern.Value));
            probe.open(connection.readOnly());
            probe.close();
        } catch (const FbError& e) {
            // A lost connection says nothing about the pattern, so it goes on to the caller
            // instead of being returned as a refusal.
            if (e.isConnectionLost())
                throw;
            connection.readOnly().rollback();
            return RefusedPatternText(pattern, e.what());
        }
    }
    connection.readOnly().commit();
    return std::nullopt;
}
