// lumora-browser: the least browser host. Opens a page in the web engine (a window when a
// display exists, headless otherwise), records each finished visit in the profile's history,
// and can print the page's text or save a snapshot. The later browser pieces attach here.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "Hosts/Browser/BrowserHistoryStore.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/WebView.h"

using namespace outside;
using namespace outside::webengine;

namespace {

struct Options {
    std::filesystem::path profile;
    std::string url;
    std::string screenshot;
    bool printText = false;
    bool history = false;
    std::optional<bool> headless;
};

int usage() {
    std::cerr << "usage: lumora-browser [--profile DIR] [--headless|--window] [--text] [--screenshot FILE.png] URL\n"
                 "       lumora-browser [--profile DIR] --history\n";
    return 2;
}

class HistoryRecorder : public NavigationDelegate {
public:
    explicit HistoryRecorder(lumora::browser::BrowserHistoryStore& store) : store_(store) {}
    void didFinishNavigation(WebView& view) override {
        std::string url = view.url();
        view.evaluateJavaScript("document.title", std::nullopt, nullptr, [this, url](Result<Value> title) {
            lumora::browser::Visit visit{url, title && title->asString() ? *title->asString() : std::string(),
                                         dispatch::wallNow().unixSeconds()};
            if (auto recorded = store_.recordVisit(visit); !recorded)
                std::cerr << "lumora-browser: could not record the visit: " << recorded.error().localizedDescription() << "\n";
        });
    }
    void didFailProvisionalNavigation(WebView&, const Error& error) override {
        std::cerr << "lumora-browser: the page did not load: " << error.localizedDescription() << "\n";
    }
    void webContentProcessDidTerminate(WebView&) override { std::cerr << "lumora-browser: the page's process ended\n"; }

private:
    lumora::browser::BrowserHistoryStore& store_;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    options.profile = xdg::dataHome() / "lumora" / "Browser";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--profile" && i + 1 < argc) options.profile = argv[++i];
        else if (arg == "--screenshot" && i + 1 < argc) options.screenshot = argv[++i];
        else if (arg == "--text") options.printText = true;
        else if (arg == "--history") options.history = true;
        else if (arg == "--headless") options.headless = true;
        else if (arg == "--window") options.headless = false;
        else if (!arg.empty() && arg[0] != '-' && options.url.empty()) options.url = arg;
        else return usage();
    }
    auto history = lumora::browser::BrowserHistoryStore::open(options.profile);
    if (!history) {
        std::cerr << "lumora-browser: " << history.error().localizedDescription() << "\n";
        return 1;
    }
    if (options.history) {
        auto visits = (*history)->recentVisits(100);
        if (!visits) return 1;
        for (const auto& v : *visits) std::cout << v.url << "\t" << v.title << "\n";
        return 0;
    }
    if (options.url.empty()) return usage();
    if (!chromiumExecutable()) {
        std::cerr << "lumora-browser: no Chromium executable (install the chromium package)\n";
        return 77;
    }
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    bool headless = options.headless.value_or(!(display && *display) && !(wayland && *wayland));
    setChromiumHeadless(headless);

    WebViewConfiguration configuration;
    configuration.websiteDataStore = WebsiteDataStore::persistentDataStore(options.profile / "WebsiteData");
    auto recorder = std::make_shared<HistoryRecorder>(**history);
    int status = 0;
    std::shared_ptr<WebView> view;
    dispatch::Queue::main()->async([&] {
        view = WebView::make({0, 0, 1280, 800}, configuration);
        view->setNavigationDelegate(recorder);
        view->load(options.url, [&](Status loaded) {
            if (!loaded) {
                status = 1;
                if (headless) dispatch::stopMain(1);
                return;
            }
            // Wait for the visit to be recorded (its title read) before anything else.
            view->evaluateJavaScript("document.title", std::nullopt, nullptr, [&](Result<Value>) {
                auto finish = [&] {
                    if (headless) dispatch::stopMain(status);
                };
                auto snapshot = [&, finish] {
                    if (options.screenshot.empty()) return finish();
                    view->takeSnapshot([&, finish](Result<Data> png) {
                        if (!png) {
                            std::cerr << "lumora-browser: no snapshot: " << png.error().localizedDescription() << "\n";
                            status = 1;
                        } else {
                            std::ofstream(options.screenshot, std::ofstream::binary)
                                .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
                        }
                        finish();
                    });
                };
                if (!options.printText) return snapshot();
                view->pageText([&, snapshot](Result<std::string> text) {
                    if (text) std::cout << *text << "\n";
                    snapshot();
                });
            });
        });
    });
    int result = dispatch::runMain(true);
    view.reset();
    return result ? result : status;
}
