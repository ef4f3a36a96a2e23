// The sheet that configures a credential provider extension, in a real window on an X server,
// with the extension a real program of its own started by the request host: the extension's
// configuration view fills the sheet (the extension's window inside the sheet's slot), and the
// sheet closes when the extension finishes.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWidget>

#include <cstdlib>
#include <fstream>

#include "Lockwell/ProviderExtensions/VXConfigureCredentialProviderExtensionView.h"
#include "Outside/Desktop/ExtensionRequestHost.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Qt/Tests/ScreenCheck.h"
#include "Outside/UI/Qt/Window.h"
#include "Plinthor/IdentityStore/XJCredentialProviderConstants.h"

using namespace outside::ui;
using namespace outside::ui::qt::testing;

namespace {

outside::desktop::ExtensionPtr configurationExtension() {
    outside::desktop::BundleRecord record;
    record.kind = outside::desktop::BundleRecordKind::ApplicationExtension;
    record.bundleIdentifier = "org.example.Vault.AutoFill";
    record.localizedName = "Vault AutoFill";
    record.extensionPointIdentifier = XJCredentialProviderExtensionPointIdentifier;
    const char* bin = std::getenv("LUMORA_BINARY_DIR");  // set by ctest
    record.executable = std::filesystem::path(bin ? bin : ".") / "bin" / "ConfigurationExtensionTestHelper";
    return std::make_shared<outside::desktop::Extension>(record, std::nullopt, std::weak_ptr<outside::desktop::ExtensionRegistry>{});
}

}  // namespace

TEST(ExtensionConfigurationSheetWindowTest, TheExtensionsViewFillsTheSheetAndTheSheetClosesWhenItFinishes) {
    application();
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "another program's window goes into the sheet on an X server";
    outside::dispatch::TestScheduler scheduler;
    auto host = outside::desktop::ExtensionRequestHost::make();
    outside::desktop::ExtensionRequestHost::setShared(host);
    outside::testing::TemporaryDirectory directory;
    const auto done = directory / "done";
    ::setenv("LUMORA_TEST_CONFIGURATION_DONE", done.c_str(), 1);
    // Qt's events and the main queue both, until `holds` or twenty seconds have passed.
    auto until = [&](const std::function<bool()>& holds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!holds() && std::chrono::steady_clock::now() < deadline) {
            settle();
            scheduler.runUntilRealtime(holds, std::chrono::milliseconds(10));
        }
        return holds();
    };

    int dismissed = 0;
    outside::ui::qt::Window::Handlers handlers;
    handlers.dismiss = [&] { ++dismissed; };
    outside::ui::qt::Window sheet(Element(VXConfigureCredentialProviderExtensionView{{configurationExtension()}}), "Configure", {}, handlers);
    sheet.resize(320, 220);
    sheet.show();
    QWidget* w = sheet.widget();
    auto greenShare = [&] { return shareOnScreen(w, [](const QColor& c) { return c.green() > 200 && c.red() < 60 && c.blue() < 60; }); };
    EXPECT_TRUE(until([&] { return greenShare() > 0.95; })) << "the extension's configuration view fills the sheet, not only its own size";
    keepShot(w->screen()->grabWindow(w->winId()).toImage(), "extension-configuration-sheet");
    EXPECT_EQ(dismissed, 0);

    std::ofstream(done).put('\n');
    EXPECT_TRUE(until([&] { return dismissed == 1; })) << "the sheet closes when the extension finishes";
    EXPECT_TRUE(until([&] { return host->runningRequestCount() == 0; })) << "the extension's program is let go";

    outside::desktop::ExtensionRequestHost::setShared(nullptr);
    ::unsetenv("LUMORA_TEST_CONFIGURATION_DONE");
}
