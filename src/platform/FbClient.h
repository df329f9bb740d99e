#pragma once
// Our thin layer over the Firebird client library (libfbclient, its object-oriented interface).
// The library is loaded at run time by file name (the driver link's VendorLib) and never unloaded.
// Qt-free. A connection, its two transactions and the queries on it are used by one thread at a
// time; only FbConnection::cancel() may be called from another thread while a call runs.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Variant.h"

namespace Firebird {
class IMaster;
class IUtil;
class IProvider;
class IAttachment;
class ITransaction;
class IStatement;
class IMessageMetadata;
class IService;
}  // namespace Firebird

// ---------------------------------------------------------------------------------------------
// Errors. Every failure of this layer is an FbError (or a subclass). className() is what
// "Exception class name = %s" shows; what() is the message with the server's status texts.
// Passwords never appear in either.
class FbError : public std::runtime_error {
public:
    FbError(std::string className, const std::string& message, std::vector<intptr_t> errorCodes = {},
            int sqlCode = 0);
    const std::string& className() const { return className_; }
    const std::vector<intptr_t>& errorCodes() const { return codes_; }  // ISC codes in status order
    bool hasCode(intptr_t code) const;
    intptr_t firstCode() const { return codes_.empty() ? 0 : codes_.front(); }
    int sqlCode() const { return sqlCode_; }
    // The server or the network went away (network error, shutdown, attachment deleted).
    bool isConnectionLost() const;
    // The running call was cancelled (cancel(), a deleted statement).
    bool isCancelled() const;

private:
    std::string className_;
    std::vector<intptr_t> codes_;
    int sqlCode_ = 0;
};

// The client library cannot be loaded or lacks its entry points.
class FbLibraryError : public FbError {
public:
    FbLibraryError(const std::string& fileName, const std::string& reason);
    // dlopen refused a library of the other word size ("wrong ELF class").
    bool wrongWordSize() const { return wrongWordSize_; }

private:
    bool wrongWordSize_ = false;
};

// "Exception class name = %s\r\n\r\nException message = %s" of any exception.
std::string exceptionClassName(const std::exception& e);
std::string formatExceptionText(const std::exception& e);

// ---------------------------------------------------------------------------------------------
// The client library.
struct FbClientVersion {
    int major = 0;
    int minor = 0;
    int release = 0;
    int build = 0;
    bool known = false;
};

// "LI-V6.3.11.33637 Firebird 3.0": major.minor from "Firebird X.Y", release and build from the
// numbers after "V6."; unknown when the text has neither form.
FbClientVersion parseClientVersion(const std::string& text);

class FbClientLibrary {
public:
    // Loads the library once per file name (thread-safe); throws FbLibraryError.
    static FbClientLibrary& load(const std::string& fileName);

    const std::string& fileName() const { return fileName_; }
    Firebird::IMaster* master() const { return master_; }
    Firebird::IUtil* util() const;
    Firebird::IProvider* provider() const;  // the dispatcher, one per library
    std::string versionText() const;        // isc_get_client_version
    FbClientVersion version() const { return parseClientVersion(versionText()); }

private:
    FbClientLibrary() = default;
    std::string fileName_;
    void* handle_ = nullptr;
    Firebird::IMaster* master_ = nullptr;
    mutable Firebird::IProvider* provider_ = nullptr;
    void (*getClientVersion_)(char*) = nullptr;
};

// The driver link: which client library the program uses (program setting VendorLib).
struct FbDriverLink {
    static constexpr const char* defaultVendorLib = "libfbclient.so.2";
    static std::string vendorLib();
    static void setVendorLib(const std::string& fileName);  // empty → the default
};

// ---------------------------------------------------------------------------------------------
// A typed connection definition (never "Name=Value" text that a value could break into).
struct FbConnectionDefinition {
    std::string name;           // e.g. "FB_Pooled_1"; for messages only
    std::string database;       // path or alias on the server
    std::string server;         // host name or address; ignored when local
    int port = 3050;
    bool local = true;          // the local server over loopback, never an embedded engine
    std::string user = "SYSDBA";
    std::string password;
    std::string role;
    std::string charset = "NONE";
    int dialect = 3;
    int connectTimeoutSeconds = 15;
    std::string vendorLib;      // empty → FbDriverLink::vendorLib()

    // "host/port:database" as the client library takes it (no password in it).
    std::string attachString() const;
    std::string hostName() const { return local ? std::string("127.0.0.1") : server; }
};

class FbConnection;

class FbTransaction {
public:
    enum class Mode { ReadOnly, ReadWrite };  // both read committed (record versions), wait
    Mode mode() const { return mode_; }
    FbConnection& connection() const { return *conn_; }

    void start();      // starts when not active
    void commit();     // commits when active
    void rollback();   // rolls back when active
    bool active() const { return handle_ != nullptr; }

    Firebird::ITransaction* handle() const { return handle_; }

private:
    friend class FbConnection;
    FbTransaction(FbConnection* c, Mode m) : conn_(c), mode_(m) {}
    void forget();  // the attachment died; the handle is no longer usable
    FbConnection* conn_;
    Mode mode_;
    Firebird::ITransaction* handle_ = nullptr;
};

class FbConnection {
public:
    explicit FbConnection(FbConnectionDefinition def);
    ~FbConnection();  // rolls back, detaches; never throws
    FbConnection(const FbConnection&) = delete;
    FbConnection& operator=(const FbConnection&) = delete;

    const FbConnectionDefinition& definition() const { return def_; }
    const std::string& vendorLib() const { return vendorLib_; }

    // Attaches (within the definition's connect time-out). On servers 4.0 and later it runs
    // "SET BIND OF TIME ZONE TO LEGACY" so time stamps arrive as the 3.0 client decodes them.
    void open();
    void close();       // rolls back open transactions and detaches; errors are dropped
    bool connected() const { return att_ != nullptr; }
    void ping();        // a round trip; throws (and handles a loss) like any call

    FbTransaction& readOnly() { return ro_; }
    FbTransaction& readWrite() { return rw_; }

    // Runs one statement without a result set in tr (started when not active).
    void execute(FbTransaction& tr, const std::string& sql);
    // The plan of sql, prepared in tr and never executed; the statement is freed at once.
    // A statement without a plan (e.g. COMMIT) gives the empty text.
    std::string plan(FbTransaction& tr, const std::string& sql);

    // Cancels the call that another thread runs on this connection (it fails as cancelled).
    void cancel();
    // Ends the call that another thread runs at once, even against a server that no longer
    // answers, by closing the client side of the attachment (the server rolls back). The call
    // fails as a lost connection, without the immediate re-attach: the attachment is not used
    // again, and attaching anew is the caller's business.
    void abort();
    bool aborted() const { return aborted_; }

    // Major version of the server as the attachment reports it (0 when not connected).
    int serverMajorVersion() const { return serverMajor_; }

    // Lost handling: a call that fails with a lost-connection error tries one immediate re-attach
    // (none after abort()). When it succeeds, onRestored
    // runs; when it fails, onLost runs. In both cases the failing call still throws. The handlers
    // run on the thread that made the call.
    void setLostHandler(std::function<void()> handler) { onLost_ = std::move(handler); }
    void setRestoredHandler(std::function<void()> handler) { onRestored_ = std::move(handler); }
    // Off: a lost connection only raises onLost (used by throw-away connections).
    void setReattachOnLoss(bool on) { reattachOnLoss_ = on; }

    // A number unique over the process for each successful attach; statements prepared on an
    // earlier attach are re-prepared.
    uint64_t attachmentSerial() const { return serial_; }

    Firebird::IAttachment* handle() const { return att_; }
    FbClientLibrary& library() const { return *lib_; }

    // Throws the FbError of a failed call after the loss handling described above.
    [[noreturn]] void raise(const FbError& e);

private:
    void attach();
    void dropDeadAttachment();
    void handleFailure(const FbError& e);

    FbConnectionDefinition def_;
    std::string vendorLib_;
    FbClientLibrary* lib_ = nullptr;
    Firebird::IAttachment* att_ = nullptr;
    FbTransaction ro_;
    FbTransaction rw_;
    std::mutex cancelMutex_;  // guards att_ against cancel() and abort() from another thread
    std::atomic<bool> aborted_{false};
    uint64_t serial_ = 0;
    int serverMajor_ = 0;
    bool reattachOnLoss_ = true;
    bool inReattach_ = false;
    std::function<void()> onLost_;
    std::function<void()> onRestored_;
};

// ---------------------------------------------------------------------------------------------
// A query: text set once, prepared on first use and re-executed; open() fetches all rows.
// Named parameters ":Name" are bound by setParam (outside of quotes and comments).
using FbRow = std::vector<Variant>;

class FbQuery {
public:
    FbQuery() = default;
    explicit FbQuery(std::string sql) { setSql(std::move(sql)); }
    ~FbQuery();
    FbQuery(const FbQuery&) = delete;
    FbQuery& operator=(const FbQuery&) = delete;

    void setSql(std::string sql);
    void setSqlLines(const std::vector<std::string>& lines);  // joined with CR LF
    const std::string& sql() const { return sql_; }

    void setParam(const std::string& name, Variant value);

    // Prepares (again after a text change or a re-attach) in tr's connection.
    void prepare(FbTransaction& tr);
    // Executes in tr (started when not active) and fetches every row.
    void open(FbTransaction& tr);
    // Executes a statement without a result set.
    void execute(FbTransaction& tr);
    void close();  // drops the fetched rows (the prepared statement stays)
    void unprepare();

    bool isOpen() const { return open_; }
    size_t rowCount() const { return rows_.size(); }
    const std::vector<FbRow>& rows() const { return rows_; }
    const FbRow& row(size_t i) const { return rows_.at(i); }

    size_t fieldCount() const { return fieldNames_.size(); }
    const std::vector<std::string>& fieldNames() const { return fieldNames_; }  // aliases, upper case
    int fieldIndex(const std::string& name) const;                            // -1 when missing
    const Variant& value(size_t row, const std::string& field) const;          // throws FbError

    // Cursor over the fetched rows, in the style of the original program's datasets.
    void first() { pos_ = 0; }
    bool eof() const { return pos_ >= rows_.size(); }
    void next() { ++pos_; }
    const Variant& field(size_t index) const;                 // of the current row
    const Variant& fieldByName(const std::string& name) const;

    // The plan of the prepared statement (statement information item 22).
    std::string plan();

private:
    struct Column {
        unsigned type = 0;
        int scale = 0;
        int subType = 0;
        unsigned length = 0;
        unsigned charset = 0;
        unsigned offset = 0;
        unsigned nullOffset = 0;
    };
    void ensurePrepared(FbTransaction& tr);
    void describeOutput();
    void fetchAll(FbTransaction& tr);
    FbRow decodeRow(FbTransaction& tr, const unsigned char* buf);
    std::vector<unsigned char> buildInput(Firebird::IMessageMetadata*& meta);
    void releaseStatement();
    std::vector<Column> columns_;
    std::string sql_;
    std::string preparedSql_;               // ":Name" replaced by "?"
    std::vector<std::string> paramOrder_;   // the name of each "?" in order
    std::unordered_map<std::string, Variant> params_;
    Firebird::IStatement* stmt_ = nullptr;
    Firebird::IMessageMetadata* outMeta_ = nullptr;
    FbConnection* conn_ = nullptr;
    uint64_t serial_ = 0;
    std::string preparedFrom_;  // the text the statement was prepared from
    std::vector<std::string> fieldNames_;
    std::vector<FbRow> rows_;
    size_t pos_ = 0;
    bool open_ = false;
};

// ---------------------------------------------------------------------------------------------
// The services manager of a server.
struct FbServiceDefinition {
    std::string server = "127.0.0.1";
    int port = 3050;
    std::string user = "SYSDBA";
    std::string password;
    int connectTimeoutSeconds = 15;
    std::string vendorLib;  // empty → FbDriverLink::vendorLib()
    std::string attachString() const;  // "host/port:service_mgr"
};

class FbServices {
public:
    explicit FbServices(FbServiceDefinition def);
    ~FbServices();
    FbServices(const FbServices&) = delete;
    FbServices& operator=(const FbServices&) = delete;

    std::string serverVersion();          // e.g. "LI-V3.0.11.33637 Firebird 3.0"
    std::string installationDirectory();  // the server's root ($FIREBIRD)
    std::string securityDatabase();       // the path of its security database

private:
    void attach();
    std::string queryText(unsigned char item);
    FbServiceDefinition def_;
    FbClientLibrary* lib_ = nullptr;
    Firebird::IService* svc_ = nullptr;
};
