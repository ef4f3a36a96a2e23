// One entry of the "RESTRICTED_OPENER_DOMAINS" list: a domain whose pages get an opener
// restriction (1: no opener, 2: post message and close). Immutable value.
#pragma once

#include <cstdint>
#include <string>

#include "Cloakwise/SharedReference.h"

class UQRestrictedOpenerDomain {
public:
    UQRestrictedOpenerDomain(UQSharedText domain, std::int64_t openerType)
        : domain_(std::move(domain)), openerType_(openerType) {}

    const std::string& domain() const { return UQTextOf(domain_); }
    std::int64_t openerType() const { return openerType_; }
    // "<domain> - noOpener" / "postMessageAndClose" / "unknown".
    std::string description() const;

private:
    UQSharedText domain_;
    std::int64_t openerType_ = 0;
};
