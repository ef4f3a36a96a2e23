/*
 * Keeps recent sign-in events in memory, newest first. keyOf() turns a report's array into a key,
 * record() files an event under it and find() copies out the event with an equal key. The password
 * enters a key only as an HMAC under random bytes drawn per collector, so another collector's keys
 * do not match.
 */
#include "Keyminder/PinhallowAgent/SignInEventCollector.h"

#include <span>

#include "Outside/Crypto/HmacSha256.h"
#include "Outside/Crypto/Random.h"
#include "Outside/Log/Log.h"

using outside::Value;

namespace {

const outside::log::Handle& signInEventLog() {
    static const outside::log::Handle log("com.zantic.Pinhallow", "autofill");
    return log;
}

}  // namespace

SignInEventCollector::SignInEventCollector() {
    if (!outside::crypto::fillRandom(std::span<std::uint8_t>(macKey_.data(), macKey_.size())))
        signInEventLog().fault("No random key for sign-in events; none are kept", {});
    else
        hasKey_ = true;
}

// `count` must be at least 4 and `hostIndex` below it, since the size check alone guards the
// indexing.
std::optional<std::string> SignInEventCollector::keyOf(const Value::Array& a, std::size_t count, std::size_t hostIndex) const {
    if (!hasKey_ || a.size() != count) return std::nullopt;
    const std::string* user = a[0].asString();
    const auto serviceType = a[2].asInt64();
    const std::string* service = a[3].asString();
    if (user == nullptr || !serviceType || service == nullptr) return std::nullopt;
    // A missing password or host gives the same key as an empty one.
    const std::string password = a[1].asString() ? *a[1].asString() : "";
    const std::string host = a[hostIndex].asString() ? *a[hostIndex].asString() : "";
    auto mac = outside::crypto::HmacSha256::mac(outside::crypto::ByteView(macKey_.data(), macKey_.size()),
                                                outside::crypto::ByteView(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()));
    std::string k;
    // Length prefixes keep field boundaries apart: "ab", "c" gives 2:ab;1:c; while "a", "bc" gives
    // 1:a;2:bc;
    for (const auto& part : {*user, std::to_string(*serviceType), *service, host}) k += std::to_string(part.size()) + ":" + part + ";";
    k.append(reinterpret_cast<const char*>(mac.data()), mac.size());
    return k;
}

void SignInEventCollector::record(std::string key, KRTVorerodiDignInEvent event) {
    std::lock_guard l(mutex_);
    // Replaces an earlier event of the same key, and must run before `key` is moved from below.
    std::erase_if(events_, [&](const auto& e) { return e.first == key; });
    events_.emplace_front(std::move(key), std::move(event));
    if (events_.size() > kLimit) events_.pop_back();
}

std::optional<KRTVorerodiDignInEvent> SignInEventCollector::find(const std::string& key) const {
    std::lock_guard l(mutex_);
    for (const auto& [k, event] : events_)
        if (k == key) return event;
    return std::nullopt;
}
