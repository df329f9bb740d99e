#pragma once
// Cancelling a running statement or ending an attachment of the monitored database: after a
// question, the statement's or attachment's row is deleted from its monitoring table in a
// read-write transaction of its own; the server then cancels or ends it.
#include <cstdint>
#include <string>

class FbConnection;

std::string CancelStatementSQL(int64_t StatementID);    // "DELETE FROM MON$STATEMENTS WHERE ..."
std::string CancelAttachmentSQL(int64_t AttachmentID);  // "DELETE FROM MON$ATTACHMENTS WHERE ..."
std::string CancelStatementQuestion(int64_t StatementID);
std::string CancelAttachmentQuestion(int64_t AttachmentID);

// Runs one of the deletes above in the connection's read-write transaction and commits. A failure
// rolls that transaction back and passes the error on.
void DeleteMonitoringRow(FbConnection& connection, const std::string& sql);

// Asks (warning box, Yes/No) and, on Yes, runs the delete in the connection's read-write
// transaction and commits. A failure rolls that transaction back and passes the error on. The
// caller keeps refresh cycles off the connection meanwhile. True when the delete ran.
bool CancelStatement(FbConnection& connection, int64_t StatementID);
bool CancelAttachment(FbConnection& connection, int64_t AttachmentID);
