// Every conversion into the public error domain, as one table.
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Keystile/Authorization/HZApplicationCompatibility.h"
#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Log/Log.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Testing/TemporaryDirectory.h"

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

namespace {

// The shared application registry describes this test program, built for `platform` with
// `sdkVersion` (no registry entry at all when `platform` is 0), while it lives.
class RunningProgramRecord {
public:
    RunningProgramRecord(std::int64_t platform, const std::string& sdkVersion) {
        std::filesystem::create_directories(dir_ / "apps");
        if (platform != 0) {
            std::ofstream(dir_ / "apps" / "tests.json")
                << R"({"bundleIdentifier": "com.example.Tests", "platform": )" << platform << R"(, "sdkVersion": ")" << sdkVersion
                << R"(", "executable": ")" << std::filesystem::canonical("/proc/self/exe").string() << "\"}";
        }
        outside::desktop::ApplicationRegistry::setShared(std::make_shared<outside::desktop::ApplicationRegistry>(
            std::vector<std::filesystem::path>{dir_ / "apps"}, dir_ / "elections.json"));
    }
    ~RunningProgramRecord() { outside::desktop::ApplicationRegistry::setShared(nullptr); }
    RunningProgramRecord(const RunningProgramRecord&) = delete;
    RunningProgramRecord& operator=(const RunningProgramRecord&) = delete;

private:
    outside::testing::TemporaryDirectory dir_;
};

// The messages logged on the authorization channel while `body` runs.
template <typename F>
std::vector<std::string> authorizationLogLines(F body) {
    std::vector<std::string> lines;
    std::mutex mutex;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        std::lock_guard lock(mutex);
        if (r.subsystem == "com.zantic.Keystile" && r.category == "Authorization") lines.push_back(r.message);
    });
    body();
    outside::log::setSinkForTesting(nullptr);
    return lines;
}

}  // namespace

// The running program's record comes from the application registry: its platform and SDK
// version decide the conversions and the release sets.
TEST(ErrorConversion, RunningProgramRecordFromTheRegistry) {
    struct Case {
        std::int64_t platform;
        const char* sdk;
        bool converts, after2021, after2022;
    };
    const Case cases[] = {
        {1, "15.1", true, true, true},   {1, "14.9", false, true, true},  {1, "12.3", false, true, false},
        {1, "11.0", false, false, false}, {2, "18.0", true, true, true},  {6, "15.4", false, true, false},
        {11, "1.2", false, true, true},  {1, "", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.platform) + " " + c.sdk);
        RunningProgramRecord program(c.platform, c.sdk);
        auto record = HZApplicationCompatibility::lookup();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->platform, c.platform);
        EXPECT_EQ(record->sdkVersion, c.sdk);
        EXPECT_EQ(record->linkedOnOrAfter2021ReleaseSet, c.after2021);
        EXPECT_EQ(record->linkedOnOrAfter2022ReleaseSet, c.after2022);
        EXPECT_EQ(HZApplicationCompatibility::shouldConvertProviderErrors(), c.converts);
        EXPECT_EQ(HZApplicationCompatibility::refusesDuplicateRequests(), c.after2021);
        EXPECT_EQ(HZApplicationCompatibility::reportsUnhandledSingleSignOn(), c.after2022);
        const Error out = HZAuthorizationErrorConversion::forFailure(withDetail(kExtension, 102));
        EXPECT_EQ(out.domain, c.converts ? std::string(HZAuthorizationErrorDomain) : kExtension);
    }
}

// A program the registry does not know converts errors and says why in the log, by the
// lookup error's domain and code only.
TEST(ErrorConversion, UnknownRunningProgramIsLoggedAndConverts) {
    RunningProgramRecord program(0, "");
    EXPECT_FALSE(HZApplicationCompatibility::lookup());
    std::vector<std::string> lines = authorizationLogLines([] { EXPECT_TRUE(HZApplicationCompatibility::shouldConvertProviderErrors()); });
    EXPECT_EQ(lines, std::vector<std::string>{"Failed to get application extension record: com.zantic.Keystile.ApplicationRecord 1"});
}

// Unexpected extension and web engine errors are logged by domain and code: their details may
// quote what the person typed.
TEST(ErrorConversion, UnexpectedErrorsAreLoggedWithoutTheirDetails) {
    asApp(HZRunningApplicationRecord{1, "15.0", true}, [] {
        std::vector<std::string> lines = authorizationLogLines([] {
            HZAuthorizationErrorConversion::forFailure(Error::withDescription(kExtension, 7, "hunter2"));
            HZAuthorizationErrorConversion::forFailure(Error::withDescription(kWeb, 5, "hunter2"));
        });
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "Received unexpected credential provider error: HZExtensionErrorDomain 7");
        EXPECT_EQ(lines[1], "Received unexpected web engine error: " + kWeb + " 5");
    });
}

TEST(ErrorConversion, TypedFormsReadAndCompareTheWrappedError) {
    const Error publicError = HZMakeRequestError("bad");
    const HZAuthorizationError typed(publicError);
    EXPECT_EQ(typed.domain(), HZAuthorizationErrorDomain);
    EXPECT_EQ(typed.code(), HZAuthorizationErrorCode::failed);
    EXPECT_EQ(typed.userInfo(), publicError.userInfo);
    EXPECT_EQ(typed, HZAuthorizationError(publicError));
    EXPECT_FALSE(typed == HZAuthorizationError(HZMakeRequestError("other")));

    const Error coreError = withDetail(kCore, 17);
    const JWXAuthorizationError core(coreError);
    EXPECT_EQ(core.domain(), kCore);
    EXPECT_EQ(core.code(), JWXAuthorizationErrorCode::interactionNotAllowed);
    EXPECT_EQ(core.userInfo(), coreError.userInfo);
    EXPECT_EQ(core, JWXAuthorizationError(coreError));
    EXPECT_FALSE(core == JWXAuthorizationError(withDetail(kCore, 2)));
}
