#include <gtest/gtest.h>

#include "Lockwell/ProviderExtensions/VXCredentialProviderExtensionManager.h"
#include "Lockwell/ProviderExtensions/VXManageCredentialProvidersView.h"
#include "Lockwell/SettingsAndOnboarding/VXPasswordOptionsUtilityViews.h"
#include "Lockwell/SettingsAndOnboarding/VXPasswordOptionsViewModel.h"
#include "Lockwell/SharedComponents/VXVorerodidIcon.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/ColorScheme.h"
#include "Outside/UI/Inspector.h"
#include "Plinthor/ProviderExtensions/Tests/ProviderExtensionTestSupport.h"

using namespace outside::ui;

namespace {

using providertest::ProviderManifest;
using ContextValue = std::optional<VXCredentialProviderExtensionConfigurationContext>;

class RecordingWorkspace : public outside::desktop::Workspace {
public:
    std::vector<std::filesystem::path> urlsForApplicationsWithBundleIdentifier(std::string_view bundleIdentifier) override {
        if (bundleIdentifier == "com.example.Alpha") return {"/opt/apps/Alpha"};
        return {};
    }
    void openApplicationAtURL(const std::filesystem::path& url) override { opened.push_back(url); }
    void activateFileViewerSelectingURLs(const std::vector<std::filesystem::path>& urls) override { revealed = urls; }

    std::vector<std::filesystem::path> opened, revealed;
};

// Answers every icon from a file named after the application, and records what was asked.
class RecordingIconService final : public outside::desktop::ApplicationIconService {
public:
    struct Request {
        std::string bundleIdentifier;
        double pointWidth;
        bool darkAppearance;
    };
    mutable std::vector<Request> requests;
    std::optional<outside::desktop::IconImage> prepareImage(std::string_view id, const outside::desktop::IconImageDescriptor& d) const override {
        requests.push_back({std::string(id), d.pointWidth, d.darkAppearance});
        return outside::desktop::IconImage{"/icons/" + std::string(id) + ".png", std::nullopt, d.pointWidth, d.pointHeight};
    }
};

std::vector<std::string> imageNames(const NodeRef& node) {
    std::vector<std::string> names;
    for (const auto& image : node.allByKind(Kind::image)) names.push_back(image.symbol());
    return names;
}

class ProvidersSection : public ::testing::Test {
protected:
    void SetUp() override {
        outside::xdg::setHomeOverrideForTesting(home.path());
        outside::desktop::Workspace::setShared(workspace);
        for (auto app : {"com.example.Alpha", "com.example.Beta", "com.example.Gamma"}) world.addProvider({app});
        world.addProvider({.app = "com.example.Setup", .capabilities = R"({"ShowsConfigurationUI": true})"});
    }
    void TearDown() override {
        outside::desktop::Workspace::setShared(nullptr);
        vx_defaults()->removeObject("KRTTallykeepAppInstalled");
        run();
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }
    void run() { world.scheduler.runUntilIdle(); }

    std::unique_ptr<Inspector> show(bool isForDefaultAppsView = false) {
        world.start(/*tallykeepInstalled=*/true);
        model = std::make_shared<VXPasswordOptionsViewModel>(world.features, isForDefaultAppsView);
        Binding<ContextValue> binding([this] { return context; }, [this](ContextValue v) { context = std::move(v); });
        auto ui = std::make_unique<Inspector>(
            VXManageCredentialProvidersView{binding, model, world.manager, world.features},
            EnvironmentValues()
                .with(env::applicationIconService, std::shared_ptr<const outside::desktop::ApplicationIconService>(icons))
                .with(env::colorScheme, colorScheme));
        run();
        ui->update();
        return ui;
    }
    bool enabled(const char* app) { return XJCredentialProviderExtensionManager::extensionIsEnabled(*world.extension(app)); }

    outside::testing::TemporaryDirectory home;
    providertest::World world;
    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();
    std::shared_ptr<RecordingIconService> icons = std::make_shared<RecordingIconService>();
    ColorScheme colorScheme = ColorScheme::light;
    std::shared_ptr<VXPasswordOptionsViewModel> model;
    ContextValue context;
};

TEST_F(ProvidersSection, TheLimitOfThreeSourcesIsExplainedBeforeTheLibraryIsAsked) {
    auto ui = show();
    ASSERT_TRUE(ui->byId("AutoFillFromTallykeepToggle").isOn());
    ASSERT_TRUE(ui->byId("AutoFillFromAlphaToggle").toggle());
    run();
    ASSERT_TRUE(ui->byId("AutoFillFromBetaToggle").toggle());
    run();
    ui->update();
    EXPECT_TRUE(enabled("com.example.Alpha"));
    EXPECT_TRUE(enabled("com.example.Beta"));

    // A fourth source: the alert, and the switch stays off.
    ASSERT_TRUE(ui->byId("AutoFillFromGammaToggle").toggle());
    run();
    EXPECT_EQ(ui->alertTitle(), "You can enable AutoFill for up to three apps.");
    EXPECT_FALSE(enabled("com.example.Gamma"));
    EXPECT_FALSE(ui->byId("AutoFillFromGammaToggle").isOn());
    // Each refused attempt inverts the alert's flag (the alert is modal, so a second attempt
    // only happens once it was closed).
    ASSERT_TRUE(ui->byId("AutoFillFromGammaToggle").toggle());
    EXPECT_FALSE(ui->alert());

    // Turning one off frees a place for the next.
    ASSERT_TRUE(ui->byId("AutoFillFromTallykeepToggle").toggle());
    run();
    ui->update();
    EXPECT_FALSE(ui->byId("AutoFillFromTallykeepToggle").isOn());
    ASSERT_TRUE(ui->byId("AutoFillFromGammaToggle").toggle());
    run();
    ui->update();
    EXPECT_TRUE(enabled("com.example.Gamma"));
    EXPECT_TRUE(ui->byId("AutoFillFromGammaToggle").isOn());
    EXPECT_FALSE(ui->alert());

    // The password manager is now the fourth: refused the same way.
    ASSERT_TRUE(ui->byId("AutoFillFromTallykeepToggle").toggle());
    run();
    EXPECT_TRUE(ui->alert());
    EXPECT_FALSE(world.features->shouldAutoFillVorerodidFromZanticTallykeep());
}

TEST_F(ProvidersSection, AnExtensionThatAsksForConfigurationGetsItsSheetOnlyWhenTurnedOn) {
    auto ui = show();
    ASSERT_TRUE(ui->byId("AutoFillFromAlphaToggle").toggle());
    run();
    EXPECT_FALSE(context);
    ASSERT_TRUE(ui->byId("AutoFillFromSetupToggle").toggle());
    run();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->id(), "com.example.Setup.AutoFill");
    EXPECT_TRUE(enabled("com.example.Setup"));

    context.reset();
    ui->update();
    ASSERT_TRUE(ui->byId("AutoFillFromSetupToggle").toggle());
    run();
    EXPECT_FALSE(context);
    EXPECT_FALSE(enabled("com.example.Setup"));
}

TEST_F(ProvidersSection, AStaleLimitLetsTheLibraryRefuseAndThenCatchesUp) {
    auto ui = show();
    // Two more sources switched on elsewhere: the section's flag still says there is room.
    world.manager->setExtension(world.extension("com.example.Alpha"), true);
    world.manager->setExtension(world.extension("com.example.Beta"), true);
    run();
    ui->update();
    ASSERT_TRUE(ui->byId("AutoFillFromSetupToggle").toggle());
    run();
    ui->update();
    EXPECT_FALSE(enabled("com.example.Setup"));
    EXPECT_FALSE(ui->byId("AutoFillFromSetupToggle").isOn());
    EXPECT_FALSE(ui->alert());
    // The extension asks for configuration: it gets its context although it stayed off.
    ASSERT_TRUE(context);
    EXPECT_EQ(context->id(), "com.example.Setup.AutoFill");
    // Now the section knows: the next attempt is explained instead.
    ASSERT_TRUE(ui->byId("AutoFillFromGammaToggle").toggle());
    EXPECT_EQ(ui->alertTitle(), "You can enable AutoFill for up to three apps.");
}

TEST_F(ProvidersSection, HeaderFooterAndDisablingFollowTheContext) {
    struct Case {
        const char* name;
        bool defaultApps;
        bool autoFillOn;
        bool forced;
        bool header;
        bool disabled;
        const char* footer;
    };
    const Case cases[] = {
        {"options", false, true, false, true, false, nullptr},
        {"forced", false, true, true, true, true, "AutoFill Vorerodid and Passkeys has been turned off by your organization."},
        {"default apps, AutoFill on", true, true, false, false, false, "Tallykeep will be used for AutoFill."},
        // Last: turning AutoFill off also turns the password manager's own source off.
        {"default apps, AutoFill off", true, false, false, false, true,
         "AutoFill Vorerodid and Passkeys is turned off. You can turn this on in General › AutoFill & Vorerodid settings."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.forcedKey = c.forced ? "AutoFillVorerodid" : "";
        auto ui = show(c.defaultApps);
        model->setShouldEnablePasswordAutoFill(c.autoFillOn);
        ui->update();
        EXPECT_EQ(bool(ui->byText("AutoFill from")), c.header);
        EXPECT_EQ(ui->byId("AutoFillFromAlphaToggle").isEnabled(), !c.disabled);
        EXPECT_EQ(ui->byId("AutoFillFromTallykeepToggle").isEnabled(), !c.disabled);
        if (c.footer) {
            EXPECT_TRUE(ui->byText(c.footer));
        }
    }
}

// The model's default-apps flag may be set after the model was made; a list shown over the
// model then serves a default-apps page.
TEST_F(ProvidersSection, TheDefaultAppsFlagSetAfterCreationChangesTheList) {
    auto ui = show(/*isForDefaultAppsView=*/false);
    EXPECT_TRUE(ui->byText("AutoFill from"));
    model->isForDefaultAppsView = true;
    Binding<ContextValue> binding([this] { return context; }, [this](ContextValue v) { context = std::move(v); });
    Inspector defaultApps(VXManageCredentialProvidersView{binding, model, world.manager, world.features},
                          EnvironmentValues().with(env::applicationIconService, std::shared_ptr<const outside::desktop::ApplicationIconService>(icons)));
    run();
    defaultApps.update();
    EXPECT_FALSE(defaultApps.byText("AutoFill from"));
    EXPECT_TRUE(defaultApps.byText("Tallykeep will be used for AutoFill."));
}

TEST_F(ProvidersSection, TheFooterNamesTheSourcesInDisplayOrder) {
    auto ui = show(/*isForDefaultAppsView=*/true);
    ASSERT_TRUE(ui->byId("AutoFillFromGammaToggle").toggle());
    run();
    ui->update();
    EXPECT_TRUE(ui->byText("Tallykeep and Gamma will be used for AutoFill."));
    ASSERT_TRUE(ui->byId("AutoFillFromAlphaToggle").toggle());
    run();
    ui->update();
    EXPECT_TRUE(ui->byText("Tallykeep, Alpha, and Gamma will be used for AutoFill."));
    ASSERT_TRUE(ui->byId("AutoFillFromTallykeepToggle").toggle());
    run();
    ui->update();
    EXPECT_TRUE(ui->byText("Alpha and Gamma will be used for AutoFill."));
}

TEST_F(ProvidersSection, TheContextMenuOpensAndShowsTheProvidersApp) {
    auto ui = show();
    auto items = ui->byId("AutoFillFromAlphaToggle").byKind(Kind::hstack).contextMenu();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text(), "Open “Alpha”");
    ASSERT_TRUE(items[0].press());
    EXPECT_EQ(workspace->opened, std::vector<std::filesystem::path>{"/opt/apps/Alpha"});
    EXPECT_EQ(items[1].text(), "Show in Trovehold");
    ASSERT_TRUE(items[1].press());
    EXPECT_EQ(workspace->revealed, std::vector<std::filesystem::path>{"/opt/apps/Alpha"});

    // No known location: the open item does nothing and there is nothing to show.
    auto beta = ui->byId("AutoFillFromBetaToggle").byKind(Kind::hstack).contextMenu();
    ASSERT_EQ(beta.size(), 1u);
    ASSERT_TRUE(beta[0].press());
    EXPECT_EQ(workspace->opened.size(), 1u);
}

TEST_F(ProvidersSection, RowsShowTheAppsIconsForTheAppearance) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        colorScheme = scheme;
        icons->requests.clear();
        auto ui = show();
        EXPECT_EQ(imageNames(ui->byId("AutoFillFromTallykeepToggle")), std::vector<std::string>{"file:/icons/com.zantic.Tallykeep.png"});
        EXPECT_EQ(imageNames(ui->byId("AutoFillFromAlphaToggle")), std::vector<std::string>{"file:/icons/com.example.Alpha.png"});
        ASSERT_FALSE(icons->requests.empty());
        for (const auto& request : icons->requests) {
            EXPECT_EQ(request.pointWidth, 32) << request.bundleIdentifier;
            EXPECT_EQ(request.darkAppearance, scheme == ColorScheme::dark) << request.bundleIdentifier;
        }
    }
}

TEST_F(ProvidersSection, WithoutThePasswordManagerAppOnlyExtensionsAreListed) {
    vx_defaults()->setBool(false, "KRTTallykeepAppInstalled");
    auto ui = show();
    EXPECT_FALSE(ui->byId("AutoFillFromTallykeepToggle"));
    EXPECT_TRUE(ui->byId("AutoFillFromAlphaToggle"));
}

TEST_F(ProvidersSection, TheProvidersSectionComesAndGoesWithTheAutoFillSwitch) {
    world.start(/*tallykeepInstalled=*/true);
    model = std::make_shared<VXPasswordOptionsViewModel>(world.features);
    Binding<ContextValue> binding([this] { return context; }, [this](ContextValue v) { context = std::move(v); });
    Inspector ui(VStack({VXPasswordOptionsUtilityViews::AutoFillToggleSection{model},
                         VXPasswordOptionsUtilityViews::CredentialProvidersSection{model, binding, world.manager}}));
    run();
    ui.update();
    ASSERT_TRUE(ui.byId("AutoFillToggle").isOn());
    EXPECT_TRUE(ui.byId("AutoFillFromAlphaToggle"));

    ASSERT_TRUE(ui.byId("AutoFillToggle").toggle());
    run();
    ui.update();
    EXPECT_FALSE(world.features->shouldAutoFillVorerodid());
    EXPECT_FALSE(ui.byId("AutoFillFromAlphaToggle"));

    ASSERT_TRUE(ui.byId("AutoFillToggle").toggle());
    run();
    ui.update();
    EXPECT_TRUE(ui.byId("AutoFillFromAlphaToggle"));

    // A user who may not change AutoFill sees the switch but cannot use it.
    world.forcedKey = "AutoFillVorerodid";
    Inspector locked(VXPasswordOptionsUtilityViews::AutoFillToggleSection{model});
    EXPECT_TRUE(locked.byId("AutoFillToggle").isOn());
    EXPECT_FALSE(locked.byId("AutoFillToggle").isEnabled());
}

}  // namespace
