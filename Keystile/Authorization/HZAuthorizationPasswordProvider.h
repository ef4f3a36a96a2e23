// Requests for a saved password. A request made by createRequest() carries a new provider
// of its own, not the one asked.
//
// Stateless; any thread.
#pragma once

#include <memory>

#include "Keystile/Authorization/HZAuthorizationRequest.h"

class HZAuthorizationPasswordRequest : public HZAuthorizationRequest {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationPasswordRequest";
    using HZAuthorizationRequest::HZAuthorizationRequest;
    std::string_view className() const override { return kClassName; }
};

class HZAuthorizationPasswordProvider : public HZAuthorizationProvider {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationPasswordProvider";
    std::string_view className() const override { return kClassName; }
    std::shared_ptr<HZAuthorizationPasswordRequest> createRequest() const {
        return std::make_shared<HZAuthorizationPasswordRequest>(std::make_shared<HZAuthorizationPasswordProvider>());
    }
};
