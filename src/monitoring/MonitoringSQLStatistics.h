#pragma once
// Statistics per SQL text and client host over the whole monitoring time: how often a text was
// started as a new statement, when its last execution began, how long it ran in total and on
// average, and the pages and records its executions touched. The statement converter calls it for
// every new statement row; the statement refresh for statements that changed or ended.
struct RStatement;
class TSQLList;
class TAttachmentsList;

// NewStatement: a row that appeared this cycle (the only thing counted as an execution).
// Executing: the statement's counters changed this cycle. Finished: it ended or went.
void UpdateSQLStatistics(TSQLList& SQLList, const TAttachmentsList& AttachmentsList, bool NewStatement,
                         bool Finished, bool Executing, const RStatement& Statement);
