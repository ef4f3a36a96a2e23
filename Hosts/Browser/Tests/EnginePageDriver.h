// Drives a page of the real engine as a person would, for the browser host's tests with
// windows: runs the main queue (a TestScheduler) and the Qt windows' events until a condition
// holds, waits for the engine's completions, lists the page's frames, runs scripts in the
// page's own world of a frame, and clicks elements with real mouse events. Every wait ends
// after 30 s.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Inspector.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillJavaScriptInjectionController.h"
#include "Panemoor/WebViewHelpers/WebView/ContentWorldPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/WebView/KRTUserScriptProvider.h"

namespace lumora::browser::testing {

// Why the engine cannot open windows here (no Chromium, no display), if it cannot; else it is
// set to open them.
inline std::optional<std::string> engineWindowsUnavailable() {
    if (!outside::webengine::chromiumExecutable()) return "no Chromium executable";
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return "no display (run under xvfb-run)";
    outside::webengine::setChromiumHeadless(false);
    return std::nullopt;
}

// AutoFill's page scripts, in the world the shared interface's scripts run in.
inline std::shared_ptr<KRTAutoFillJavaScriptInjectionController> makeAutoFillController() {
    return std::make_shared<KRTAutoFillJavaScriptInjectionController>(std::make_shared<KRTUserScriptProvider>(),
                                                                      lumora_sharedUIContentWorld());
}

// A page of 1000 x 700 with the controller's scripts in it, its website data kept in memory.
inline std::shared_ptr<outside::webengine::WebView> makeAutoFillPage(KRTAutoFillJavaScriptInjectionController& controller) {
    outside::webengine::WebViewConfiguration configuration;
    controller.addUserScriptsToUserContentController(configuration.userContentController);
    configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
    return outside::webengine::WebView::make({0, 0, 1000, 700}, configuration);
}

class EnginePageDriver {
public:
    using FrameInfo = outside::webengine::FrameInfo;

    EnginePageDriver(outside::dispatch::TestScheduler& scheduler, std::shared_ptr<outside::webengine::WebView> view)
        : scheduler_(scheduler), view_(std::move(view)) {}

    // The page keeps the focus whichever window the X server gives it to, so the windows a
    // test opens never blur its fields: what the page hears of focus is what the test does.
    void keepPageFocused() {
        auto emulated = await<outside::Result<std::string>>(
            [&](auto done) { view_->rawCommand("Emulation.setFocusEmulationEnabled", "{\"enabled\":true}", done); });
        ASSERT_TRUE(emulated.ok()) << emulated.error().debugDescription();
    }
    // Runs the main queue and the windows' events until `done` holds (30 s at most).
    bool runUntil(const std::function<bool()>& done) {
        return scheduler_.runUntilRealtime([&] {
            QApplication::processEvents();
            return done();
        }, std::chrono::seconds(30));
    }
    // The completion's value once `start` has called it; a "timed out" error after 30 s.
    template <typename T>
    T await(const std::function<void(std::function<void(T)>)>& start) {
        std::optional<T> result;
        start([&](T value) { result = std::move(value); });
        if (!runUntil([&] { return result.has_value(); })) return T(outside::Error("timed out", 1));
        return std::move(*result);
    }
    std::vector<FrameInfo> frames() {
        auto all = await<outside::Result<std::vector<FrameInfo>>>([&](auto done) { view_->frames(done); });
        return all ? *all : std::vector<FrameInfo>{};
    }
    // A script in the page's own world of a frame.
    outside::Value evaluate(const std::string& source, const FrameInfo& frame) {
        auto result = await<outside::Result<outside::Value>>([&](auto done) {
            view_->evaluateJavaScript(source, frame.frameID, outside::webengine::ContentWorld::pageWorld(), done);
        });
        EXPECT_TRUE(result.ok()) << (result ? "" : result.error().debugDescription());
        return result ? *result : outside::Value();
    }
    std::string text(const std::string& source, const FrameInfo& frame) {
        outside::Value v = evaluate(source, frame);
        return v.asString() ? *v.asString() : "<not a string>";
    }
    // A person's click into the element: a mouse press and release at its middle (in a child
    // frame, offset by the frame's place in the page).
    void click(const std::string& elementID, const FrameInfo& frame) {
        outside::Value box = evaluate("(() => { const r = document.getElementById('" + elementID +
                                          "').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()",
                                      frame);
        const outside::Value::Array* point = box.asArray();
        ASSERT_TRUE(point && point->size() == 2);
        double x = (*point)[0].asDouble().value_or(0), y = (*point)[1].asDouble().value_or(0);
        if (!frame.isMainFrame) {
            auto rect = await<outside::Result<outside::webengine::Rect>>([&](auto done) { view_->frameRect(frame.frameID, done); });
            ASSERT_TRUE(rect.ok());
            x += rect->x;
            y += rect->y;
        }
        for (const char* type : {"mousePressed", "mouseReleased"}) {
            const std::string params = std::string("{\"type\":\"") + type + "\",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
                                       ",\"button\":\"left\",\"clickCount\":1}";
            auto sent = await<outside::Result<std::string>>([&](auto done) { view_->rawCommand("Input.dispatchMouseEvent", params, done); });
            ASSERT_TRUE(sent.ok()) << sent.error().debugDescription();
        }
    }

private:
    outside::dispatch::TestScheduler& scheduler_;
    std::shared_ptr<outside::webengine::WebView> view_;
};

// The host's open window of the scene, if one is open.
inline outside::ui::Inspector* windowOf(outside::ui::AppHost& host, const std::string& sceneID) {
    for (std::size_t i = 0; i < host.windowCount(); ++i)
        if (host.windowSceneID(i) == sceneID) return &host.window(i);
    return nullptr;
}

}  // namespace lumora::browser::testing
