// Handing a set-up link over to the password manager app: the handler moves first, then the
// link is opened again, once.
#include <gtest/gtest.h>

#include "Lockwell/AppState/VXOTPAuthHandlerMigration.h"
#include "Lockwell/Tests/Support/ScriptedSchemeHandlerRegistry.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

namespace {

using lockwell::testing::kSystemSettings;
using lockwell::testing::ScriptedRegistry;

// Records the links it is asked to open, with the handler changes made by then.
class RecordingWorkspace : public outside::desktop::Workspace {
public:
    explicit RecordingWorkspace(std::shared_ptr<ScriptedRegistry> registry) : registry_(std::move(registry)) {}
    void openURL(std::string_view url) override { opened.push_back({std::string(url), registry_->changes.size()}); }

    // The number beside a link is how many handler changes the registry had recorded when the link
    // was opened, which lets a test check the order of the two.
    std::vector<std::pair<std::string, std::size_t>> opened;

private:
    std::shared_ptr<ScriptedRegistry> registry_;
};

// The migration object is made without arguments, so the scripted registry and workspace are
// installed as the shared ones and taken out again afterwards. The flag is removed too, since the
// defaults outlive the fixture.
class OTPAuthHandlerMigrationTest : public ::testing::Test {
protected:
    OTPAuthHandlerMigrationTest() {
        registry->claims = {{"otpauth", {kSystemSettings}}, {"otpauth-migration", {kSystemSettings}}};
        registry->defaults = {{"otpauth", kSystemSettings}, {"otpauth-migration", kSystemSettings}};
        outside::desktop::URLSchemeHandlerRegistry::setShared(registry);
        outside::desktop::Workspace::setShared(workspace);
    }
    ~OTPAuthHandlerMigrationTest() override {
        outside::desktop::URLSchemeHandlerRegistry::setShared(nullptr);
        outside::desktop::Workspace::setShared(nullptr);
        vx_defaults()->removeObject("KRTTallykeepAppInstalled");
    }

    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<ScriptedRegistry> registry = std::make_shared<ScriptedRegistry>();
    // Must stay below `registry`: members are initialised in the order of their declaration, and
    // this one copies that pointer.
    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>(registry);
    const std::string link = "otpauth://totp/Example:ada?secret=GEZDGNBVGY3TQOJQ";
};

TEST_F(OTPAuthHandlerMigrationTest, WithoutTheAppTheCallerKeepsTheLink) {
    vx_defaults()->setBool(false, "KRTTallykeepAppInstalled");
    EXPECT_FALSE(VXOTPAuthHandlerMigration().migrateDefaultOTPAuthHandlerWithURL(link));
    scheduler.runUntilIdle();
    EXPECT_TRUE(workspace->opened.empty());
    EXPECT_TRUE(registry->changes.empty());
}

// The flag is not set here, and the call is still expected to take the link.
TEST_F(OTPAuthHandlerMigrationTest, TheLinkIsOpenedOnceAfterTheHandlerMoved) {
    for (bool changesFail : {false, true}) {
        SCOPED_TRACE(changesFail);
        workspace->opened.clear();
        registry->changes.clear();
        // The first pass moved the defaults away from the system settings application. The
        // standard schemes move only from there, so without this the second pass would not make
        // the four changes expected below.
        registry->defaults = {{"otpauth", kSystemSettings}, {"otpauth-migration", kSystemSettings}};
        // With all four changes failing the link must still be opened, or it would be lost: the
        // call has already told the caller that it is taken.
        if (changesFail) registry->failing = {"otpauth", "otpauth-migration", "zantic-otpauth", "zantic-otpauth-migration"};
        EXPECT_TRUE(VXOTPAuthHandlerMigration().migrateDefaultOTPAuthHandlerWithURL(link));
        EXPECT_TRUE(workspace->opened.empty());  // nothing before the call returned
        scheduler.runUntilIdle();
        ASSERT_EQ(workspace->opened.size(), 1u);
        EXPECT_EQ(workspace->opened[0].first, link);
        EXPECT_EQ(workspace->opened[0].second, 4u);  // every change had been made by then
    }
}

}  // namespace
