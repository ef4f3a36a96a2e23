// The fixture of the credential picker's tests in real Qt windows (run under Xvfb): a real
// password store in a temporary folder, the browser host's credential picker over it with its
// reports and outcomes recorded, and the host's windows (its main one and the picker's) drawn
// by Qt. The main queue is a TestScheduler the tests run. Skipped without a display.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Hosts/Browser/BrowserCredentialPicker.h"
#include "Hosts/Browser/Tests/EnginePageDriver.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Qt/Application.h"

namespace lumora::browser::testing {

class CredentialPickerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace std::chrono_literals;
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run)";
        scheduler_ = std::make_unique<outside::dispatch::TestScheduler>();
        auto store = KRTSavedAccountStore::makeWithOptions({.directory = directory_.path(), .externalChangePollInterval = 0ns});
        ASSERT_TRUE(store) << store.error().debugDescription();
        store_ = *store;
        picker_ = BrowserCredentialPicker::make(store_);
        picker_->onReport = [this](const std::string& line) { reports_.push_back(line); };
        picker_->onFinished = [this](const BrowserCredentialPicker::Outcome& outcome) { outcomes_.push_back(outcome); };
        // The host's first window is its main one; the picker's opens beside it.
        host_ = std::make_unique<outside::ui::AppHost>(
            "lumora-browser-test", std::vector<outside::ui::Scene>{outside::ui::Scene::WindowGroup("Extensions", "extensions", [] {
                                                                        return outside::ui::Text("Extensions");
                                                                    }),
                                                                    picker_->scene()});
        windows_ = std::make_unique<outside::ui::qt::Application>(*host_);
        picker_->setWindows(host_.get(), windows_.get());
    }
    void TearDown() override {
        if (picker_) picker_->setWindows(nullptr, nullptr);
        picker_.reset();
        windows_.reset();
        host_.reset();
        if (scheduler_) scheduler_->runUntilIdle();
        scheduler_.reset();
    }
    // The main queue and the windows' events, until `done` holds (30 s at most).
    bool runUntil(const std::function<bool()>& done) {
        return scheduler_->runUntilRealtime([&] { return QApplication::processEvents(), done(); }, std::chrono::seconds(30));
    }
    void saveAccount(const std::string& user, const std::string& password, const std::string& site) {
        std::optional<outside::Result<KRTSavedAccountPtr>> saved;
        store_->saveLogin({.user = user, .password = password, .userTypedSite = site},
                          [&](outside::Result<KRTSavedAccountPtr> r) { saved = std::move(r); });
        ASSERT_TRUE(runUntil([&] { return saved.has_value(); }));
        ASSERT_TRUE(saved->ok()) << saved->error().debugDescription();
    }
    outside::ui::Inspector* pickerWindow() { return windowOf(*host_, BrowserCredentialPicker::kSceneID); }

    outside::testing::TemporaryDirectory directory_;
    std::unique_ptr<outside::dispatch::TestScheduler> scheduler_;
    std::shared_ptr<KRTSavedAccountStore> store_;
    std::shared_ptr<BrowserCredentialPicker> picker_;
    std::unique_ptr<outside::ui::AppHost> host_;
    std::unique_ptr<outside::ui::qt::Application> windows_;
    std::vector<std::string> reports_;
    std::vector<BrowserCredentialPicker::Outcome> outcomes_;
};

}  // namespace lumora::browser::testing
