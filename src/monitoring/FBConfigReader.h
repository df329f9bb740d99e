#pragma once
// The server configuration as RDB$CONFIG reports it (server 4.0 and later), read into plain rows
// for the configuration viewer.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FbClient.h"

struct RFBConfig {
    int32_t RDB_CONFIG_ID = 0;
    std::string RDB_CONFIG_NAME;
    std::string RDB_CONFIG_VALUE;    // empty for an entry without a value
    std::string RDB_CONFIG_DEFAULT;
    bool RDB_CONFIG_IS_SET = false;
    std::string RDB_CONFIG_SOURCE;
};

// The viewer's query, line by line, ordered by the configuration ID.
const std::vector<std::string>& FBConfigQueryLines();

// The table exists from server 4.0 on; below that the button only explains that.
bool FBConfigAvailable(bool FB_Version_Greater_or_Equal_40);
std::string FBConfigRefusalText();

// One result row: ID as integer, name, value and default as text (Null as empty), is-set as
// Boolean, source as text. A row whose ID or flag is no value of its kind raises.
RFBConfig FBConfigRowOf(const FbRow& row);
// Appends the rows in their order; a row that raises leaves the rows appended before it.
void AppendFBConfigRows(const std::vector<FbRow>& result, std::vector<RFBConfig>& rows);

// The viewer reads on an attachment of its own, made from the monitoring window's connection
// definition, so that a refresh cycle running on the window's connection in a worker thread is
// never disturbed; its read-only, read-committed transaction is the viewer's own transaction.
std::unique_ptr<FbConnection> OpenFBConfigConnection(const FbConnectionDefinition& windowConnection);

// Runs the query in tr and appends its rows; the transaction is committed afterwards. A failure
// (an older server, a lost connection) is raised after the rows read so far were appended.
void ReadFBConfig(FbTransaction& tr, std::vector<RFBConfig>& rows);

// A read of the configuration on an attachment of its own that another thread can end: the viewer
// reads on a worker thread and aborts the attachment when the server does not answer in time.
class TFBConfigRead {
public:
    explicit TFBConfigRead(FbConnectionDefinition windowConnection) : definition_(std::move(windowConnection)) {}
    // Worker thread: attaches, reads and appends as ReadFBConfig does; raises what failed.
    void Read(std::vector<RFBConfig>& rows);
    // Any thread: ends the read at once; the read then fails as a lost connection.
    void Abort();

private:
    FbConnectionDefinition definition_;
    std::mutex mutex_;
    std::shared_ptr<FbConnection> connection_;
    bool aborted_ = false;
};
