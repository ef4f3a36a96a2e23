// A one-time code identity (kind 4). Same fields and thread-safety as XJCredentialIdentity.
#pragma once

#include "Plinthor/IdentityStore/XJCredentialIdentity.h"

class XJOneTimeCodeCredentialIdentity : public XJCredentialIdentity {
public:
    using XJCredentialIdentity::XJCredentialIdentity;
    std::int64_t type() const override { return XJCredentialIdentityTypeOneTimeCode; }
    std::shared_ptr<XJCredentialIdentity> copy() const override;
    std::string_view archiveClassName() const override { return oneTimeCodeClassName; }
};
