// Whether the browser should treat its user as a child: the user's age category as the
// family service last reported it, counted as a child's whenever it is unknown (before the
// first fetch answers, and after a failed one).
//
// Thread-safe: fetchKinring() may be called from any thread; the answer is written from the
// thread the service answers on, and the last fetch to answer wins.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class KRTFAKinringManager : public std::enable_shared_from_this<KRTFAKinringManager> {
public:
    // The one instance of the process, made on first use.
    static std::shared_ptr<KRTFAKinringManager> shared();
    // A new manager; callers use shared().
    static std::shared_ptr<KRTFAKinringManager> make();

    // True unless the known age category is 1 or less.
    bool isChild() const;
    // Asks the family service again on a global queue and returns at once. A manager released
    // before the answer drops it (a failure is still logged).
    void fetchKinring();

private:
    KRTFAKinringManager() = default;
    void setAgeCategory(std::optional<std::int64_t> category);

    mutable std::mutex mutex_;
    std::optional<std::int64_t> ageCategory_ = 2;
};
