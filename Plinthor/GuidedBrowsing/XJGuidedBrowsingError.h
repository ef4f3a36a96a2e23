// The guided-browsing client's error: the service's eight errors plus the client's own
// (invalidProxy, disconnected, unknown holding any other error). It travels in completions as
// an outside::Error of XJGuidedBrowsingErrorDomain (code = case) and is read back with
// guidedBrowsingErrorFromError. A plain value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Outside/Base/Error.h"

inline constexpr std::string_view XJGuidedBrowsingErrorDomain = "XJGuidedBrowsingErrorDomain";

class XJGuidedBrowsingError {
public:
    enum class Case : std::int64_t {
        unknown = 0,
        noConfiguration = 1,
        noSuchTab = 2,
        invalidProxy = 3,
        noBrowser = 4,
        internalError = 5,
        disconnected = 6,
        invalidFilter = 7,
        unavailable = 8,
        noSession = 9,
        invalidArgument = 10,
    };

    explicit XJGuidedBrowsingError(Case c) : case_(c) {}
    static XJGuidedBrowsingError unknown(outside::Error underlying);

    Case errorCase() const { return case_; }
    // The error `unknown` holds.
    const std::shared_ptr<const outside::Error>& underlyingError() const { return underlying_; }
    std::string description() const;
    // As an error of XJGuidedBrowsingErrorDomain (an unknown one keeps its error underneath).
    outside::Error toError() const;

    friend bool operator==(const XJGuidedBrowsingError& a, const XJGuidedBrowsingError& b) { return a.case_ == b.case_; }

private:
    Case case_;
    std::shared_ptr<const outside::Error> underlying_;
};

// Any error as the client's error: its own stay, the service's map by code, others are unknown.
XJGuidedBrowsingError guidedBrowsingErrorFromError(const outside::Error& error);
// A service error code; an unknown code is logged and answered as unknown.
XJGuidedBrowsingError guidedBrowsingErrorFromCoreError(std::int64_t code);
