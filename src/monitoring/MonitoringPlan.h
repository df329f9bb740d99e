#pragma once
// The execution plan of a statement the monitoring window sees: its text is prepared on the
// window's own connection (never executed) and the plan read from the statement information.
#include <string>

class FbTransaction;
class TTimingLog;

extern const char* const rsExecutionPlanNotFound;  // "Execution Plan konnte nicht ermittelt werden!"
extern const char* const rsStatementTooLongForPlan; // "Das SQL-Statement ist zu lange ..."

// The plan without its leading line break, or one of the two messages; raises nothing. A failure
// gives the first message with the exception's class name and message, and a timing-log line.
std::string GetExecutionPlan(FbTransaction& tr, const std::string& SQLText, int MaxVarCharLength,
                             const TTimingLog* log);

// Characters of a text: code points of UTF-8 text, bytes of anything else.
size_t CharacterCount(const std::string& text);
