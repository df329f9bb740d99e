/*
 * Reads RDB$CONFIG over a separate attachment and turns the result into plain rows.
 * TFBConfigRead::Read opens the attachment, publishes it under the mutex so that Abort can reach
 * it, and hands a transaction to ReadFBConfig, which runs the query and converts row by row. The
 * mutex guards connection_ and aborted_, the state shared by the reading and the aborting thread.
 */
#include "monitoring/FBConfigReader.h"

#include "platform/Localizer.h"

const std::vector<std::string>& FBConfigQueryLines()
{
    static const std::vector<std::string> lines = {
        "SELECT",
        "  RDB$CONFIG.RDB$CONFIG_ID,",
        "  RDB$CONFIG.RDB$CONFIG_NAME,",
        "  RDB$CONFIG.RDB$CONFIG_VALUE,",
        "  RDB$CONFIG.RDB$CONFIG_DEFAULT,",
        "  RDB$CONFIG.RDB$CONFIG_IS_SET,",
        "  RDB$CONFIG.RDB$CONFIG_SOURCE",
        "FROM",
        "  RDB$CONFIG",
        "ORDER BY",
        "  RDB$CONFIG.RDB$CONFIG_ID",
    };
    return lines;
}

bool FBConfigAvailable(bool FB_Version_Greater_or_Equal_40) { return FB_Version_Greater_or_Equal_40; }

std::string FBConfigRefusalText()
{
    return Loc("Die Anzeige der Config Tabelle funktioniert nur mit dem Firebird-Server >= 4.0!");
}

RFBConfig FBConfigRowOf(const FbRow& row)
{
    // The columns are taken by position, so the indexes below must follow the select list of
    // FBConfigQueryLines.
    if (row.size() < 6) throw FbError("EFBConfigRow", "RDB$CONFIG row with " + std::to_string(row.size()) + " columns");
    RFBConfig r;
    r.RDB_CONFIG_ID = row[0].toInt();
    r.RDB_CONFIG_NAME = row[1].displayText();
    r.RDB_CONFIG_VALUE = row[2].displayText();
    r.RDB_CONFIG_DEFAULT = row[3].displayText();
    r.RDB_CONFIG_IS_SET = row[4].toBool();
    r.RDB_CONFIG_SOURCE = row[5].displayText();
    return r;
}

void AppendFBConfigRows(const std::vector<FbRow>& result, std::vector<RFBConfig>& rows)
{
    for (const FbRow& row : result) rows.push_back(FBConfigRowOf(row));
}

std::unique_ptr<FbConnection> OpenFBConfigConnection(const FbConnectionDefinition& windowConnection)
{
    FbConnectionDefinition def = windowConnection;
    def.name += "_Config";
    auto connection = std::make_unique<FbConnection>(std::move(def));
    // An abort has to stay final: a connection that attached again could carry on with a read that
    // was meant to end.
    connection->setReattachOnLoss(false);
    connection->open();
    return connection;
}

void ReadFBConfig(FbTransaction& tr, std::vector<RFBConfig>& rows)
{
    FbQuery query;
    query.setSqlLines(FBConfigQueryLines());
    try {
        query.open(tr);
        AppendFBConfigRows(query.rows(), rows);
        query.close();
        tr.commit();
    } catch (...) {
        // A rollback can fail too, for instance on a lost connection. Its error is swallowed so
        // that the rethrow below delivers the first one.
        try {
            tr.rollback();
        } catch (...) {
        }
        throw;
    }
}

void TFBConfigRead::Read(std::vector<RFBConfig>& rows)
{
    // Declared before the release guard and so destroyed after it: the guard clears connection_
    // first, then this last reference goes.
    std::shared_ptr<FbConnection> connection = OpenFBConfigConnection(definition_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connection_ = connection;
        // An abort while attaching found nothing to end: the read ends on its first call.
        if (aborted_) connection->abort();
    }
    // The attachment is closed here, on the reading thread, never by the viewer that aborts.
    struct Release {
        TFBConfigRead& read;
        ~Release()
        {
            std::lock_guard<std::mutex> lock(read.mutex_);
            read.connection_.reset();
        }
    } release{*this};
    ReadFBConfig(connection->readOnly(), rows);
}

void TFBConfigRead::Abort()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Nothing sets the flag back, so a later Read on the same object is aborted as well.
    aborted_ = true;
    if (connection_) connection_->abort();
}
