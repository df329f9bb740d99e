/*
 * Ends a statement or a client connection by deleting its row from Firebird's monitoring tables,
 * once the user has agreed. The two cancel functions pair a question with its SQL, askAndDelete
 * puts the question, and DeleteMonitoringRow runs the delete in the connection's read-write
 * transaction.
 */
#include "monitoring/MonitoringCancel.h"

#include "platform/FbClient.h"
#include "platform/MessageLayer.h"

namespace {

const char* const rsCaution = "Seien sie vorsichtig, dass kann beim Client zu einem unhervorgesehenen Verhalten führen!";

// False means the user declined and nothing was sent. A database failure arrives as an exception,
// so true means the delete was committed.
bool askAndDelete(FbConnection& connection, const std::string& question, const std::string& sql)
{
    if (!AskYesNo(question))
        return false;
    DeleteMonitoringRow(connection, sql);
    return true;
}

}  // namespace

void DeleteMonitoringRow(FbConnection& connection, const std::string& sql)
{
    FbTransaction& rw = connection.readWrite();
    try {
        rw.start();
        connection.execute(rw, sql);
        rw.commit();
    } catch (...) {
        // The next cancel must not find a transaction left open by this one.
        try {
            rw.rollback();
        } catch (const FbError&) {
        }
        // Passes on the original error; one from the rollback is dropped so that it cannot replace
        // it.
        throw;
    }
}

std::string CancelStatementSQL(int64_t id)
{
    return "DELETE FROM MON$STATEMENTS WHERE MON$STATEMENT_ID = " + std::to_string(id);
}

std::string CancelAttachmentSQL(int64_t id)
{
    return "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + std::to_string(id);
}

std::string CancelStatementQuestion(int64_t id)
{
    return "Wollen sie das Statements mit der ID " + std::to_string(id) + " wirklich beenden?\r\n\r\n" + rsCaution;
}

std::string CancelAttachmentQuestion(int64_t id)
{
    return "Wollen sie das selektierte Attachment " + std::to_string(id) +
           " wirklich beenden? Damit beenden sie die Verbindung zum Client der das Attachmend benutzt!\r\n\r\n" +
           rsCaution;
}

bool CancelStatement(FbConnection& connection, int64_t id)
{
    return askAndDelete(connection, CancelStatementQuestion(id), CancelStatementSQL(id));
}

bool CancelAttachment(FbConnection& connection, int64_t id)
{
    return askAndDelete(connection, CancelAttachmentQuestion(id), CancelAttachmentSQL(id));
}
