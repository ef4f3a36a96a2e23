/*
 * Keeps website verdicts in three ordered maps in memory, two by address and one by domain, and
 * hands them out as copies. Callers reach the store only through the factory at the end, since the
 * class has internal linkage. Each call takes the one mutex for its whole length, so a reader sees
 * a map before or after a write, not halfway through.
 */
#include "Outside/Marrowin/Passkeys/KRTWebsiteVerdictStore.h"

#include <mutex>

namespace {

template <typename Verdict>
void keepOnly(std::map<std::string, Verdict>& verdicts, const std::set<std::string>& addresses) {
    // An empty set of addresses empties the map. With verdicts on a and b and the set {b, c}, a
    // goes, b stays and c is not added.
    std::erase_if(verdicts, [&](const auto& entry) { return !addresses.count(entry.first); });
}

class InMemoryWebsiteVerdictStore final : public KRTWebsiteVerdictStore {
public:
    std::map<std::string, KRTChangePasswordURLVerdict> changePasswordURLVerdicts() override {
        std::lock_guard lock(mutex_);
        return changePasswordURL_;
    }
    std::optional<KRTChangePasswordURLVerdict> changePasswordURLVerdict(const std::string& address) override {
        std::lock_guard lock(mutex_);
        const auto found = changePasswordURL_.find(address);
        // The verdict is copied before the lock is released, so a later write cannot change what
        // the caller holds.
        return found == changePasswordURL_.end() ? std::nullopt : std::optional(found->second);
    }
    void keepChangePasswordURLVerdict(const std::string& address, const KRTChangePasswordURLVerdict& verdict) override {
        std::lock_guard lock(mutex_);
        changePasswordURL_[address] = verdict;
    }
    std::optional<KRTChangePasswordURLVerdict> changePasswordURLVerdictOfDomain(const std::string& domain) override {
        std::lock_guard lock(mutex_);
        const auto found = changePasswordURLOfDomain_.find(domain);
        return found == changePasswordURLOfDomain_.end() ? std::nullopt : std::optional(found->second);
    }
    void keepChangePasswordURLVerdictOfDomain(const std::string& domain, const KRTChangePasswordURLVerdict& verdict) override {
        std::lock_guard lock(mutex_);
        changePasswordURLOfDomain_[domain] = verdict;
    }
    std::map<std::string, KRTPasskeyAvailabilityVerdict> passkeyAvailabilityVerdicts() override {
        std::lock_guard lock(mutex_);
        return passkeyAvailability_;
    }
    void keepPasskeyAvailabilityVerdict(const std::string& address, const KRTPasskeyAvailabilityVerdict& verdict) override {
        std::lock_guard lock(mutex_);
        passkeyAvailability_[address] = verdict;
    }
    void dropChangePasswordURLVerdictsExcept(const std::set<std::string>& addresses) override {
        std::lock_guard lock(mutex_);
        // The verdicts kept by domain are left alone, as their keys are domains and not addresses.
        keepOnly(changePasswordURL_, addresses);
    }
    void dropPasskeyAvailabilityVerdictsExcept(const std::set<std::string>& addresses) override {
        std::lock_guard lock(mutex_);
        keepOnly(passkeyAvailability_, addresses);
    }

private:
    // Not recursive: a method that holds it must not call another public method of the store.
    std::mutex mutex_;
    std::map<std::string, KRTChangePasswordURLVerdict> changePasswordURL_;
    std::map<std::string, KRTChangePasswordURLVerdict> changePasswordURLOfDomain_;
    std::map<std::string, KRTPasskeyAvailabilityVerdict> passkeyAvailability_;
};

}  // namespace

std::shared_ptr<KRTWebsiteVerdictStore> KRTWebsiteVerdictStore::makeInMemory() { return std::make_shared<InMemoryWebsiteVerdictStore>(); }
