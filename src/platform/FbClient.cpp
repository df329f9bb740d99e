/*
 * Wraps the calls of the Firebird client library so that failures become exceptions and a lost
 * server connection can be restored. FbClientLibrary::load opens a library once per file name,
 * FbConnection::open loads it and attaches, and a transaction gets its handle when start() is
 * called on that attachment. Errors are read from a Status into an FbError, and most go through
 * FbConnection::raise, which on a lost connection drops the attachment, may attach again and runs
 * a handler before it throws. The attachment pointer is shared with cancel() and abort() on
 * another thread, so it changes under cancelMutex_.
 */
#include "platform/FbClient.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <typeinfo>

#include "platform/FbClientInternal.h"

using namespace Firebird;

// ---------------------------------------------------------------------------------------------
// Errors

FbError::FbError(std::string className, const std::string& message, std::vector<intptr_t> errorCodes,
                 int sqlCode)
    : std::runtime_error(message), className_(std::move(className)), codes_(std::move(errorCodes)),
      sqlCode_(sqlCode)
{
}

bool FbError::hasCode(intptr_t code) const
{
    return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
}

bool FbError::isConnectionLost() const
{
    // One match anywhere in the status is enough, because the server may put a more general code
    // in front. isc_cancelled is not in the list, so a cancelled call fails without costing the
    // attachment.
    static const intptr_t lostCodes[] = {isc_network_error, isc_net_read_err,   isc_net_write_err,
                                         isc_lost_db_connection, isc_conn_lost, isc_shutdown,
                                         isc_att_shutdown,  isc_shutinprog,     isc_bad_db_handle};
    for (intptr_t c : lostCodes)
        if (hasCode(c))
            return true;
    return false;
}

bool FbError::isCancelled() const { return hasCode(isc_cancelled); }

namespace {
bool looksLikeWrongWordSize(const std::string& reason)
{
    // The loader reports the mismatch only as text, so the flag depends on this wording in the
    // dlerror() message.
    return reason.find("wrong ELF class") != std::string::npos;
}
}  // namespace

FbLibraryError::FbLibraryError(const std::string& fileName, const std::string& reason)
    : FbError("FbLibraryError", "The Firebird client library " + fileName + " cannot be loaded: " + reason),
      wrongWordSize_(looksLikeWrongWordSize(reason))
{
}

// An FbError carries its own name. For other exceptions the runtime type is demangled, so
// "St13runtime_error" becomes "std::runtime_error"; when that fails the raw type name is returned.
std::string exceptionClassName(const std::exception& e)
{
    if (auto* fb = dynamic_cast<const FbError*>(&e))
        return fb->className();
    const char* mangled = typeid(e).name();
    int status = 0;
    // The demangler allocates the text with malloc, so it must be copied and then freed; free
    // accepts the null of a failed call.
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && plain) ? plain : mangled;
    std::free(plain);
    return name;
}

std::string formatExceptionText(const std::exception& e)
{
    return "Exception class name = " + exceptionClassName(e) + "\r\n\r\nException message = " + e.what();
}

namespace fbdetail {

FbError Status::error(const std::string& context) const
{
    char buf[4096];
    // The reported length is capped at the buffer size before the text is built, and trailing line
    // feeds and zeros are then cut off.
    unsigned n = lib_.util()->formatStatus(buf, sizeof buf, raw_);
    std::string text(buf, std::min<unsigned>(n, sizeof buf));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0'))
        text.pop_back();
    std::vector<intptr_t> codes;
    // Walks the status vector, which is a run of tag and value pairs ended by isc_arg_end. A
    // counted string takes three slots (tag, length, pointer), so a step of two there would read a
    // pointer as the next tag. {isc_arg_gds, A, isc_arg_string, p, isc_arg_gds, B, isc_arg_end}
    // gives the codes A and B.
    const intptr_t* v = raw_->getErrors();
    while (v && *v != isc_arg_end) {
        intptr_t tag = v[0];
        if (tag == isc_arg_gds)
            codes.push_back(v[1]);
        v += (tag == isc_arg_cstring) ? 3 : 2;
    }
    if (text.empty())
        text = "unknown error of the client library";
    return FbError("FbError", context.empty() ? text : context + ": " + text, std::move(codes));
}

// When the builder cannot be made the constructor throws, so ~Xpb does not run and dispose() is
// not called on it; status_ is already complete and is still cleaned up.
Xpb::Xpb(FbClientLibrary& lib, unsigned kind) : status_(lib)
{
    builder_ = lib.util()->getXpbBuilder(status_.get(), kind, nullptr, 0);
    if (status_.failed())
        throw status_.error();
}

Xpb::~Xpb() { builder_->dispose(); }

void Xpb::text(unsigned char tag, const std::string& value)
{
    builder_->insertString(status_.get(), tag, value.c_str());
}

void Xpb::number(unsigned char tag, int value) { builder_->insertInt(status_.get(), tag, value); }

void Xpb::tag(unsigned char tag) { builder_->insertTag(status_.get(), tag); }

const unsigned char* Xpb::buffer() { return builder_->getBuffer(status_.get()); }

unsigned Xpb::length() { return builder_->getBufferLength(status_.get()); }

std::string infoText(const unsigned char* buf, size_t size, unsigned char item)
{
    // Each item is a tag byte, a length of two bytes with the low byte first, and the data: length
    // bytes 12 and 1 mean 12 + 256 = 268. An item that would reach beyond the buffer ends the
    // search, as does isc_info_end.
    size_t i = 0;
    while (i + 3 <= size && buf[i] != isc_info_end) {
        unsigned char tag = buf[i];
        size_t len = static_cast<size_t>(buf[i + 1]) | (static_cast<size_t>(buf[i + 2]) << 8);
        if (i + 3 + len > size)
            break;
        if (tag == item)
            return std::string(reinterpret_cast<const char*>(buf + i + 3), len);
        i += 3 + len;
    }
    return {};
}

}  // namespace fbdetail

using fbdetail::Status;

// ---------------------------------------------------------------------------------------------
// The client library

FbClientVersion parseClientVersion(const std::string& text)
{
    // In "LI-V6.3.11.33637 Firebird 3.0" the product part gives 3.0 and the build part gives
    // release 11 and build 33637. The leading 6.3 is not the product version, so a text with V6
    // but no product name stays unknown. "LI-V3.0.11.33637" alone gives 3.0, release 11.
    FbClientVersion v;
    std::smatch m;
    static const std::regex product(R"(Firebird\s+(\d+)\.(\d+))");
    static const std::regex build(R"(V(\d+)\.(\d+)\.(\d+)\.(\d+))");
    bool haveBuild = std::regex_search(text, m, build);
    int b[4] = {0, 0, 0, 0};
    if (haveBuild)
        for (int i = 0; i < 4; ++i)
            b[i] = std::atoi(m[i + 1].str().c_str());
    if (std::regex_search(text, m, product)) {
        v.major = std::atoi(m[1].str().c_str());
        v.minor = std::atoi(m[2].str().c_str());
        v.known = true;
    } else if (haveBuild && b[0] != 6) {
        // Old form without the product name: the numbers are the version itself.
        v.major = b[0];
        v.minor = b[1];
        v.known = true;
    }
    if (v.known && haveBuild) {
        v.release = b[2];
        v.build = b[3];
    }
    return v;
}

namespace {
std::mutex& libraryMutex()
{
    static std::mutex m;
    return m;
}
}  // namespace

FbClientLibrary& FbClientLibrary::load(const std::string& fileName)
{
    // Loaded libraries live for the whole program: the library keeps threads and handlers of its
    // own that must not lose their code.
    static std::map<std::string, FbClientLibrary*> loaded;
    // The lock is held through the load, so two threads asking for the same name cannot both
    // create an entry. provider() takes the same non-recursive mutex and must not be called from
    // here.
    std::lock_guard<std::mutex> lock(libraryMutex());
    auto it = loaded.find(fileName);
    if (it != loaded.end())
        return *it->second;
    if (fileName.empty())
        throw FbLibraryError(fileName, "no file name given");
    // RTLD_NOW makes unresolved symbols fail here instead of in the middle of a later call.
    // RTLD_LOCAL keeps the symbols of one client library from serving another that is loaded under
    // a different name.
    void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        throw FbLibraryError(fileName, why ? why : "dlopen failed");
    }
    using MasterFn = IMaster* (*)();
    auto getMaster = reinterpret_cast<MasterFn>(dlsym(handle, "fb_get_master_interface"));
    if (!getMaster)
        throw FbLibraryError(fileName, "it has no fb_get_master_interface (a client library of 3.0 or later is needed)");
    auto* lib = new FbClientLibrary();
    lib->fileName_ = fileName;
    lib->handle_ = handle;
    lib->master_ = getMaster();
    // This entry point is optional: when it is absent, versionText() is empty and version()
    // reports known as false.
    lib->getClientVersion_ = reinterpret_cast<void (*)(char*)>(dlsym(handle, "isc_get_client_version"));
    if (!lib->master_) {
        delete lib;
        throw FbLibraryError(fileName, "fb_get_master_interface returned nothing");
    }
    // Entered only after full success, so a failed load is tried again on the next call. The key
    // is the name as given; two spellings of one path make two entries.
    loaded.emplace(fileName, lib);
    return *lib;
}

IUtil* FbClientLibrary::util() const { return master_->getUtilInterface(); }

IProvider* FbClientLibrary::provider() const
{
    // The dispatcher is fetched on first use and kept; the lock stops two threads from fetching it
    // at once.
    std::lock_guard<std::mutex> lock(libraryMutex());
    if (!provider_)
        provider_ = master_->getDispatcher();
    return provider_;
}

std::string FbClientLibrary::versionText() const
{
    if (!getClientVersion_)
        return {};
    char buf[256] = {};
    getClientVersion_(buf);
    buf[sizeof buf - 1] = 0;
    return buf;
}

namespace {
std::mutex& driverLinkMutex()
{
    static std::mutex m;
    return m;
}
std::string& driverLinkValue()
{
    // A local static is built on first use, so other static objects may ask for the driver link
    // during start-up.
    static std::string v = FbDriverLink::defaultVendorLib;
    return v;
}
}  // namespace

std::string FbDriverLink::vendorLib()
{
    std::lock_guard<std::mutex> lock(driverLinkMutex());
    return driverLinkValue();
}

void FbDriverLink::setVendorLib(const std::string& fileName)
{
    std::lock_guard<std::mutex> lock(driverLinkMutex());
    driverLinkValue() = fileName.empty() ? std::string(defaultVendorLib) : fileName;
}

// ---------------------------------------------------------------------------------------------
// Connection definition

std::string FbConnectionDefinition::attachString() const
{
    return hostName() + "/" + std::to_string(port) + ":" + database;
}

std::string FbServiceDefinition::attachString() const
{
    return server + "/" + std::to_string(port) + ":service_mgr";
}

// ---------------------------------------------------------------------------------------------
// Transactions

namespace {
std::vector<unsigned char> transactionParameters(FbTransaction::Mode mode)
{
    return {isc_tpb_version3,
            static_cast<unsigned char>(mode == FbTransaction::Mode::ReadOnly ? isc_tpb_read : isc_tpb_write),
            isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait};
}
}  // namespace

// Does nothing when already active, so callers can call it before each statement. The connected()
// test has to come before library(), which dereferences a pointer that is null until open().
void FbTransaction::start()
{
    if (handle_)
        return;
    if (!conn_->connected())
        throw FbError("FbError", "The connection " + conn_->definition().name + " is not open");
    Status st(conn_->library());
    auto tpb = transactionParameters(mode_);
    ITransaction* t = conn_->handle()->startTransaction(st.get(), static_cast<unsigned>(tpb.size()), tpb.data());
    if (st.failed())
        conn_->raise(st.error());
    handle_ = t;
}

void FbTransaction::commit()
{
    if (!handle_)
        return;
    Status st(conn_->library());
    handle_->commit(st.get());
    if (st.failed()) {
        FbError e = st.error();
        // After a lost connection the handle is useless and is dropped. After any other failure it
        // is kept, so the transaction stays active and the caller can still roll back.
        if (e.isConnectionLost())
            forget();
        conn_->raise(e);
    }
    handle_ = nullptr;  // commit released the interface
}

void FbTransaction::rollback()
{
    if (!handle_)
        return;
    Status st(conn_->library());
    handle_->rollback(st.get());
    if (st.failed()) {
        FbError e = st.error();
        // Unlike commit(), this drops the handle after every failure, so active() is false whether
        // or not rollback() throws.
        forget();
        conn_->raise(e);
    }
    handle_ = nullptr;
}

void FbTransaction::forget()
{
    // Frees the client side interface without a commit or rollback call.
    if (handle_)
        handle_->release();
    handle_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Connection

namespace {
std::atomic<uint64_t> attachmentCounter{0};

// "Firebird X.Y" of the first version line the attachment reports.
int majorFromFirebirdVersion(const unsigned char* buf, size_t size)
{
    // Uses the same item layout as infoText. The data of the version item starts with a count byte
    // and the length byte of the first line, so the text begins at i + 5 and at most len - 2 bytes
    // belong to it. An unreadable answer gives 0.
    size_t i = 0;
    while (i + 3 <= size && buf[i] != isc_info_end) {
        unsigned char tag = buf[i];
        size_t len = static_cast<size_t>(buf[i + 1]) | (static_cast<size_t>(buf[i + 2]) << 8);
        if (i + 3 + len > size)
            break;
        if (tag == isc_info_firebird_version && len >= 2) {
            size_t textLen = buf[i + 4];
            std::string text(reinterpret_cast<const char*>(buf + i + 5), std::min(textLen, len - 2));
            FbClientVersion v = parseClientVersion(text);
            return v.known ? v.major : 0;
        }
        i += 3 + len;
    }
    return 0;
}
}  // namespace

FbConnection::FbConnection(FbConnectionDefinition def)
    : def_(std::move(def)), ro_(this, FbTransaction::Mode::ReadOnly), rw_(this, FbTransaction::Mode::ReadWrite)
{
    // Fixed at construction: a later FbDriverLink::setVendorLib affects new connections, not this
    // one.
    vendorLib_ = def_.vendorLib.empty() ? FbDriverLink::vendorLib() : def_.vendorLib;
}

FbConnection::~FbConnection() { close(); }

void FbConnection::open()
{
    if (att_)
        return;
    lib_ = &FbClientLibrary::load(vendorLib_);
    attach();
}

// Builds the whole attachment in a local pointer and publishes it in att_ at the end, so a failure
// halfway leaves the connection closed. Errors are thrown directly and not through raise(), since
// handleFailure() itself calls this method.
void FbConnection::attach()
{
    Status st(*lib_);
    fbdetail::Xpb dpb(*lib_, IXpbBuilder::DPB);
    dpb.text(isc_dpb_user_name, def_.user);
    dpb.text(isc_dpb_password, def_.password);
    if (!def_.role.empty())
        dpb.text(isc_dpb_sql_role_name, def_.role);
    dpb.text(isc_dpb_lc_ctype, def_.charset.empty() ? std::string("NONE") : def_.charset);
    dpb.number(isc_dpb_sql_dialect, def_.dialect);
    if (def_.connectTimeoutSeconds > 0)
        dpb.number(isc_dpb_connect_timeout, def_.connectTimeoutSeconds);
    std::string target = def_.attachString();
    IAttachment* a = lib_->provider()->attachDatabase(st.get(), target.c_str(), dpb.length(), dpb.buffer());
    if (st.failed())
        throw st.error();

    // The version decides whether time stamps must be bound to the legacy form.
    const unsigned char items[] = {isc_info_firebird_version, isc_info_end};
    unsigned char answer[512] = {};
    a->getInfo(st.get(), sizeof items, items, sizeof answer, answer);
    // A failed version query is tolerated: major becomes 0 and the time zone binding is skipped.
    int major = st.failed() ? 0 : majorFromFirebirdVersion(answer, sizeof answer);
    st.clear();
    if (major >= 4) {
        a->execute(st.get(), nullptr, 0, "SET BIND OF TIME ZONE TO LEGACY", static_cast<unsigned>(def_.dialect),
                   nullptr, nullptr, nullptr, nullptr);
        if (st.failed()) {
            // The error is copied before the detach, which gets a status of its own. A successful
            // detach releases the interface; after a failed one it must be released by hand.
            FbError e = st.error();
            Status st2(*lib_);
            a->detach(st2.get());
            if (st2.failed())
                a->release();
            throw e;
        }
    }
    {
        // From here on cancel() and abort() can reach the attachment. Clearing aborted_ lets a
        // connection that was aborted and then opened again use the re-attach handling once more.
        std::lock_guard<std::mutex> lock(cancelMutex_);
        att_ = a;
        aborted_ = false;
    }
    serverMajor_ = major;
    // Moves on with each attach, which is how a query notices that its statement belongs to an
    // earlier attachment.
    serial_ = ++attachmentCounter;
}

void FbConnection::close()
{
    if (!att_)
        return;
    ro_.forget();  // a detach rolls back what is still open
    rw_.forget();
    IAttachment* a;
    {
        // The pointer is taken out under the lock and detached outside it, so a cancel() that
        // comes later finds null instead of an interface being released.
        std::lock_guard<std::mutex> lock(cancelMutex_);
        a = att_;
        att_ = nullptr;
    }
    Status st(*lib_);
    a->detach(st.get());
    if (st.failed())
        a->release();
    serverMajor_ = 0;
}

// Clears the handles of both transactions and the attachment. With att_ null, a later attach() or
// open() starts afresh.
void FbConnection::dropDeadAttachment()
{
    ro_.forget();
    rw_.forget();
    IAttachment* a;
    {
        std::lock_guard<std::mutex> lock(cancelMutex_);
        a = att_;
        att_ = nullptr;
    }
    if (a) {
        Status st(*lib_);
        a->detach(st.get());  // frees the client side of a dead attachment
        if (st.failed())
            a->release();
    }
}

void FbConnection::ping()
{
    if (!att_)
        throw FbError("FbError", "The connection " + def_.name + " is not open");
    Status st(*lib_);
    att_->ping(st.get());
    if (st.failed())
        raise(st.error());
}

// The handlers have finished by the time the exception leaves, so a caller that catches it may
// find the connection attached again, but with no active transaction.
void FbConnection::raise(const FbError& e)
{
    handleFailure(e);
    throw e;
}

void FbConnection::handleFailure(const FbError& e)
{
    // Errors that leave the attachment usable pass through untouched. The other two tests stop a
    // second round of handling while re-attaching, or when there is nothing left to drop.
    if (!e.isConnectionLost() || inReattach_ || !att_)
        return;
    dropDeadAttachment();
    bool restored = false;
    // One attempt, skipped after abort() or when switched off. Its own error is swallowed because
    // the caller gets the original one; the failure shows as onLost_ running instead of
    // onRestored_.
    if (reattachOnLoss_ && !aborted_) {
        inReattach_ = true;
        try {
            attach();
            restored = true;
        } catch (const FbError&) {
        }
        inReattach_ = false;
    }
    if (restored) {
        if (onRestored_)
            onRestored_();
    } else if (onLost_) {
        onLost_();
    }
}

void FbConnection::execute(FbTransaction& tr, const std::string& sql)
{
    // Also checks that the connection is open, so att_ and lib_ can be used below. This holds
    // because tr must be one of this connection's own transactions.
    tr.start();
    Status st(*lib_);
    att_->execute(st.get(), tr.handle(), static_cast<unsigned>(sql.size()), sql.c_str(),
                  static_cast<unsigned>(def_.dialect), nullptr, nullptr, nullptr, nullptr);
    if (st.failed()) {
        FbError e = st.error();
        if (e.isConnectionLost())
            tr.forget();
        raise(e);
    }
}

std::string FbConnection::plan(FbTransaction& tr, const std::string& sql)
{
    tr.start();
    Status st(*lib_);
    IStatement* s = att_->prepare(st.get(), tr.handle(), static_cast<unsigned>(sql.size()), sql.c_str(),
                                  static_cast<unsigned>(def_.dialect), IStatement::PREPARE_PREFETCH_LEGACY_PLAN);
    if (st.failed())
        raise(st.error());
    const char* text = s->getPlan(st.get(), false);
    // The plan text belongs to the statement, so it is copied, and any error saved, before the
    // statement is freed and the status is reused.
    std::string result = (!st.failed() && text) ? text : "";
    FbError planError = st.failed() ? st.error() : FbError("", "");
    bool failed = st.failed();
    st.clear();
    // A successful free also releases the interface. A failure here only leads to the release and
    // is not reported, so the plan already read is still returned.
    s->free(st.get());
    if (st.failed())
        s->release();
    if (failed)
        raise(planError);
    return result;
}

void FbConnection::cancel()
{
    // The lock is held during the cancel call, so close() on the other thread cannot take away and
    // detach the attachment meanwhile.
    std::lock_guard<std::mutex> lock(cancelMutex_);
    if (!att_ || !lib_)
        return;
    Status st(*lib_);
    att_->cancelOperation(st.get(), fb_cancel_raise);
}

void FbConnection::abort()
{
    std::lock_guard<std::mutex> lock(cancelMutex_);
    if (!att_ || !lib_)
        return;
    // Set before the cancel, because the call it breaks may fail at once on its own thread, and
    // handleFailure() there must already see the flag to skip the re-attach.
    aborted_ = true;
    Status st(*lib_);
    att_->cancelOperation(st.get(), fb_cancel_abort);
}
