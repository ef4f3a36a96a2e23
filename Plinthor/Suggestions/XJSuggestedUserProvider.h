// Suggests the user names the user already uses elsewhere: e-mail addresses and other user
// names taken from the saved accounts, the most used first, filtered by what has been typed;
// a variant puts first the names already saved for the page being edited.
//
// The two caches (e-mail addresses, other names) are filled by the first request and cleared
// whenever the saved-account store changes. All cache work happens on the provider's serial
// queue "com.zantic.Plinthor.XJSuggestedUserProvider.<address>"; completions of the plain
// requests run there. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/URL.h"
#include "Plinthor/Suggestions/XJSuggestedUser.h"

class KRTSavedAccountStore;

class XJSuggestedUserProvider : public std::enable_shared_from_this<XJSuggestedUserProvider> {
public:
    using Completion = std::function<void(std::vector<XJSuggestedUserPtr>)>;

    // The process's provider, on the shared saved-account store.
    static std::shared_ptr<XJSuggestedUserProvider> sharedProvider();
    // A provider on another store (tests, tools).
    static std::shared_ptr<XJSuggestedUserProvider> makeWithStore(std::shared_ptr<KRTSavedAccountStore> store);
    ~XJSuggestedUserProvider();

    void suggestedUsersOfType(XJSuggestedUserType type, Completion completionHandler);
    void suggestedUsersOfType(XJSuggestedUserType type, const std::optional<std::string>& matchingText, Completion completionHandler);
    void suggestedUsersOfType(XJSuggestedUserType type, const std::optional<std::string>& matchingText, std::size_t limit,
                              Completion completionHandler);
    // The page's own user names first (all of them), then up to `limitForUsersNotFromURL` others.
    void suggestedUsersPrioritizingExistingUsersForURL(const outside::URL& url, const std::optional<std::string>& matchingText,
                                                       std::size_t limitForUsersNotFromURL, Completion completionHandler);

    struct State;

private:
    XJSuggestedUserProvider() = default;
    std::shared_ptr<State> state_;
};
