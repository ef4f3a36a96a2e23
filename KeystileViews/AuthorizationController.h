// The authorization controller a view reads from its environment: each call performs its
// requests with a controller of its own, presented over the window the view is in when the
// call starts, and calls `completion` once, on the main queue, with the result or the error
// the controller reported (unchanged). Cancelling `task` (the view's task) ends the call with
// code 1001 and cancels the request in flight.
//
// A value holding nothing but its anchor provider; calls never share state. Calls are made on
// any thread and move to the main queue.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Keystile/Authorization/HZAuthorizationController.h"
#include "KeystileViews/HZAuthorizationResult.h"
#include "KeystileViews/PresentationAnchor.h"
#include "Outside/Base/Result.h"
#include "Outside/UI/Environment.h"
#include "Outside/UI/TaskHandle.h"

// A custom authorization method's identifier.
using HZAuthorizationCustomMethod = std::string;

class AuthorizationController {
public:
    using Requests = HZAuthorizationController::Requests;
    using Completion = std::function<void(outside::Result<HZAuthorizationResult>)>;

    void performRequests(Requests requests, Completion completion, outside::ui::TaskHandle task = {}) const;
    void performRequest(std::shared_ptr<HZAuthorizationRequest> request, Completion completion, outside::ui::TaskHandle task = {}) const;
    void performRequests(Requests requests, HZAuthorizationControllerRequestOptions options, Completion completion,
                         outside::ui::TaskHandle task = {}) const;
    void performRequest(std::shared_ptr<HZAuthorizationRequest> request, HZAuthorizationControllerRequestOptions options,
                        Completion completion, outside::ui::TaskHandle task = {}) const;
    // Custom methods and AutoFill-assisted requests are not offered on this platform: these
    // perform nothing and complete with code 1004.
    void performRequests(Requests requests, std::vector<HZAuthorizationCustomMethod> customMethods, Completion completion,
                         outside::ui::TaskHandle task = {}) const;
    void performRequest(std::shared_ptr<HZAuthorizationRequest> request, std::vector<HZAuthorizationCustomMethod> customMethods,
                        Completion completion, outside::ui::TaskHandle task = {}) const;
    void performAutoFillAssistedRequests(Requests requests, Completion completion, outside::ui::TaskHandle task = {}) const;
    void performAutoFillAssistedRequest(std::shared_ptr<HZAuthorizationRequest> request, Completion completion,
                                        outside::ui::TaskHandle task = {}) const;

    const PresentationAnchorProvider& presentationAnchorProvider() const { return presentationAnchorProvider_; }

private:
    friend AuthorizationController authorizationController(const outside::ui::EnvironmentValues& environment);
    explicit AuthorizationController(PresentationAnchorProvider provider) : presentationAnchorProvider_(std::move(provider)) {}

    PresentationAnchorProvider presentationAnchorProvider_;
};

// The environment value: a controller presenting over the window of the view these values
// belong to (looked up when a call starts, not now).
AuthorizationController authorizationController(const outside::ui::EnvironmentValues& environment);
