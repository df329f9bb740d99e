#pragma once
// Shared by the sources of the client layer only: status handling over the library's interfaces.
#include <firebird/Interface.h>

#include "platform/FbClient.h"

namespace fbdetail {

// A status object of the library, disposed with the wrapper.
class Status {
public:
    explicit Status(FbClientLibrary& lib) : lib_(lib), raw_(lib.master()->getStatus()), wrap_(raw_) {}
    ~Status() { raw_->dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    Firebird::CheckStatusWrapper* operator&() { return &wrap_; }
    Firebird::CheckStatusWrapper* get() { return &wrap_; }
    bool failed() const { return (raw_->getState() & Firebird::IStatus::STATE_ERRORS) != 0; }
    void clear() { wrap_.init(); }
    // The error of the last call as an FbError (className "FbError").
    FbError error(const std::string& context = {}) const;

private:
    FbClientLibrary& lib_;
    Firebird::IStatus* raw_;
    Firebird::CheckStatusWrapper wrap_;
};

// Builds a buffer of parameter items (DPB, SPB, TPB) through the library's builder.
class Xpb {
public:
    Xpb(FbClientLibrary& lib, unsigned kind);
    ~Xpb();
    void text(unsigned char tag, const std::string& value);
    void number(unsigned char tag, int value);
    void tag(unsigned char tag);
    const unsigned char* buffer();
    unsigned length();

private:
    Status status_;
    Firebird::IXpbBuilder* builder_;
};

// Reads one item of a "tag, 2-byte length, data" info answer; empty when it is missing.
std::string infoText(const unsigned char* buf, size_t size, unsigned char item);

}  // namespace fbdetail
