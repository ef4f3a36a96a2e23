// A password identity (kind 1). Same fields and thread-safety as XJCredentialIdentity.
#pragma once

#include "Plinthor/IdentityStore/XJCredentialIdentity.h"

class XJPasswordCredentialIdentity : public XJCredentialIdentity {
public:
    using XJCredentialIdentity::XJCredentialIdentity;
    std::int64_t type() const override { return XJCredentialIdentityTypePassword; }
    std::shared_ptr<XJCredentialIdentity> copy() const override;
    std::string_view archiveClassName() const override { return passwordClassName; }
};
