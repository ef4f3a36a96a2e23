/*
 * Opens a reader view for a loaded page in two waits, one after the other. openReader first lets
 * AvailabilityWait hear whether the page holds an article, then has the renderer build a reader
 * view from readerConfiguration, and lastly lets ReaderWait ask the reader's page until it reports
 * the article as shown. Each wait has the full deadline to itself, so the whole may take longer
 * than one deadline. The outcome reaches a single completion, which showReader turns into printed
 * lines, a saved picture and the view it hands on.
 */
#include "Hosts/Browser/BrowserReader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>

#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/Queue.h"
#include "Panemoor/Reader/KRTUIArticleRenderer.h"
#include "Panemoor/Reader/KRTUIReaderAvailabilityController.h"
#include "Panemoor/WebViewHelpers/WebView/ContentWorldPanemoorExtras.h"

namespace lumora::browser {

using outside::Result;
using outside::Value;
using outside::webengine::WebView;

namespace {

// The theme colours as CSS: named ones as the window renderer paints them.
std::string cssColor(const outside::ui::Color& color) {
    using Kind = outside::ui::Color::Kind;
    // Packed as red, green, blue, alpha from the top byte down. This value stands for the kinds
    // the switch does not name and comes out as "rgba(0, 122, 255, 1.00)".
    std::uint32_t rgba = 0x007affff;
    switch (color.kind) {
    case Kind::white: rgba = 0xffffffff; break;
    case Kind::black: rgba = 0x000000ff; break;
    case Kind::custom: rgba = color.rgba(); break;
    default: break;
    }
    // The longest text, such as "rgba(255, 255, 255, 1.00)", takes 25 characters and the closing
    // null, so it is not cut off.
    char text[48];
    std::snprintf(text, sizeof text, "rgba(%u, %u, %u, %.2f)", (rgba >> 24) & 0xff, (rgba >> 16) & 0xff, (rgba >> 8) & 0xff, (rgba & 0xff) / 255.0);
    return text;
}

// Lives through its own callbacks: the pending script answer or timer holds it, and through it the
// reader view. Once completion has been called no new poll is queued, and it goes.
struct ReaderWait : std::enable_shared_from_this<ReaderWait> {
    std::shared_ptr<WebView> reader;
    std::chrono::steady_clock::time_point deadline;
    std::function<void(Result<ReaderShown>)> completion;

    // Asks the reader page whether the article is shown, again each time it answers "not yet".
    void poll() {
        // The `|| ''` fallbacks make both entries strings even before the page has set its state
        // or title. The C++ side relies on that when it dereferences the title, so keep the two in
        // step.
        reader->evaluateJavaScript("[document.documentElement.dataset.readerState || '', document.getElementById('article-title')?.textContent || '']",
                                   std::nullopt, outside::webengine::ContentWorld::pageWorld(), [self = shared_from_this()](Result<Value> state) {
                                       const Value::Array* pair = state.ok() ? state->asArray() : nullptr;
                                       // A failed script or an answer of another shape leaves
                                       // `phase` null and counts as "not yet", so it is asked
                                       // again until the deadline.
                                       const std::string* phase = pair && pair->size() == 2 ? (*pair)[0].asString() : nullptr;
                                       if (phase && *phase == "loaded")
                                           return self->completion(ReaderShown{self->reader, *(*pair)[1].asString()});
                                       if (phase && *phase == "empty")
                                           return self->completion(outside::Error::withDescription("lumora-browser", 1, "the reader found no article to show"));
                                       // Tested after the two final states, so a "loaded" that
                                       // arrives late still counts as success.
                                       if (std::chrono::steady_clock::now() > self->deadline)
                                           return self->completion(outside::Error::withDescription("lumora-browser", 1, "the reader page did not show the article in time"));
                                       // The pause keeps the polling light: a 30 second deadline
                                       // allows about 600 questions at most.
                                       outside::dispatch::Queue::main()->after(std::chrono::milliseconds(50), [self] { self->poll(); });
                                   });
    }
};

}  // namespace

std::optional<KRTReaderTheme> readerThemeNamed(const std::string& name) {
    std::string lower = name;
    // std::tolower is undefined for negative values other than EOF, and a byte of a non-ASCII name
    // can be negative as a plain char, hence the unsigned char parameter.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Names are compared with the library's identifiers, not with a list kept here. A further
    // theme has to be added to this loop before it can be found by name.
    for (KRTReaderTheme theme : {KRTReaderThemeWhite, KRTReaderThemeSepia, KRTReaderThemeGray, KRTReaderThemeNight}) {
        std::string id = KRTReaderThemeAccessibilityIdentifier(theme);
        std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (id == lower) return theme;
    }
    return std::nullopt;
}

Value::Dictionary readerConfiguration(KRTReaderTheme theme, const KRTReaderFont& font, double size) {
    const bool dark = KRTReaderThemeIsDark(theme);
    // Only the page and surround colours follow the theme directly. Text has one colour for dark
    // themes, one for sepia and one for the rest, and the light themes share the white theme's
    // button colour for links.
    Value::Dictionary configuration{
        {"theme", Value(theme)},
        {"themeColor", Value(cssColor(KRTReaderThemeColor(theme)))},
        {"backgroundColor", Value(cssColor(KRTReaderThemeBackgroundColor(theme)))},
        {"textColor", Value(dark ? "rgb(224, 224, 224)" : theme == KRTReaderThemeSepia ? "rgb(79, 50, 28)" : "rgb(28, 28, 30)")},
        {"linkColor", Value(dark ? "rgb(120, 170, 255)" : cssColor(KRTReaderThemePrimaryButtonColor(KRTReaderThemeWhite)))},
        {"fontSize", Value(size)},
    };
    // "fontFamily" is left out when the font yields no face, so a reader of this dictionary cannot
    // count on the key.
    if (auto face = font.fontOfSize(size)) {
        // A face without a name becomes a generic CSS family. A named one is quoted, since it may
        // contain spaces, and gets a fallback: Georgia becomes "Georgia", serif.
        std::string family = face->familyName.empty() ? (face->serifDesign ? "serif" : "sans-serif") : "\"" + face->familyName + "\", serif";
        configuration.emplace("fontFamily", Value(family));
    }
    return configuration;
}

namespace {

// Hears the availability controller of the page once and goes on with the reader; a check that
// does not answer by the deadline (a failed one is not retried) ends the wait.
struct AvailabilityWait : KRTUIReaderAvailabilityControllerDelegate, std::enable_shared_from_this<AvailabilityWait> {
    // The deadline timer in openReader holds this object until it fires, even after an early
    // answer; the controller is released sooner, by answer.
    std::shared_ptr<KRTUIReaderAvailabilityController> controller;
    std::function<void(Result<bool>)> completion;

    // Reached from the controller, the deadline timer and the address check in openReader. The
    // first one wins; later ones find `completion` empty and do nothing.
    void answer(Result<bool> available) {
        if (!completion) return;
        auto done = std::move(completion);
        // A moved-from std::function is left in an unspecified state, so the test at the top needs
        // this explicit null.
        completion = nullptr;
        // The controller goes once the answer is out; its pending work holds it only weakly.
        outside::dispatch::Queue::main()->async([self = shared_from_this()] { self->controller.reset(); });
        // Runs on the caller's stack, which may be the controller's own. That is why its release
        // was posted: done here, it could destroy the controller in the middle of its call.
        done(std::move(available));
    }
    void didDetermineReaderAvailability(const KRTReaderAvailabilityCheckResult& result) override { answer(result.readerAvailable()); }
};

}  // namespace

void openReader(const std::shared_ptr<WebView>& page, KRTReaderTheme theme, std::chrono::milliseconds deadline,
                std::function<void(Result<ReaderShown>)> completion) {
    auto wait = std::make_shared<AvailabilityWait>();
    wait->controller = KRTUIReaderAvailabilityController::make(page, false);
    wait->controller->setDelegate(wait);
    // Set before the load events are sent below, because `answer` drops whatever arrives while
    // `completion` is empty.
    wait->completion = [page, theme, deadline, completion](Result<bool> available) {
        if (!available.ok()) return completion(std::move(available).error());
        if (!*available) return completion(outside::Error::withDescription("lumora-browser", 1, page->url() + " holds no article for the reader"));
        // Type and size are fixed here, system serif at 20; the theme is the only part of the look
        // the caller chooses.
        KRTReaderFont font;
        font.type = KRTReaderFont::systemSerif;
        auto context = std::make_shared<KRTUIReaderViewContext>(readerConfiguration(theme, font, 20));
        KRTUIArticleRenderer::sharedInstance().readerView(page, context, [deadline, completion](Result<std::shared_ptr<WebView>> reader) {
            if (!reader.ok()) return completion(std::move(reader).error());
            auto shown = std::make_shared<ReaderWait>();
            shown->reader = *reader;
            // The clock starts anew once the reader view exists; time spent on the availability
            // check is not taken off.
            shown->deadline = std::chrono::steady_clock::now() + deadline;
            shown->completion = completion;
            shown->poll();
        });
    };
    // Not cancelled by an early answer; it then finds `completion` empty and merely lets go of
    // `wait`.
    outside::dispatch::Queue::main()->after(deadline, [wait] {
        wait->answer(outside::Error::withDescription("lumora-browser", 1, "the page did not say in time whether it holds an article"));
    });
    // The page has loaded: the controller hears its commit and the end of its load, as a tab's
    // navigation would tell it.
    auto url = outside::URL::parse(page->url());
    if (!url) return wait->answer(outside::Error::withDescription("lumora-browser", 1, "the page has no address the reader can check"));
    wait->controller->webViewDidCommitLoadForMainFrame(*url);
    wait->controller->webViewDidFinishLoading();
}

void showReader(const std::shared_ptr<WebView>& page, KRTReaderTheme theme, const std::string& screenshot,
                std::function<void(std::shared_ptr<WebView>)> done) {
    openReader(page, theme, std::chrono::seconds(30), [screenshot, done](Result<ReaderShown> shown) {
        if (!shown.ok()) {
            std::cerr << "lumora-browser: " << shown.error().localizedDescription() << "\n";
            return done(nullptr);
        }
        // Copied out because `shown` ends with this callback, while the snapshot's handler still
        // needs both.
        auto title = shown->title;
        auto reader = shown->readerView;
        // With a window, the reader is what it shows: the reader's page comes to its front.
        reader->rawCommand("Page.bringToFront", "{}", [](Result<std::string> front) {
            // A refusal is only reported; the title or the picture still follows.
            if (!front) std::cerr << "lumora-browser: the reader could not be shown: " << front.error().localizedDescription() << "\n";
        });
        if (screenshot.empty()) {
            // std::endl flushes, so a program reading this output through a pipe gets the line at
            // once and not when the buffer fills.
            std::cout << "Reader: " << title << std::endl;
            return done(reader);
        }
        // The title is printed once the picture is saved, so whoever waits for it finds the file.
        reader->takeSnapshot([reader, screenshot, title, done](Result<outside::Data> png) {
            if (!png) {
                std::cerr << "lumora-browser: no snapshot of the reader: " << png.error().localizedDescription() << "\n";
                return done(nullptr);
            }
            // A picture that cannot be saved counts as failure: `done` gets null and no title is
            // printed, although the reader itself did open.
            if (auto written = outside::writeFileAtomically(screenshot, *png, 0644); !written) {
                std::cerr << "lumora-browser: the picture could not be saved to " << screenshot << ": " << written.error().localizedDescription() << "\n";
                return done(nullptr);
            }
            std::cout << "Reader: " << title << std::endl;
            done(reader);
        });
    });
}

}  // namespace lumora::browser
