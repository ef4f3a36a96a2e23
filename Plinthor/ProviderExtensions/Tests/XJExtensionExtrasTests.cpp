#include "Plinthor/ProviderExtensions/XJExtensionExtras.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using outside::desktop::BundleRecord;
using outside::desktop::BundleRecordKind;
using outside::desktop::Extension;

namespace {

BundleRecord app(std::string id, bool placeholder = false) {
    BundleRecord r;
    r.bundleIdentifier = std::move(id);
    r.teamIdentifier = "TEAM1";
    r.bundleURL = "/apps/" + r.bundleIdentifier + ".json";
    r.isPlaceholder = placeholder;
    return r;
}

std::shared_ptr<Extension> extension(std::optional<BundleRecord> containing = app("com.example.vault")) {
    BundleRecord r = app("com.example.vault.provider");
    r.kind = BundleRecordKind::ApplicationExtension;
    r.containingBundleIdentifier = "com.example.vault";
    return std::make_shared<Extension>(r, std::move(containing), std::weak_ptr<outside::desktop::ExtensionRegistry>());
}

}  // namespace

TEST(XJExtensionExtras, ApplicationIdentifiersAndContainingApp) {
    auto known = extension();
    EXPECT_EQ(xj_extensionAppID(*known), "TEAM1.com.example.vault.provider");
    EXPECT_EQ(xj_bundleIdentifierForContainingApp(*known), "com.example.vault");
    ASSERT_TRUE(xj_applicationRecordForContainingApp(*known));
    EXPECT_EQ(xj_applicationRecordForContainingApp(*known)->bundleIdentifier, "com.example.vault");

    // The extension names its app, but the app cannot be found (or is still being installed).
    for (auto containing : {std::optional<BundleRecord>(), std::optional(app("com.example.vault", true))}) {
        auto orphan = extension(containing);
        EXPECT_EQ(xj_bundleIdentifierForContainingApp(*orphan), std::nullopt);
        EXPECT_EQ(xj_applicationRecordForContainingApp(*orphan), std::nullopt);
    }
    BundleRecord located = app("com.example.other.provider");
    located.kind = BundleRecordKind::ApplicationExtension;
    located.bundleURL.clear();
    EXPECT_EQ(xj_extensionAppID(Extension(located, std::nullopt, {})), std::nullopt);
}

TEST(XJExtensionExtras, FinishHandlersRunOnceWithHowTheRequestEnded) {
    auto e = extension();
    std::vector<std::string> cancelledAtExtension;
    e->setCancelRequestHandler([&](const std::string& id) { cancelledAtExtension.push_back(id); });
    std::vector<std::pair<std::string, bool>> calls;
    auto record = [&](std::string name) { return [&calls, name](bool interrupted) { calls.emplace_back(name, interrupted); }; };

    // A second registration under one identifier replaces the first.
    _xj_addHandlerForRequestIdentifier(e, "r1", record("first"));
    _xj_addHandlerForRequestIdentifier(e, "r1", record("second"));
    _xj_addHandlerForRequestIdentifier(e, "r2", record("cancelled"));
    _xj_addHandlerForRequestIdentifier(e, "r3", record("interrupted"));
    // Nothing to register: no effect.
    _xj_addHandlerForRequestIdentifier(e, "", record("no identifier"));
    _xj_addHandlerForRequestIdentifier(e, "r4", nullptr);

    e->requestCompleted("r1", {});
    e->requestCompleted("r1", {});  // already ran
    e->requestCancelled("r2", outside::Error());
    e->requestInterrupted("r3");
    e->requestCompleted("r3", {});  // the interruption took it
    e->requestCompleted("unknown", {});
    e->requestInterrupted("r4");

    const std::vector<std::pair<std::string, bool>> expected = {{"second", false}, {"cancelled", false}, {"interrupted", true}};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(cancelledAtExtension, (std::vector<std::string>{"r3", "r4"}));
}

TEST(XJExtensionExtras, ARequestThatEndedBeforeAnyoneListenedReachesTheHandlerAddedAfter) {
    // A program that exits at once ends its request before the host adds a handler for it.
    auto e = extension();
    std::vector<std::pair<std::string, bool>> calls;
    auto record = [&](std::string name) { return [&calls, name](bool interrupted) { calls.emplace_back(name, interrupted); }; };
    e->requestInterrupted("early");                              // no callbacks installed yet
    _xj_addHandlerForRequestIdentifier(e, "other", record("other"));  // installs them
    _xj_addHandlerForRequestIdentifier(e, "early", record("early"));
    e->requestCompleted("late", {});  // callbacks in, but no handler for it yet
    _xj_addHandlerForRequestIdentifier(e, "late", record("late"));
    e->requestCompleted("other", {});
    const std::vector<std::pair<std::string, bool>> expected = {{"early", true}, {"late", false}, {"other", false}};
    EXPECT_EQ(calls, expected);
}

TEST(XJExtensionExtras, CallbacksHoldTheExtensionWeakly) {
    auto e = extension();
    bool ran = false;
    _xj_addHandlerForRequestIdentifier(e, "r1", [&](bool) { ran = true; });
    std::weak_ptr<Extension> weak = e;
    e.reset();
    EXPECT_TRUE(weak.expired()) << "the handler table and callbacks do not keep the extension alive";
    EXPECT_FALSE(ran);
}

// The first registration on an extension and a second one on another thread: the second
// request's end always reaches its handler, also when it ends right after registering, while
// the first registration is still under way.
TEST(XJExtensionExtras, ARegistrationRacingTheFirstIsNotMissed) {
    constexpr int kRounds = 2000;
    int missed = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto e = extension();
        std::atomic<bool> secondRan{false};
        std::thread first([&] { _xj_addHandlerForRequestIdentifier(e, "first", [](bool) {}); });
        // As soon as the first registration has made the table, register and end a request.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!e->attachedObject("com.zantic.Plinthor.finishHandlers") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        _xj_addHandlerForRequestIdentifier(e, "second", [&](bool) { secondRan = true; });
        e->requestCompleted("second", {});
        first.join();
        if (!secondRan) ++missed;
    }
    EXPECT_EQ(missed, 0) << "requests whose end found no callbacks, of " << kRounds;
}
