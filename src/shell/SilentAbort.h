#pragma once
// The silent abort: a constructor that has already told the user why it gives up (or needs no
// message at all) raises it, and callers catch it without reporting anything.
#include <exception>

class EAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};
