// What the harness's tests share: an application that is ready at once and counts its
// terminations, and the start of a suite's run against a host of the test's own.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceController.h"

namespace bulk_inference_testing {

class App : public KRTPageTestControllerDelegate {
public:
    void pageTestControllerInitializeApp(KRTPageTestController&, std::function<void(std::optional<outside::Error>)> completion) override { completion(std::nullopt); }
    void pageTestControllerTerminateApp(KRTPageTestController&) override { ++terminations; }
    int terminations = 0;
};

// A host that is also the application: ready at once, never ended, and whose window opens
// whatever pages it is given.
class WindowHost : public KRTBulkIntelligenceInferenceControllerDelegate, public KRTPageTestControllerDelegate {
public:
    void pageTestControllerInitializeApp(KRTPageTestController&, std::function<void(std::optional<outside::Error>)> completion) override { completion(std::nullopt); }
    void pageTestControllerTerminateApp(KRTPageTestController&) override {}
    void setupWindow(KRTBulkIntelligenceInferenceController&, const std::vector<std::string>&, const std::filesystem::path&,
                     KRTBulkIntelligenceInferenceViewportSize, ErrorCompletion completion) override {
        completion(std::nullopt);
    }
};

// A test-results object that keeps each report's bytes under its name, and each error's
// description under "error:" + its descriptive name.
class ResultsByName : public KRTTestResults {
public:
    void reportResults(const std::string& bytes, const std::string& name, const std::string&, const std::string&) override { reports[name] = bytes; }
    void reportError(const outside::Error& error, const std::string& name) override { reports["error:" + name] = error.localizedDescription(); }
    std::map<std::string, std::string> reports;
};

// Starts the suite at `url` with `app` and `host`, its reports going to `results`; `done` turns
// true when the run has ended, never before this returns. Null (with a test failure) when the suite cannot be made.
inline std::shared_ptr<KRTBulkIntelligenceInferenceController> startSuite(const std::filesystem::path& url, const std::shared_ptr<App>& app,
                                                                          const std::shared_ptr<KRTBulkIntelligenceInferenceControllerDelegate>& host,
                                                                          const std::shared_ptr<KRTTestResults>& results, bool& done) {
    auto made = KRTBulkIntelligenceInferenceController::initWithSuiteURL(url);
    EXPECT_TRUE(made) << made.error().localizedDescription();
    if (!made) return nullptr;
    auto controller = *made;
    controller->setDelegate(app);
    controller->setIntelligenceDelegate(host);
    done = false;
    controller->runTestsAndStoreResultsIn(results, [&done] { done = true; });
    EXPECT_FALSE(done) << "the run ended before its start returned";
    return controller;
}

}  // namespace bulk_inference_testing
