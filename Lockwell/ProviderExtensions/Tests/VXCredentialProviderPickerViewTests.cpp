#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Lockwell/ProviderExtensions/HZCredentialProvider.h"
#include "Lockwell/ProviderExtensions/VXConfigureCredentialProviderExtensionView.h"
#include "Lockwell/ProviderExtensions/VXCredentialProviderPickerView.h"
#include "Lockwell/ProviderExtensions/VXPasskeyAccountRegistrationFieldCell.h"
#include "Lockwell/SharedComponents/VXVorerodidIcon.h"
#include "Outside/Desktop/ApplicationIconService.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;
using outside::desktop::BundleRecord;
using outside::desktop::BundleRecordKind;

namespace {

outside::desktop::ExtensionPtr makeExtension(const std::string& app, const std::string& appName, std::filesystem::path executable = {}) {
    BundleRecord extension;
    extension.kind = BundleRecordKind::ApplicationExtension;
    extension.bundleIdentifier = app + ".AutoFill";
    extension.localizedName = appName + " AutoFill";
    extension.executable = std::move(executable);
    extension.containingBundleIdentifier = app;
    BundleRecord container;
    container.bundleIdentifier = app;
    container.localizedName = appName;
    return std::make_shared<outside::desktop::Extension>(extension, container, std::weak_ptr<outside::desktop::ExtensionRegistry>());
}

class SizedIconService final : public outside::desktop::ApplicationIconService {
public:
    mutable std::vector<std::pair<std::string, double>> requests;
    std::optional<outside::desktop::IconImage> prepareImage(std::string_view id, const outside::desktop::IconImageDescriptor& d) const override {
        requests.emplace_back(std::string(id), d.pointWidth);
        if (id == "org.example.NoIcon") return std::nullopt;
        return outside::desktop::IconImage{"/icons/" + std::string(id) + ".png", std::nullopt, d.pointWidth, d.pointHeight};
    }
};

struct Chosen {
    HZCredentialProvider value = HZCredentialProvider::tallykeepApp();
    Binding<HZCredentialProvider> binding() {
        return Binding<HZCredentialProvider>([this] { return value; }, [this](HZCredentialProvider v) { value = std::move(v); });
    }
};

// Owns the selection as a form would, so that a choice shows at once.
struct PickerForm {
    std::vector<HZCredentialProvider> providers;
    Element body(Context& cx) const {
        auto selection = cx.state<HZCredentialProvider>("selection", HZCredentialProvider::tallykeepApp());
        return VXCredentialProviderPickerView{VXCredentialProviderPickerView::Mode::saveInProvider, providers, selection.binding(), 28};
    }
};

std::size_t optionCount(Inspector& ui) { return ui.byKind(Kind::picker).children().size(); }

}  // namespace

TEST(CredentialProvider, IconAndPasswordAbilities) {
    const auto app = HZCredentialProvider::tallykeepApp();
    const auto vault = HZCredentialProvider::thirdParty(makeExtension("org.example.Vault", "Vault"));
    EXPECT_EQ(hz_icon(app), HZAppIcon::passwordManager());
    EXPECT_EQ(hz_icon(vault), HZAppIcon::forBundleIdentifier("org.example.Vault"));
    // An extension whose app is not installed is still shown as its provider, never as the
    // password manager: by the app it names, else by itself.
    BundleRecord orphan;
    orphan.kind = BundleRecordKind::ApplicationExtension;
    orphan.bundleIdentifier = "org.example.Lone.AutoFill";
    orphan.containingBundleIdentifier = "org.example.Lone";
    const auto named = HZCredentialProvider::thirdParty(std::make_shared<outside::desktop::Extension>(orphan, std::nullopt, std::weak_ptr<outside::desktop::ExtensionRegistry>()));
    EXPECT_EQ(hz_icon(named), HZAppIcon::forBundleIdentifier("org.example.Lone"));
    orphan.containingBundleIdentifier.reset();
    const auto bare = HZCredentialProvider::thirdParty(std::make_shared<outside::desktop::Extension>(orphan, std::nullopt, std::weak_ptr<outside::desktop::ExtensionRegistry>()));
    EXPECT_EQ(hz_icon(bare), HZAppIcon::forBundleIdentifier("org.example.Lone.AutoFill"));
    EXPECT_TRUE(hz_supportsSavingPasswordCredentials(app));
    EXPECT_TRUE(hz_supportsGeneratingPasswordCredentials(app));
    // An extension's declarations decide; this one declares nothing.
    EXPECT_FALSE(hz_supportsSavingPasswordCredentials(vault));
    EXPECT_FALSE(hz_supportsGeneratingPasswordCredentials(vault));
}

TEST(CredentialProviderPicker, OffersTheProvidersAndWritesTheChoice) {
    outside::dispatch::TestScheduler scheduler;
    auto service = std::make_shared<SizedIconService>();
    auto vault = HZCredentialProvider::thirdParty(makeExtension("org.example.Vault", "Vault"));
    Chosen chosen;
    const auto environment = EnvironmentValues().with(env::applicationIconService, std::shared_ptr<const outside::desktop::ApplicationIconService>(service));

    Inspector ui(PickerForm{{HZCredentialProvider::tallykeepApp(), vault}}, environment);
    EXPECT_EQ(optionCount(ui), 2u);
    // "Save in" labels the picker itself, and the current choice is its current-value label.
    const auto picker = ui.byId("CredentialProviderPicker");
    ASSERT_EQ(picker.kind(), Kind::picker);
    const auto label = picker.slot(Slot::label);
    ASSERT_EQ(label.size(), 1u);
    EXPECT_EQ(label[0].text(), "Save in");
    const auto current = picker.slot(Slot::currentValueLabel);
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(current[0].byId("FieldCellDetail").text(), "Tallykeep");
    ASSERT_TRUE(current[0].byKind(Kind::label)) << "the current value is the cell's label";
    EXPECT_FALSE(current[0].byKind(Kind::image)) << "the title-only label style drops the icon";
    EXPECT_EQ(ui.byId("FieldCellDetail").text(), "Tallykeep");
    ASSERT_TRUE(ui.byKind(Kind::picker).choose(AnyTag(vault)));
    EXPECT_EQ(ui.byId("FieldCellDetail").text(), "Vault");

    // One provider: offered alone.
    Inspector single(PickerForm{{vault}}, environment);
    EXPECT_EQ(optionCount(single), 1u);

    chosen.value = vault;

    // No providers: nothing to choose, the current value is still shown.
    Inspector empty(VXCredentialProviderPickerView{VXCredentialProviderPickerView::Mode::saveInProvider, {}, chosen.binding(), 28}, environment);
    EXPECT_EQ(optionCount(empty), 0u);
    EXPECT_EQ(empty.byId("FieldCellDetail").text(), "Vault");
}

TEST(PasskeyAccountRegistrationFieldCell, AnAbsentDetailShowsOneSpace) {
    Inspector ui(VXPasskeyAccountRegistrationFieldCell{std::nullopt, Image("person"), Color::red()});
    EXPECT_EQ(ui.byId("FieldCellDetail").text(), " ");
}

TEST(PasskeyAccountRegistrationFieldCell, IsALabelWhoseIconTheTitleOnlyStyleDrops) {
    struct Case {
        const char* name;
        std::optional<std::string> labelStyle;
        bool iconShown;
    };
    for (const Case& c : {Case{"no style", std::nullopt, true}, Case{"title only", "titleOnly", false}, Case{"title and icon", "titleAndIcon", true}}) {
        SCOPED_TRACE(c.name);
        Element cell = Element(VXPasskeyAccountRegistrationFieldCell{"Vault", Image("person").accessibilityIdentifier("FieldCellIcon"), Color::primary()});
        Inspector ui(c.labelStyle ? cell.style("labelStyle", *c.labelStyle) : cell);
        const auto label = ui.byKind(Kind::label);
        ASSERT_TRUE(label);
        EXPECT_TRUE(label.byId("FieldCellDetail"));
        EXPECT_EQ(label.byId("FieldCellDetail").text(), "Vault");
        EXPECT_EQ(static_cast<bool>(label.byId("FieldCellIcon")), c.iconShown);
    }
}

TEST(CredentialProviderPicker, IconsFollowTheTextSize) {
    outside::dispatch::TestScheduler scheduler;
    EXPECT_EQ(VXCredentialProviderPickerView::scaledMetric(28, DynamicTypeSize::large), 28);
    EXPECT_LT(VXCredentialProviderPickerView::scaledMetric(28, DynamicTypeSize::xSmall), 28);
    EXPECT_GT(VXCredentialProviderPickerView::scaledMetric(28, DynamicTypeSize::xxxLarge), 28);

    // The provider's app is installed: its icon is asked of the icon service.
    outside::testing::TemporaryDirectory dir;
    std::filesystem::create_directories(dir.path() / "apps");
    std::ofstream(dir.path() / "apps" / "plain.json") << R"({"bundleIdentifier": "org.example.NoIcon", "localizedName": "Plain"})";
    outside::desktop::ApplicationRegistry::setShared(
        std::make_shared<outside::desktop::ApplicationRegistry>(std::vector{dir.path() / "apps"}, dir.path() / "elections.json"));
    auto service = std::make_shared<SizedIconService>();
    Chosen chosen;
    chosen.value = HZCredentialProvider::thirdParty(makeExtension("org.example.NoIcon", "Plain"));
    Inspector ui(VXCredentialProviderPickerView{VXCredentialProviderPickerView::Mode::saveInProvider, {chosen.value}, chosen.binding(), 28},
                 EnvironmentValues()
                     .with(env::applicationIconService, std::shared_ptr<const outside::desktop::ApplicationIconService>(service))
                     .with(env::dynamicTypeSize, DynamicTypeSize::accessibility1));
    ASSERT_FALSE(service->requests.empty());
    EXPECT_GT(service->requests.front().second, 28);
    // A provider without an icon shows its name alone.
    EXPECT_TRUE(ui.byText("Plain"));
    EXPECT_FALSE(ui.byKind(Kind::image));
    outside::desktop::ApplicationRegistry::setShared(nullptr);
}

namespace {

class RecordingDelegate final : public _HZCredentialProviderExtensionConfigurationViewControllerDelegate {
public:
    int finished = 0;
    void credentialProviderExtensionConfigurationViewControllerDidFinish(_HZCredentialProviderExtensionConfigurationViewController&,
                                                                         std::function<void()> completion) override {
        ++finished;
        completion();
    }
};

}  // namespace

TEST(ConfigureCredentialProviderExtension, FinishingClosesTheSheetBeforeTheCompletion) {
    outside::dispatch::TestScheduler scheduler;
    std::vector<std::string> events;
    auto controller = _HZCredentialProviderExtensionConfigurationViewController::initWithExtension(makeExtension("org.example.Vault", "Vault"));

    // Finished before any dismiss action was installed: only the completion runs.
    VXConfigureCredentialProviderExtensionView::Coordinator early;
    early.credentialProviderExtensionConfigurationViewControllerDidFinish(*controller, [&] { events.push_back("completion"); });
    scheduler.runUntilIdle();
    EXPECT_EQ(events, std::vector<std::string>{"completion"});

    // The sheet's dismiss action reaches the coordinator; the controller (no program to run)
    // finishes at once and closes the sheet.
    events.clear();
    VXConfigureCredentialProviderExtensionView view{{makeExtension("org.example.Vault", "Vault")}};
    auto sheet = EnvironmentValues().with(env::dismiss, DismissAction{[&] { events.push_back("dismiss"); }});
    Inspector ui(Element(view), sheet);
    scheduler.runUntilIdle();
    EXPECT_EQ(events, std::vector<std::string>{"dismiss"});
    EXPECT_TRUE(ui.byId("CredentialProviderExtensionConfiguration"));

    events.clear();
    VXConfigureCredentialProviderExtensionView::Coordinator coordinator;
    coordinator.onDismiss = [&events] { events.push_back("dismiss"); };
    coordinator.credentialProviderExtensionConfigurationViewControllerDidFinish(*controller, [&] { events.push_back("completion"); });
    EXPECT_TRUE(events.empty());  // both wait for the main queue
    scheduler.runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"dismiss", "completion"}));
}

TEST(ConfigureCredentialProviderExtension, TheControllerFinishesWhenTheExtensionProgramEnds) {
    outside::dispatch::TestScheduler scheduler;
    auto delegate = std::make_shared<RecordingDelegate>();
    auto controller = _HZCredentialProviderExtensionConfigurationViewController::initWithExtension(
        makeExtension("org.example.Vault", "Vault", "/bin/true"));
    controller->setDelegate(delegate);
    controller->beginConfiguringExtension();
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return delegate->finished > 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(delegate->finished, 1);
}
