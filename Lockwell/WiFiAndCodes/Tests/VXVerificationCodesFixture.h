// The verification codes tests' fixture: a virtual clock starting at a chosen Unix time, a
// mock account store installed as the dependency store's, and accounts that carry the RFC
// 6238 test key ("12345678901234567890", SHA-1, counting from the epoch).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"

inline KRTTOTPGenerator rfcGenerator(std::int64_t digits = 8, std::int64_t period = 30, double startUnixSeconds = 0) {
    const std::string key = "12345678901234567890";
    return *KRTTOTPGenerator::initWithKeyData(outside::Data(key.begin(), key.end()), outside::Date::fromUnixSeconds(startUnixSeconds), period,
                                              digits, 0, "Example", "ann", std::nullopt);
}

inline VXAccount codeAccount(const std::string& title, std::optional<KRTTOTPGenerator> generator = rfcGenerator()) {
    VXAccount::MockData data;
    data.user = title + "-user";
    data.customTitle = title;
    data.userVisibleDomain = title + ".example";
    data.highLevelDomain = title + ".example";
    if (generator) data.totpGenerator = std::make_shared<const KRTTOTPGenerator>(*generator);
    return VXAccount(std::move(data));
}

// A mock store whose filter keeps the accounts whose title contains the search text.
class FilteringAccountStore final : public VXAccountStoreMock {
public:
    static std::shared_ptr<FilteringAccountStore> make(std::shared_ptr<KRTSavedAccountStore> saved) {
        std::shared_ptr<FilteringAccountStore> store(new FilteringAccountStore(std::move(saved), nullptr));
        store->start();
        return store;
    }
    std::vector<VXAccount> filter(const std::vector<VXAccount>& accounts, std::string_view text) const override {
        ++filterCalls;
        std::vector<VXAccount> out;
        for (const auto& account : accounts)
            if (account.title().find(text) != std::string::npos) out.push_back(account);
        return out;
    }
    mutable int filterCalls = 0;

private:
    using VXAccountStoreMock::VXAccountStoreMock;
};

struct VerificationCodesTest : ::testing::Test {
    // 1111111109 is an RFC 6238 test time, in the last second of a 30-second interval.
    explicit VerificationCodesTest(double startUnixSeconds = 1111111109) : scheduler(outside::Date::fromUnixSeconds(startUnixSeconds)) {}

    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment{0};
    std::shared_ptr<FilteringAccountStore> store = FilteringAccountStore::make(environment.accountStore()->savedAccountStore());
    VXDependencyStoreProxy::Scope scope{
        VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(store))};
};
