// The web authentication session a view reads from its environment: each call opens its URL in
// a web authentication session of its own, presented for the window the view is in when the
// call starts, and calls `completion` once, on the main queue, with the callback URL the page
// ended on or the session's error (unchanged). A session that reports neither, and a
// cancellation of `task`, end the call with code 1 (cancelled login); a cancellation also
// cancels the session.
//
// A value holding nothing but its anchor provider. Calls are made on any thread and move to the
// main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "Keystile/Authorization/HZWebAuthenticationSession.h"
#include "Keystile/Authorization/HZWebAuthenticationSessionCallback.h"
#include "KeystileViews/PresentationAnchor.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/UI/Environment.h"
#include "Outside/UI/TaskHandle.h"

class WebAuthenticationSession {
public:
    // Which browser session the page opens in; only `ephemeral` changes what the session asks
    // for (no cookies or other data shared with the browser). None counts as `shared`.
    struct BrowserSession {
        HZWebAuthenticationSessionStorageMode storageMode = HZWebAuthenticationSessionStorageMode::shared;
        static const BrowserSession shared, ephemeral, standalone;
    };
    using Completion = std::function<void(outside::Result<outside::URL>)>;

    // A custom-scheme callback and no extra header fields.
    void authenticate(outside::URL url, std::string callbackURLScheme, std::optional<BrowserSession> preferredBrowserSession,
                      Completion completion, outside::ui::TaskHandle task = {}) const;
    void authenticate(outside::URL url, HZWebAuthenticationSessionCallback::Ref callback, std::optional<BrowserSession> preferredBrowserSession,
                      std::map<std::string, std::string> additionalHeaderFields, Completion completion,
                      outside::ui::TaskHandle task = {}) const;
    // The network attribution identifier is kept with the call; the session is not told it.
    void authenticate(outside::URL url, HZWebAuthenticationSessionCallback::Ref callback, std::optional<BrowserSession> preferredBrowserSession,
                      std::map<std::string, std::string> additionalHeaderFields,
                      std::optional<std::string> networkAttributionApplicationBundleIdentifier, Completion completion,
                      outside::ui::TaskHandle task = {}) const;

    const PresentationAnchorProvider& presentationAnchorProvider() const { return presentationAnchorProvider_; }

private:
    friend WebAuthenticationSession webAuthenticationSession(const outside::ui::EnvironmentValues& environment);
    explicit WebAuthenticationSession(PresentationAnchorProvider provider) : presentationAnchorProvider_(std::move(provider)) {}

    PresentationAnchorProvider presentationAnchorProvider_;
};

inline const WebAuthenticationSession::BrowserSession WebAuthenticationSession::BrowserSession::shared{HZWebAuthenticationSessionStorageMode::shared};
inline const WebAuthenticationSession::BrowserSession WebAuthenticationSession::BrowserSession::ephemeral{HZWebAuthenticationSessionStorageMode::ephemeral};
inline const WebAuthenticationSession::BrowserSession WebAuthenticationSession::BrowserSession::standalone{HZWebAuthenticationSessionStorageMode::standalone};

// The environment value: a session presented for the window of the view these values belong to
// (looked up when a call starts).
WebAuthenticationSession webAuthenticationSession(const outside::ui::EnvironmentValues& environment);
