// The browser's session handler for apps' web authentication sessions: each request's start
// page in a web view of its own (a private data store when the app asked for an ephemeral
// session, else the profile's), watched for the navigation its callback matches. The first
// match ends the request with that URL; the page is closed then, and nothing after it counts.
//
// A custom-scheme callback is accepted only for a scheme the requesting app registered (the
// request's supported schemes): a request for another scheme ends at once with error 2 of the
// controller's domain, so no app receives a sign-in meant for another. The person closing the
// page (or the server's cancel) ends it with error 1.
//
// Runs on the main queue (requests arrive on the controller's queue and move there).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "Keystile/WebAuthenticationSession/HZWebAuthenticationSessionWebBrowserSessionManager.h"
#include "Outside/WebEngine/WebView.h"

namespace lumora::browser {

class BrowserAuthenticationSessions : public HZWebAuthenticationSessionWebBrowserSessionHandling,
                                      public std::enable_shared_from_this<BrowserAuthenticationSessions> {
public:
    static constexpr std::int64_t kCanceledCode = 1;
    static constexpr std::int64_t kSchemeNotRegisteredCode = 2;
    static constexpr std::int64_t kLoadFailedCode = 3;

    static std::shared_ptr<BrowserAuthenticationSessions> make(std::filesystem::path profile);

    void beginHandlingWebAuthenticationSessionRequest(const HZWebAuthenticationSessionRequest::Ref& request) override;
    void cancelWebAuthenticationSessionRequest(const HZWebAuthenticationSessionRequest::Ref& request) override;

    // Called on the main queue whenever the number of open sessions changes.
    std::function<void(std::size_t open)> onChange;

    // Whether a request's callback may end its session at all.
    static bool acceptsCallbackOf(const HZWebAuthenticationSessionRequest& request);

private:
    struct Session;
    explicit BrowserAuthenticationSessions(std::filesystem::path profile) : profile_(std::move(profile)) {}
    void begin(const HZWebAuthenticationSessionRequest::Ref& request);
    void end(const outside::UUID& uuid, std::optional<outside::URL> url, std::optional<outside::Error> error);

    std::filesystem::path profile_;
    std::map<outside::UUID, std::shared_ptr<Session>> sessions_;
};

// `lumora-browser --authentication-sessions`: serves web authentication sessions until none
// has been open for a while.
int serveAuthenticationSessions(const std::filesystem::path& profile);

}  // namespace lumora::browser
