// The family service of the desktop, as the browser's child account check and the password
// manager's family groups use it: a request for the user's family record (with a cache policy),
// answered once with the record or an error. The record carries the user's age category, an
// integer whose meaning belongs to the service, and the family's members.
//
// This desktop has no family service: unless the host program installs one, every request
// fails with `kFamilyServiceErrorDomain` code 1. Tests install their own.
//
// Implementations answer on any thread; shared() and setShared() are thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"

namespace outside::desktop {

inline constexpr std::string_view kFamilyServiceErrorDomain = "outside.desktop.FamilyService";

struct FamilyRecord {
    std::int64_t ageCategory = 0;
    // The people of the family, the user among them, as the service lists them.
    struct Member {
        std::optional<std::string> vendorAccountIdentifier;
        bool isMe = false;
    };
    std::vector<Member> members;
};

class FamilyService {
public:
    virtual ~FamilyService();
    // Fetches the user's family record under `cachePolicy`; `completion` runs once.
    virtual void fetchFamily(std::int64_t cachePolicy, std::function<void(Result<FamilyRecord>)> completion) = 0;

    // The service the host installed; null on this desktop otherwise.
    static std::shared_ptr<FamilyService> shared();
    static void setShared(std::shared_ptr<FamilyService> service);
};

// One request of the family record through the shared service.
class FamilyRequest {
public:
    void setCachePolicy(std::int64_t cachePolicy) { cachePolicy_ = cachePolicy; }
    std::int64_t cachePolicy() const { return cachePolicy_; }
    // Answers once, with the record or the service's error (the unavailable error without one).
    void start(std::function<void(Result<FamilyRecord>)> completion) const;

private:
    std::int64_t cachePolicy_ = 0;
};

}  // namespace outside::desktop
