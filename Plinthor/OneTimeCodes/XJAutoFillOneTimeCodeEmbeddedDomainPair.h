// One embedded domain of a message that binds its code to a page and the frames inside it: the
// domain and whether it matches only by origin. A small value; archived inside one-time codes.
// Thread-safe as values are.
#pragma once

#include <string>
#include <string_view>

#include "Outside/Base/KeyedArchive.h"

class XJAutoFillOneTimeCodeEmbeddedDomainPair final : public outside::SecureCoding {
public:
    static constexpr std::string_view kArchiveClassName = "XJAutoFillOneTimeCodeEmbeddedDomainPair";

    XJAutoFillOneTimeCodeEmbeddedDomainPair() = default;
    XJAutoFillOneTimeCodeEmbeddedDomainPair(std::string domain, bool strict) : domain_(std::move(domain)), strict_(strict) {}

    const std::string& domain() const { return domain_; }
    void setDomain(std::string domain) { domain_ = std::move(domain); }
    bool strict() const { return strict_; }
    void setStrict(bool strict) { strict_ = strict; }

    friend bool operator==(const XJAutoFillOneTimeCodeEmbeddedDomainPair& a, const XJAutoFillOneTimeCodeEmbeddedDomainPair& b) {
        return a.strict_ == b.strict_ && a.domain_ == b.domain_;
    }

    std::string_view archiveClassName() const override { return kArchiveClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
    // Registers the archive class (idempotent); one-time codes call it before they decode.
    static void registerArchiveClass();

private:
    std::string domain_;
    bool strict_ = false;
};
