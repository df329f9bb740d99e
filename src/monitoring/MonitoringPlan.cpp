/*
 * Asks the connection for a statement's execution plan and returns either the plan or a message
 * text in its place. Two checks on the text come first, so a rejected statement never reaches the
 * server.
 */
#include "monitoring/MonitoringPlan.h"

#include "monitoring/MonitoringLog.h"
#include "platform/FbClient.h"

const char* const rsExecutionPlanNotFound = "Execution Plan konnte nicht ermittelt werden!";
const char* const rsStatementTooLongForPlan =
    "Das SQL-Statement ist zu lange und darum unvollständig um daraus einen Execution-Plan zu erstellen!";

size_t CharacterCount(const std::string& text)
{
    size_t count = 0;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length, 0 meaning it cannot start one. "ü" as C3 BC
        // counts once; a lone FC makes the whole text count in bytes.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > n)
            return n;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2)
                return n;
        i += len;
        ++count;
    }
    return count;
}

std::string GetExecutionPlan(FbTransaction& tr, const std::string& SQLText, int MaxVarCharLength,
                             const TTimingLog* log)
{
    if (SQLText.find("en_us") != std::string::npos)
        return rsExecutionPlanNotFound;
    // The signed cast keeps short texts from wrapping below zero. With a limit of 100, 120
    // characters pass and 121 do not.
    if (static_cast<long long>(CharacterCount(SQLText)) - 20 > MaxVarCharLength)
        return rsStatementTooLongForPlan;
    try {
        std::string plan = tr.connection().plan(tr, SQLText);
        if (!plan.empty())
            plan.erase(0, 1);  // the server's plan text begins with a line break
        return plan;
    } catch (const std::exception& e) {
        std::string text = std::string(rsExecutionPlanNotFound) + "\r\n" + formatExceptionText(e);
        if (log)
            log->LogEvent(text + "SQL: " + SQLText);
        return text;
    }
}
