#include "Plinthor/Suggestions/XJSuggestedUserProvider.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

#include <unicode/unistr.h>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"

namespace {

constexpr std::size_t kDefaultLimit = 2;

// The text with its case folded the Unicode way, so "ÉLODIE" begins with "él".
std::string foldedCase(std::string_view s) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size()))).foldCase().toUTF8String(out);
    return out;
}

void sortUsers(std::vector<XJSuggestedUserPtr>& users) {
    std::stable_sort(users.begin(), users.end(), [](const auto& a, const auto& b) { return a->compare(*b) < 0; });
}

std::optional<std::string> _userNameFromSavedAccount(const KRTSavedAccount& account) {
    if (account.userIsNeverSaveMarker() || !account.user() || account.user()->empty()) return std::nullopt;
    return account.user();
}

}  // namespace

struct XJSuggestedUserProvider::State {
    std::shared_ptr<KRTSavedAccountStore> store;
    outside::dispatch::QueuePtr queue;
    std::weak_ptr<State> weakSelf;
    outside::Subscription storeChanges;
    // Absent: not loaded; empty: loaded and holding nothing. Touched on `queue` only.
    std::optional<std::vector<XJSuggestedUserPtr>> suggestedEmails;
    std::optional<std::vector<XJSuggestedUserPtr>> suggestedNonEmails;

    std::optional<std::vector<XJSuggestedUserPtr>> _allCachedSuggestedUsersWithType(XJSuggestedUserType type) const {
        if (type == XJSuggestedUserTypeEmail) return suggestedEmails;
        if (type == XJSuggestedUserTypeNonEmail) return suggestedNonEmails;
        if (type == XJSuggestedUserTypeAll && (!suggestedEmails || !suggestedNonEmails)) return std::nullopt;
        std::vector<XJSuggestedUserPtr> all;
        if (suggestedEmails) all = *suggestedEmails;
        if (suggestedNonEmails) all.insert(all.end(), suggestedNonEmails->begin(), suggestedNonEmails->end());
        sortUsers(all);
        return all;
    }

    std::optional<std::vector<XJSuggestedUserPtr>> _cachedSuggestedUsersWithType(XJSuggestedUserType type, const std::optional<std::string>& text,
                                                                                 std::size_t limit) const {
        auto users = _allCachedSuggestedUsersWithType(type);
        if (!users) return std::nullopt;
        std::vector<XJSuggestedUserPtr> out;
        const std::string typed = foldedCase(text.value_or(""));
        for (const auto& user : *users) {
            if (out.size() >= limit) break;
            if (!typed.empty()) {
                const std::string value = foldedCase(user->value());
                if (value.rfind(typed, 0) != 0 || value == typed) continue;
            }
            out.push_back(std::make_shared<XJSuggestedUser>(*user));
        }
        return out;
    }

    void _getSuggestedUsersFromSavedAccounts(const std::vector<KRTSavedAccountPtr>& accounts) {
        std::map<std::string, XJSuggestedUserPtr> emails;
        std::map<std::string, XJSuggestedUserPtr> others;
        for (const auto& account : accounts) {
            auto name = _userNameFromSavedAccount(*account);
            if (!name) continue;
            auto* kind = emails.count(*name) ? &emails : others.count(*name) ? &others : lumora_looksLikeEmailAddress(*name) ? &emails : &others;
            auto& user = (*kind)[*name];
            if (user) {
                user->setUsageFrequency(user->usageFrequency() + 1);
            } else {
                user = std::make_shared<XJSuggestedUser>(*name, kind == &emails ? XJSuggestedUserTypeEmail : XJSuggestedUserTypeNonEmail);
                user->setUsageFrequency(1);
            }
        }
        auto values = [](const std::map<std::string, XJSuggestedUserPtr>& m) {
            std::vector<XJSuggestedUserPtr> v;
            for (const auto& [k, u] : m) v.push_back(u);
            sortUsers(v);
            return v;
        };
        suggestedEmails = values(emails);
        suggestedNonEmails = values(others);
    }

    // The store changed: both caches go, so the next request loads them again.
    void _accountStoreChangedNotification(const outside::Notification&) {
        queue->async([weak = weakSelf] {
            if (auto s = weak.lock()) {
                s->suggestedEmails.reset();
                s->suggestedNonEmails.reset();
            }
        });
    }

    std::vector<XJSuggestedUserPtr> suggestions(XJSuggestedUserType type, const std::optional<std::string>& text, std::size_t limit) {
        if (auto cached = _cachedSuggestedUsersWithType(type, text, limit)) return *cached;
        std::vector<KRTSavedAccountPtr> withPasswords;
        for (const auto& account : store->savedAccounts()) {
            if (account->hasPasswordCredential()) withPasswords.push_back(account);
        }
        _getSuggestedUsersFromSavedAccounts(withPasswords);
        return _cachedSuggestedUsersWithType(type, text, limit).value_or(std::vector<XJSuggestedUserPtr>{});
    }
};

std::shared_ptr<XJSuggestedUserProvider> XJSuggestedUserProvider::sharedProvider() {
    static std::shared_ptr<XJSuggestedUserProvider> provider = makeWithStore(KRTSavedAccountStore::sharedStore());
    return provider;
}

std::shared_ptr<XJSuggestedUserProvider> XJSuggestedUserProvider::makeWithStore(std::shared_ptr<KRTSavedAccountStore> store) {
    std::shared_ptr<XJSuggestedUserProvider> provider(new XJSuggestedUserProvider());
    provider->state_ = std::make_shared<State>();
    auto& state = *provider->state_;
    state.store = std::move(store);
    char label[96];
    std::snprintf(label, sizeof label, "com.zantic.Plinthor.XJSuggestedUserProvider.%p", static_cast<const void*>(provider.get()));
    state.queue = outside::dispatch::Queue::makeSerial(label);
    state.weakSelf = provider->state_;
    state.storeChanges = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTSavedAccountStoreDidChangeNotification), state.store.get(), nullptr, [weak = state.weakSelf](const outside::Notification& n) {
            if (auto strong = weak.lock()) strong->_accountStoreChangedNotification(n);
        });
    return provider;
}

XJSuggestedUserProvider::~XJSuggestedUserProvider() = default;

void XJSuggestedUserProvider::suggestedUsersOfType(XJSuggestedUserType type, Completion completionHandler) {
    suggestedUsersOfType(type, std::nullopt, kDefaultLimit, std::move(completionHandler));
}

void XJSuggestedUserProvider::suggestedUsersOfType(XJSuggestedUserType type, const std::optional<std::string>& matchingText,
                                                   Completion completionHandler) {
    suggestedUsersOfType(type, matchingText, kDefaultLimit, std::move(completionHandler));
}

void XJSuggestedUserProvider::suggestedUsersOfType(XJSuggestedUserType type, const std::optional<std::string>& matchingText, std::size_t limit,
                                                   Completion completionHandler) {
    if (!completionHandler) return;
    state_->queue->async([state = state_, type, matchingText, limit, completionHandler] {
        completionHandler(state->suggestions(type, matchingText, limit));
    });
}

void XJSuggestedUserProvider::suggestedUsersPrioritizingExistingUsersForURL(const outside::URL& url, const std::optional<std::string>& matchingText,
                                                                            std::size_t limitForUsersNotFromURL, Completion completionHandler) {
    if (!completionHandler) return;
    const std::string text = matchingText.value_or("");
    // Without typed text every user name of the page counts; with it, only the name typed in
    // full leads (the others of the page come with the rest, in their rank).
    KRTSavedAccountMatchCriteria criteria(url, KRTSavedAccountMatchOptionExactHost,
                                          text.empty() ? KRTStringQuery::queryThatMatchesEverything() : KRTStringQuery(text, 0), nullptr,
                                          std::nullopt);
    std::vector<XJSuggestedUserPtr> pageUsers;
    for (const auto& match : state_->store->savedAccountsMatchingCriteria(criteria).matchesForPasswordAutoFill()) {
        auto name = _userNameFromSavedAccount(*match.savedAccount);
        if (!name) continue;
        if (std::any_of(pageUsers.begin(), pageUsers.end(), [&](const auto& u) { return u->value() == *name; })) continue;
        pageUsers.push_back(std::make_shared<XJSuggestedUser>(*name, XJSuggestedUserTypeAll));
    }
    if (text.empty() && !pageUsers.empty()) {
        completionHandler(pageUsers);
        return;
    }
    suggestedUsersOfType(XJSuggestedUserTypeAll, matchingText, limitForUsersNotFromURL,
                         [pageUsers, completionHandler](std::vector<XJSuggestedUserPtr> others) {
                             auto result = pageUsers;
                             for (auto& user : others) {
                                 const bool fromPage = std::any_of(pageUsers.begin(), pageUsers.end(),
                                                                   [&](const auto& u) { return u->value() == user->value(); });
                                 if (!fromPage) result.push_back(std::move(user));
                             }
                             completionHandler(std::move(result));
                         });
}
