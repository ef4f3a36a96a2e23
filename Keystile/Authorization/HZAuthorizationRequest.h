// The base of every authorization request: the provider that made it and the presentation
// styles it accepts (the modal style only, unless a kind says otherwise). Archiving writes
// nothing and a decoded base request has no provider; a copy is the same object.
//
// The provider is set once at construction; safe to read from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "Keystile/Authorization/HZAuthorizationProvider.h"
#include "Keystile/Authorization/HZAuthorizationRequestStyle.h"

class HZAuthorizationRequest : public outside::SecureCoding, public std::enable_shared_from_this<HZAuthorizationRequest> {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationRequest";

    explicit HZAuthorizationRequest(std::shared_ptr<HZAuthorizationProvider> provider) : provider_(std::move(provider)) {}
    virtual ~HZAuthorizationRequest() = default;

    const std::shared_ptr<HZAuthorizationProvider>& provider() const { return provider_; }
    virtual bool supportsStyle(HZAuthorizationRequestStyle style) const { return style == HZAuthorizationRequestStyle::modal; }
    // The class name as apps see it (used in messages such as "does not support ...").
    virtual std::string_view className() const { return kClassName; }
    std::shared_ptr<HZAuthorizationRequest> copy() { return shared_from_this(); }

    std::string_view archiveClassName() const override { return className(); }
    void encodeWithCoder(outside::KeyedArchiver&) const override {}

private:
    std::shared_ptr<HZAuthorizationProvider> provider_;
};
