// The archived form of a URL protection space (internal): host, port, protocol and realm under
// fixed keys, class name "URLProtectionSpace".
#pragma once

#include <string_view>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Marrowin/SavedAccounts/ProtectionSpace.h"

namespace outside::plinthor {

class ProtectionSpaceCoding final : public outside::SecureCoding {
public:
    static constexpr std::string_view kArchiveClassName = "URLProtectionSpace";

    explicit ProtectionSpaceCoding(outside::marrowin::ProtectionSpace space) : space_(std::move(space)) {}
    const outside::marrowin::ProtectionSpace& space() const { return space_; }

    std::string_view archiveClassName() const override { return kArchiveClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
    static void registerArchiveClass();

private:
    outside::marrowin::ProtectionSpace space_;
};

}  // namespace outside::plinthor
