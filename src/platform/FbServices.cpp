/*
 * Opens a Firebird service manager connection on first use and answers text queries over it. Each
 * public query goes through queryText, which calls attach, so callers need no separate connect
 * step. The attachment is kept in svc_ for later queries and is given up in the destructor.
 */
#include "platform/FbClient.h"
#include "platform/FbClientInternal.h"

using namespace Firebird;
using fbdetail::Status;

FbServices::FbServices(FbServiceDefinition def) : def_(std::move(def)) {}

FbServices::~FbServices()
{
    if (!svc_)
        return;
    Status st(*lib_);
    svc_->detach(st.get());
    // A successful detach already gives up the interface reference, so release is needed only when
    // detach fails. The error itself is dropped, since a destructor must not throw.
    if (st.failed())
        svc_->release();
}

void FbServices::attach()
{
    if (svc_)
        return;
    lib_ = &FbClientLibrary::load(def_.vendorLib.empty() ? FbDriverLink::vendorLib() : def_.vendorLib);
    fbdetail::Xpb spb(*lib_, IXpbBuilder::SPB_ATTACH);
    spb.text(isc_spb_user_name, def_.user);
    spb.text(isc_spb_password, def_.password);
    if (def_.connectTimeoutSeconds > 0)
        spb.number(isc_spb_connect_timeout, def_.connectTimeoutSeconds);
    Status st(*lib_);
    std::string target = def_.attachString();
    IService* s = lib_->provider()->attachServiceManager(st.get(), target.c_str(), spb.length(), spb.buffer());
    if (st.failed())
        throw st.error();
    // Stored only after success: a failed attach leaves svc_ null, so the next query tries again.
    svc_ = s;
}

std::string FbServices::queryText(unsigned char item)
{
    attach();
    Status st(*lib_);
    const unsigned char items[] = {item};
    unsigned char answer[8192] = {};
    svc_->query(st.get(), 0, nullptr, sizeof items, items, sizeof answer, answer);
    if (st.failed())
        throw st.error();
    return fbdetail::infoText(answer, sizeof answer, item);
}

std::string FbServices::serverVersion() { return queryText(isc_info_svc_server_version); }

std::string FbServices::installationDirectory() { return queryText(isc_info_svc_get_env); }

std::string FbServices::securityDatabase() { return queryText(isc_info_svc_user_dbpath); }
