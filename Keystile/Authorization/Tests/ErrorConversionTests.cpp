// Every conversion into the public error domain, as one table.
#include <gtest/gtest.h>

#include "Keystile/Authorization/HZApplicationCompatibility.h"
#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"

using outside::Error;
using outside::Value;

namespace {

const std::string kCore(JWXAuthorizationErrorDomain);
const std::string kExtension(HZExtensionErrorDomain);
const std::string kWeb(HZWebEngineErrorDomain);

Error withDetail(std::string domain, std::int64_t code) {
    return Error::withDescription(std::move(domain), code, "detail");
}

// Runs `body` with the running app described by `record` (nothing: the lookup fails).
template <typename F>
void asApp(std::optional<HZRunningApplicationRecord> record, F body) {
    auto previous = HZApplicationCompatibility::setLookup([record]() -> outside::Result<HZRunningApplicationRecord> {
        if (record) return *record;
        return Error("test.lookup", 1);
    });
    body();
    HZApplicationCompatibility::setLookup(previous);
}

}  // namespace

TEST(ErrorConversion, FailurePathTable) {
    enum class Info { none, incoming, underlying };
    struct Case {
        const char* name;
        Error incoming;
        std::optional<HZRunningApplicationRecord> app;
        std::string domain;
        std::int64_t code;
        Info info;
    };
    const HZRunningApplicationRecord newApp{1, "15.0", true}, oldApp{1, "14.9", true};
    const Case cases[] = {
        {"core 0", withDetail(kCore, 0), newApp, std::string(HZAuthorizationErrorDomain), 1000, Info::incoming},
        {"core 1", withDetail(kCore, 1), newApp, std::string(HZAuthorizationErrorDomain), 1004, Info::incoming},
        {"core 2", withDetail(kCore, 2), newApp, std::string(HZAuthorizationErrorDomain), 1001, Info::incoming},
        {"core 12", withDetail(kCore, 12), newApp, std::string(HZAuthorizationErrorDomain), 1001, Info::incoming},
        {"core 14", withDetail(kCore, 14), newApp, std::string(HZAuthorizationErrorDomain), 1002, Info::incoming},
        {"core 17", withDetail(kCore, 17), newApp, std::string(HZAuthorizationErrorDomain), 1004, Info::underlying},
        {"core 22", withDetail(kCore, 22), newApp, std::string(HZAuthorizationErrorDomain), 1010, Info::incoming},
        {"core 3 has no mapping", withDetail(kCore, 3), newApp, std::string(HZAuthorizationErrorDomain), 1000, Info::none},
        {"core errors convert for old apps too", withDetail(kCore, 2), oldApp, std::string(HZAuthorizationErrorDomain), 1001, Info::incoming},
        {"extension 102, SDK 15", withDetail(kExtension, 102), newApp, std::string(HZAuthorizationErrorDomain), 1006, Info::none},
        {"extension 100", withDetail(kExtension, 100), newApp, std::string(HZAuthorizationErrorDomain), 1001, Info::none},
        {"extension 7 has no mapping", withDetail(kExtension, 7), newApp, std::string(HZAuthorizationErrorDomain), 1000, Info::none},
        {"extension 102, SDK 14", withDetail(kExtension, 102), oldApp, kExtension, 102, Info::incoming},
        {"web engine 31", withDetail(kWeb, 31), newApp, std::string(HZAuthorizationErrorDomain), 1001, Info::none},
        {"web engine 8", withDetail(kWeb, 8), newApp, std::string(HZAuthorizationErrorDomain), 1006, Info::none},
        {"web engine 5", withDetail(kWeb, 5), newApp, std::string(HZAuthorizationErrorDomain), 1004, Info::underlying},
        {"web engine 5, old app", withDetail(kWeb, 5), oldApp, kWeb, 5, Info::incoming},
        {"no application record", withDetail(kExtension, 102), std::nullopt, std::string(HZAuthorizationErrorDomain), 1006, Info::none},
        {"platform 11, SDK 2.0", withDetail(kExtension, 100), HZRunningApplicationRecord{11, "2.0", true},
         std::string(HZAuthorizationErrorDomain), 1001, Info::none},
        {"platform 11, SDK 1.2", withDetail(kExtension, 100), HZRunningApplicationRecord{11, "1.2", true}, kExtension, 100, Info::incoming},
        {"platform 2, SDK 18.1", withDetail(kExtension, 100), HZRunningApplicationRecord{2, "18.1", true},
         std::string(HZAuthorizationErrorDomain), 1001, Info::none},
        {"unknown platform", withDetail(kExtension, 100), HZRunningApplicationRecord{99, "1.0", true},
         std::string(HZAuthorizationErrorDomain), 1001, Info::none},
        {"empty SDK version", withDetail(kExtension, 100), HZRunningApplicationRecord{1, "", true},
         std::string(HZAuthorizationErrorDomain), 1001, Info::none},
        {"other domains pass unchanged", withDetail("com.example", 4), newApp, "com.example", 4, Info::incoming},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asApp(c.app, [&] {
            const Error out = HZAuthorizationErrorConversion::forFailure(c.incoming);
            EXPECT_EQ(out.domain, c.domain);
            EXPECT_EQ(out.code, c.code);
            switch (c.info) {
            case Info::none: EXPECT_TRUE(out.userInfo.empty()); break;
            case Info::incoming: EXPECT_EQ(out.userInfo, c.incoming.userInfo); break;
            case Info::underlying:
                ASSERT_TRUE(out.underlyingError());
                EXPECT_EQ(*out.underlyingError(), c.incoming);
                EXPECT_EQ(out.userInfo.size(), 1u);
                break;
            }
        });
    }
}

TEST(ErrorConversion, PlatformServiceTables) {
    struct Case {
        const char* name;
        Error (*convert)(const Error&);
        Error incoming;
        std::int64_t code;
    };
    const std::string vendor(HZZanticIDFrameworkErrorDomain), sso(HZSingleSignOnErrorDomain);
    const Case cases[] = {
        {"vendor -7089", HZAuthorizationErrorConversion::fromZanticIDFramework, Error(vendor, -7089), 1001},
        {"vendor -7003", HZAuthorizationErrorConversion::fromZanticIDFramework, Error(vendor, -7003), 1001},
        {"vendor other code", HZAuthorizationErrorConversion::fromZanticIDFramework, Error(vendor, -1), 1000},
        {"-7003 of another domain", HZAuthorizationErrorConversion::fromZanticIDFramework, Error("com.example", -7003), 1000},
        {"single sign-on -12", HZAuthorizationErrorConversion::fromSingleSignOn, Error(sso, -12), 1005},
        {"single sign-on other", HZAuthorizationErrorConversion::fromSingleSignOn, Error(sso, -1), 1000},
        {"public error kept", HZAuthorizationErrorConversion::fromSingleSignOn, Error(std::string(HZAuthorizationErrorDomain), 1001), 1001},
    };
    for (const auto& c : cases) {
        const Error out = c.convert(c.incoming);
        EXPECT_EQ(out.domain, HZAuthorizationErrorDomain) << c.name;
        EXPECT_EQ(out.code, c.code) << c.name;
        EXPECT_TRUE(out.userInfo.empty()) << c.name;
    }
}
