// What the window tests of the app share: the app infrastructure fixture's dependency store
// bound for the test's duration and unlocked, the app's windows (made by each test), and Qt and
// the main queue run until both are idle.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "Hosts/PasswordManager/PasswordManagerWindows.h"
#include "Lockwell/AppShell/VXAccountsNavigationContainerView.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"
#include "Lockwell/Tests/Support/ReplacedDependencyStore.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Qt/Application.h"
#include "Outside/UI/Qt/Tests/ScreenCheck.h"

class AppWindowsFixture : public AppInfrastructureFixture {
protected:
    void SetUp() override {
        AppInfrastructureFixture::SetUp();
        outside::ui::qt::testing::application();
        // Site icons come only from the caches of the private home: nothing is fetched.
        KRTFeatureAvailability::setIsNetworkFetchingForTallykeepEnabled(false);
        VXDependencyStoreProxy proxy;
        addOverrides(proxy);
        scope = std::make_unique<lockwell::testing::ScopedDependencyStore>(std::move(proxy),
                                                                              std::shared_ptr<VXDependencyStore>(store.get(), [](VXDependencyStore*) {}));
        store->lockPolicyEnforcer()->setLocked(false);
    }
    void TearDown() override {
        windows.reset();
        pump();
        scope.reset();
        AppInfrastructureFixture::TearDown();
    }
    // What a fixture puts in the bound proxy beside the store.
    virtual void addOverrides(VXDependencyStoreProxy&) {}

    // The app's windows on a desktop with no app in front and no page open (the compact list
    // then shows the newest accounts).
    void openWindows(outside::passwordmanager::FileChoosers choosers = {}) {
        outside::passwordmanager::MiniVorerodid::Services services;
        services.frontmostApplication = [] { return std::optional<outside::desktop::RunningApplication>(); };
        services.state.currentActiveTabURL = [](const std::filesystem::path&, std::function<void(outside::Result<outside::URL>)> done) {
            done(outside::Error("NoPage", 1));
        };
        services.state.approvedWebcredshareEntries = [](const std::optional<std::string>&, std::function<void(XJWebcredshareDatabaseEntryList)> done) {
            done({});
        };
        windows = std::make_unique<outside::passwordmanager::PasswordManagerWindows>(std::move(choosers), std::move(services));
        pump();
    }
    // Lets Qt and the main queue run until both are idle.
    void pump() {
        for (int i = 0; i < 10; ++i) {
            outside::ui::qt::testing::settle();
            run();
        }
    }
    // Runs Qt, the main queue and what answers from other threads until `done`, for at most 20
    // seconds.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pump();
            if (done()) return true;
            scheduler.runUntilRealtime(done, std::chrono::milliseconds(50));
        }
        return done();
    }
    // Asks for a window as the views of the main window do, through their open-window action.
    void openFromMainWindow(const std::string& group, const std::string& value) {
        auto content = windows->host().window(0).byType<VXAccountsNavigationContainerView>();
        ASSERT_TRUE(content);
        content->env.get(outside::ui::env::openWindow)(group, value);
        pump();
    }
    // The host window showing the compact list, once it was opened.
    outside::ui::Inspector* compactList() {
        auto& host = windows->host();
        for (std::size_t i = 0; i < host.windowCount(); ++i)
            if (host.windowSceneID(i) == outside::passwordmanager::kMiniVorerodidSceneID) return &host.window(i);
        return nullptr;
    }

    std::unique_ptr<lockwell::testing::ScopedDependencyStore> scope;
    std::unique_ptr<outside::passwordmanager::PasswordManagerWindows> windows;
};
