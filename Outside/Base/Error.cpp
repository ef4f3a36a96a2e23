/*
 * Builds errors and reads their details back from userInfo, where the description, failure reason
 * and underlying error are ordinary entries. Readers treat a missing entry as absent rather than
 * failing, and the setters replace an earlier entry of the same key.
 */
#include "Outside/Base/Error.h"

namespace outside {

Error Error::withDescription(std::string domain, std::int64_t code, std::string description) {
    Error e(std::move(domain), code);
    e.userInfo.emplace(std::string(ErrorKey::localizedDescription), Value(std::move(description)));
    return e;
}

std::string Error::localizedDescription() const {
    auto it = userInfo.find(ErrorKey::localizedDescription);
    if (it != userInfo.end()) {
        // An entry that is not a string falls through to the generated text, as a missing one
        // does.
        if (auto s = it->second.asString()) return *s;
    }
    return domain + " error " + std::to_string(code);
}

std::optional<std::string> Error::failureReason() const {
    auto it = userInfo.find(ErrorKey::localizedFailureReason);
    if (it != userInfo.end()) {
        if (auto s = it->second.asString()) return *s;
    }
    return std::nullopt;
}

std::shared_ptr<const Error> Error::underlyingError() const {
    auto it = userInfo.find(ErrorKey::underlyingError);
    return it == userInfo.end() ? nullptr : it->second.asError();
}

Error& Error::setUnderlyingError(const Error& underlying) {
    userInfo.insert_or_assign(std::string(ErrorKey::underlyingError), Value(underlying));
    return *this;
}

Error& Error::set(std::string_view key, Value value) {
    userInfo.insert_or_assign(std::string(key), std::move(value));
    return *this;
}

std::string Error::debugDescription() const {
    std::string out = "Error Domain=" + domain + " Code=" + std::to_string(code);
    if (!userInfo.empty()) out += " " + Value(userInfo).debugDescription();
    return out;
}

bool operator==(const Error& a, const Error& b) {
    // Details count too: two errors with equal domain and code but different descriptions are
    // unequal, whereas is() compares domain and code alone.
    return a.domain == b.domain && a.code == b.code && a.userInfo == b.userInfo;
}

}  // namespace outside
