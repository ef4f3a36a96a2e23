/*
 * Keeps a process-wide table of providers by error domain under one mutex; the lookup copies the
 * matching provider out and runs it, and the suffix function formats what it returned.
 */
#include "Outside/Base/PrivacyPreservingUserInfo.h"

#include <map>
#include <mutex>

namespace outside {

namespace {
struct Providers {
    std::mutex mutex;
    std::map<std::string, PrivacyPreservingUserInfoProvider, std::less<>> byDomain;
};
Providers& providers() {
    static auto* shared = new Providers;
    return *shared;
}
}  // namespace

void setPrivacyPreservingUserInfoProvider(std::string domain, PrivacyPreservingUserInfoProvider provider) {
    auto& all = providers();
    std::lock_guard lock(all.mutex);
    all.byDomain[std::move(domain)] = std::move(provider);
}

std::optional<Value::Dictionary> privacyPreservingUserInfo(const Error& error) {
    PrivacyPreservingUserInfoProvider provider;
    {
        auto& all = providers();
        std::lock_guard lock(all.mutex);
        auto it = all.byDomain.find(error.domain);
        // An empty function may be registered, and counts as no provider.
        if (it == all.byDomain.end() || !it->second) return std::nullopt;
        // The copy lets the provider run after the lock is released: it may call back into these
        // functions without deadlock, and a concurrent replacement cannot destroy it mid-call.
        provider = it->second;
    }
    return provider(error);
}

std::string privacyPreservingUserInfoSuffix(const Error& error) {
    auto info = privacyPreservingUserInfo(error);
    if (!info || info->empty()) return {};
    std::string out = " {";
    bool first = true;
    for (const auto& [key, value] : *info) {
        if (!first) out += ", ";
        first = false;
        out += key + "=" + value.debugDescription();
    }
    return out + "}";
}

}  // namespace outside
