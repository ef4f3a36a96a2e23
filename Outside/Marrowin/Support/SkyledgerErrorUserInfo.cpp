/*
 * Picks the details of an error that may be shown in logs, a numeric retry time and the distinct
 * codes of the per-item errors, and registers that picker for one error domain. The picker works
 * from the error it is given and keeps no state between calls.
 */
#include "Outside/Marrowin/Support/SkyledgerErrorUserInfo.h"

#include <algorithm>
#include <vector>

#include "Outside/Base/PrivacyPreservingUserInfo.h"

namespace {
// The record database's domain and the keys of the details it sets.
constexpr const char* kSkyledgerErrorDomain = "QSErrorDomain";
constexpr const char* kRetryAfterKey = "QSErrorRetryAfterKey";
constexpr const char* kPartialErrorsByItemIDKey = "QSPartialErrorsByItemIDKey";
constexpr std::int64_t kPartialFailureCode = 2;

outside::Value::Dictionary skyledgerUserInfo(const outside::Error& error) {
    outside::Value::Dictionary info;
    // A retry value that is not a number is dropped, so no text can come through under this key.
    if (auto it = error.userInfo.find(kRetryAfterKey); it != error.userInfo.end() && it->second.isNumber()) {
        info["retryAfter"] = it->second;
    }
    if (error.code == kPartialFailureCode) {
        auto it = error.userInfo.find(kPartialErrorsByItemIDKey);
        if (it != error.userInfo.end()) {
            if (const auto* items = it->second.asDictionary()) {
                // The item identifiers are record and zone names, which may tell of user data:
                // only the codes, each once.
                std::vector<std::int64_t> codes;
                // Values that are not errors are skipped. Items with the codes 9, 4 and 9 give [4,
                // 9]: std::unique drops only neighbouring duplicates, so the sort has to come
                // first.
                for (const auto& [item, value] : *items) {
                    if (auto itemError = value.asError()) codes.push_back(itemError->code);
                }
                std::sort(codes.begin(), codes.end());
                codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
                outside::Value::Array list;
                for (auto code : codes) list.emplace_back(code);
                // Set even when no item held an error; the list is then empty.
                info["partialErrorCodes"] = outside::Value(std::move(list));
            }
        }
    }
    return info;
}
}  // namespace

void lumora_setUpSkyledgerPrivacyPreservingUserInfoProvider() {
    outside::setPrivacyPreservingUserInfoProvider(kSkyledgerErrorDomain, skyledgerUserInfo);
}
