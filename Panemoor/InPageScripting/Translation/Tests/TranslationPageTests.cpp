// Page translation end to end, in a real headless Chromium with the Apertium engine: an
// English page is detected, translated to Spanish in place (form values and code left as
// they are) and shown in its original language again after the reload.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/Velloway/TranslatedFileURL/TranslatedFileURLProtocol.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/InPageScripting/Translation/ApertiumTranslator.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationContext.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationPreferences.h"

using namespace std::chrono_literals;
namespace webengine = outside::webengine;

namespace {

// Plays the browser around a web view: it answers the translation context's questions about
// consent and the current URL, reloads the page on request and passes a committed navigation on to
// the context. The first test builds the view, installs this host as its navigation delegate,
// creates the context from both and then stores it in `context`. From there calls go round in a
// circle, since a reload asked for by the context comes back to it as a commit.
struct PageHost : KRTTranslationContextDelegate, webengine::NavigationDelegate {
    bool translationContextShowFirstTimeConsentAlert(KRTTranslationContext&, std::function<void(bool)> answer) override {
        // Counted before the answer, which is given inside the call itself, so the test can check
        // that one translation asked exactly once.
        ++consentAsked;
        answer(true);
        return true;
    }
    bool translationContextURLForCurrentPage(KRTTranslationContext&, std::function<void(std::string)> answer) override {
        answer(view->url());
        return true;
    }
    bool translationContextReloadPageInOriginalLanguage(KRTTranslationContext&) override {
        view->load(view->url());
        return true;
    }
    void didCommitNavigation(webengine::WebView& v) override {
        // A commit that comes before `context` is filled in, or after the context is gone, is
        // passed over.
        if (auto c = context.lock()) c->owningWebViewDidCommitNavigationWithURL(v.url(), nullptr);
    }
    std::shared_ptr<webengine::WebView> view;
    // Weak, so the host does not keep the context alive; the test's local pointer holds it.
    std::weak_ptr<KRTTranslationContext> context;
    int consentAsked = 0;
};

// Turns the asynchronous script call into a plain return value by running the scheduler until the
// callback has fired. The script must yield a string: an error or another type comes back as "<no
// text>", and a timeout fails the test and returns "".
std::string evaluateText(outside::dispatch::TestScheduler& scheduler, webengine::WebView& view, const std::string& script) {
    std::optional<std::string> text;
    view.evaluateJavaScript(script, std::nullopt, webengine::ContentWorld::pageWorld(), [&](outside::Result<outside::Value> r) {
        text = r && r->asString() ? *r->asString() : std::string("<no text>");
    });
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this
    // function has to return a string.
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return text.has_value(); }, 20s));
    return text.value_or("");
}

// Evaluates `script` again and again until `done` accepts its text (or the time is up).
bool pollText(outside::dispatch::TestScheduler& scheduler, webengine::WebView& view, const std::string& script,
              const std::function<bool(const std::string&)>& done, std::chrono::seconds timeout, std::string* last = nullptr) {
    // The deadline is looked at only between evaluations, so one slow script can overrun it. A
    // timeout of zero ends without evaluating at all.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        auto text = evaluateText(scheduler, view, script);
        // Stored before the check, so after a timeout the caller can still print the last text
        // seen.
        if (last) *last = text;
        if (done(text)) return true;
        // The condition is never true, so this is a 100 ms pause during which the scheduler keeps
        // running.
        scheduler.runUntilRealtime([] { return false; }, 100ms);
    }
    return false;
}

TEST(TranslationPage, AnEnglishPageIsTranslatedToSpanishAndRestored) {
    // Both skips come before any process-wide setting is touched.
    if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    if (!outside::translation::ApertiumTranslator::make()) GTEST_SKIP() << "no Apertium";
    outside::dispatch::TestScheduler scheduler;
    outside::translation::setSharedTranslatorForTesting(nullptr);
    KRTTranslationAvailability::resetSharedAvailabilityForTesting();
    // Spanish is the first choice and English the second. With an English page only "es" is left
    // as a target, which the checks below expect, and "fr" is refused because it is not in this
    // list.
    KRTTranslationAvailability::setPreferredLanguagesForTesting(std::vector<std::string>{"es_ES", "en_US"});
    // The registered defaults, whatever earlier tests of this process set.
    auto defaults = outside::Defaults::standard();
    for (const auto& [key, value] : defaultTranslationPreferenceValues()) defaults->removeObject(key);
    defaults->registerDefaults(defaultTranslationPreferenceValues());

    outside::testing::LoopbackHTTPServer server;
    outside::testing::LoopbackHTTPServer::Response page;
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    // Each part feeds a later check: heading and paragraph must change, the input, textarea and
    // code must not, and the frame must be translated along with the page.
    page.body = "<html lang=\"en\"><head><title>The red house</title></head><body><h1 id=\"h\">The red house</h1>"
                "<p id=\"p\">The cat is on the table and the dog is in the garden.</p>"
                "<form><input id=\"q\" name=\"q\" value=\"The house is red\"><textarea id=\"t\">The big dog</textarea></form>"
                "<p>Run <code id=\"c\">the program</code> now.</p><iframe src=\"/frame\"></iframe></body></html>";
    server.setResponse("/", page);
    // Copied from `page` to keep the Content-Type header; only the body is replaced.
    outside::testing::LoopbackHTTPServer::Response frame = page;
    frame.body = "<html><body><p>The dog is in the garden.</p></body></html>";
    server.setResponse("/frame", frame);

    auto host = std::make_shared<PageHost>();
    webengine::WebViewConfiguration configuration;
    configuration.websiteDataStore = webengine::WebsiteDataStore::nonPersistentDataStore();
    host->view = webengine::WebView::make({0, 0, 800, 600}, configuration);
    host->view->setNavigationDelegate(host);
    auto context = KRTTranslationContext::translationContextWithWebView(host->view, host);
    ASSERT_TRUE(context);
    // Set before the first load, so that the commit of that load already reaches the context.
    host->context = context;

    std::optional<outside::Status> loaded;
    host->view->load(server.url("/"), [&](outside::Status s) { loaded = s; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return loaded.has_value(); }, 30s));
    ASSERT_TRUE(loaded->ok());

    // The host hands over samples of the page's text; the page is English.
    std::optional<std::string> detected;
    context->setWebpageLocaleWithExtractedTextSamples({evaluateText(scheduler, *host->view, "document.body.innerText")}, host->view->url(),
                                                      [&](std::string locale) { detected = locale; });
    // Waits for the callback and the offer together, as the checks below need both to have
    // happened.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return detected.has_value() && context->shouldOfferTranslationUI(); }, 20s));
    EXPECT_EQ(*detected, "en");
    EXPECT_EQ(context->state(), KRTTranslationStateDetectedWebpageLanguage);
    EXPECT_EQ(context->availableTargetLocaleIdentifiers(), std::vector<std::string>{"es"});
    ASSERT_TRUE(context->validateTargetLocale("es"));
    EXPECT_FALSE(context->validateTargetLocale("fr"));

    context->requestTranslatingWebpageToLocale("es", nullptr);
    std::string heading;
    // The poll waits for one word from each element, "casa" from the heading and "mesa" from the
    // paragraph. Anything else that differs then shows up as a clear mismatch in the exact
    // comparison below instead of a timeout.
    ASSERT_TRUE(pollText(
        scheduler, *host->view, "document.getElementById('h').textContent + '|' + document.getElementById('p').textContent",
        [](const std::string& t) { return t.find("casa") != std::string::npos && t.find("mesa") != std::string::npos; }, 60s, &heading))
        << heading;
    // The exact wording depends on the engine's language data, so a change of that data can change
    // this string.
    EXPECT_EQ(heading, "La casa roja|El gato es en la mesa y el perro es en el jardín.");
    EXPECT_EQ(host->consentAsked, 1);
    EXPECT_EQ(context->state(), KRTTranslationStateShowingTranslation);
    EXPECT_EQ(evaluateText(scheduler, *host->view, "document.getElementById('q').value"), "The house is red") << "form values are never sent";
    EXPECT_EQ(evaluateText(scheduler, *host->view, "document.getElementById('t').value"), "The big dog");
    EXPECT_EQ(evaluateText(scheduler, *host->view, "document.getElementById('c').textContent"), "the program") << "code stays as it is";
    EXPECT_EQ(evaluateText(scheduler, *host->view, "document.documentElement.lang"), "es");
    std::string title;
    // Title and frame are polled on their own, since the heading being ready does not show that
    // they are.
    EXPECT_TRUE(pollText(scheduler, *host->view, "document.title", [](const std::string& t) { return t == "La casa roja"; }, 20s, &title))
        << "the page's title is translated too: " << title;
    std::string framed;
    EXPECT_TRUE(pollText(scheduler, *host->view, "document.querySelector('iframe').contentDocument.body.textContent",
                         [](const std::string& t) { return t == "El perro es en el jardín."; }, 20s, &framed))
        << "a frame of the same site is translated too: " << framed;

    // Text the page adds later is found on the next look and translated too.
    evaluateText(scheduler, *host->view, "(() => { const p = document.createElement('p'); p.id = 'late'; p.textContent = 'Good morning, my friend.'; document.body.appendChild(p); return ''; })()");
    // Moves the scheduler's own time forward, so the next look comes due.
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_TRUE(pollText(scheduler, *host->view, "document.getElementById('late').textContent",
                         [](const std::string& t) { return t == "Buenos días, mi amigo."; }, 20s));

    // Back to the original language: the host reloads, and the commit resets the context.
    context->reloadPageInOriginalLanguage();
    // During the reload there may be no heading yet, so the script returns '' instead of throwing.
    // The text and the state are required together, because the original text alone would not show
    // that the context was reset.
    ASSERT_TRUE(pollText(
        scheduler, *host->view, "document.getElementById('h') ? document.getElementById('h').textContent : ''",
        [&](const std::string& t) { return t == "The red house" && context->state() == KRTTranslationStateNone; }, 30s));
    // The "en" detected earlier is cleared by the reset as well.
    EXPECT_EQ(context->webpageLocale(), "");
    host->view->close();
    // Language list and availability are shared by the whole process, so they are put back for the
    // tests that follow.
    KRTTranslationAvailability::setPreferredLanguagesForTesting(std::nullopt);
    KRTTranslationAvailability::resetSharedAvailabilityForTesting();
}

}  // namespace

namespace {

// Files of a translated page kept on this machine, served to a web view under a scheme of the
// browser's own: the page and the style sheet it names relative to itself.
struct TranslatedFilesSetUp {
    // `folder` is initialised before this body runs. Each stream is a temporary that closes at the
    // end of its statement, so both files are complete before a page is loaded.
    TranslatedFilesSetUp() {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "page.html") << "<html><head><link rel=stylesheet href=\"look.css\"></head><body><p id=\"t\">Hola mundo</p></body></html>";
        std::ofstream(folder / "look.css") << "#t { color: rgb(1, 2, 3); }";
        // Registration takes a pointer, so `info` is static and outlives this object. It is built
        // only once, which is why the lambdas capture nothing and ask the static folder function
        // instead of reading `folder`.
        static const Velloway::TranslatedFileURLProtocol::ProtocolInfo info{
            [] { return std::string("lumora-translated"); },
            [](const outside::URL& url) -> std::optional<outside::URL> {
                // Only plain file names of the one folder; anything else names no file.
                std::string name = url.path().substr(url.path().rfind('/') + 1);
                // "/page.html" gives "page.html", and "/a/b/page.html" gives the same, since only
                // the part after the last slash counts. A path ending in a slash gives an empty
                // name, and the dot check refuses ".." and hidden files.
                if (name.empty() || name.front() == '.') return std::nullopt;
                return outside::URL::fileURL(translatedFilesFolder() / name);
            }};
        Velloway::TranslatedFileURLProtocol::registerProtocol(&info);
    }
    ~TranslatedFilesSetUp() { std::filesystem::remove_all(folder); }
    // The process id keeps test processes running at the same time apart, while every call within
    // one process gives the same path.
    static std::filesystem::path translatedFilesFolder() { return std::filesystem::temp_directory_path() / ("lumora-translated-" + std::to_string(::getpid())); }
    std::filesystem::path folder = translatedFilesFolder();
};

TEST(TranslationPage, ATranslatedFileSchemeIsLoadedThroughItsProtocolWithItsRelativeResources) {
    if (!webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    // Declared before the scheduler and the view, so the folder is removed only after both are
    // destroyed.
    TranslatedFilesSetUp files;
    outside::dispatch::TestScheduler scheduler;
    webengine::WebViewConfiguration configuration;
    configuration.websiteDataStore = webengine::WebsiteDataStore::nonPersistentDataStore();
    auto view = webengine::WebView::make({0, 0, 800, 600}, configuration);
    // Loads and waits, then tells whether the load succeeded. A load that never answers is
    // reported by the EXPECT here, and the fallback status then counts as success.
    auto load = [&](const std::string& url) {
        std::optional<outside::Status> loaded;
        view->load(url, [&](outside::Status s) { loaded = s; });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return loaded.has_value(); }, 30s));
        return loaded.value_or(outside::Status::success()).ok();
    };
    ASSERT_TRUE(load("lumora-translated://saved/page.html"));
    EXPECT_EQ(view->url(), "lumora-translated://saved/page.html");
    EXPECT_EQ(evaluateText(scheduler, *view, "document.getElementById('t').textContent"), "Hola mundo");
    // Only the style sheet sets this colour; without it the text would have the default black,
    // "rgb(0, 0, 0)".
    EXPECT_EQ(evaluateText(scheduler, *view, "getComputedStyle(document.getElementById('t')).color"), "rgb(1, 2, 3)")
        << "the style sheet came through the protocol too";
    // The name itself is acceptable and maps to a file URL, so this covers the absent file, not a
    // refused name.
    EXPECT_FALSE(load("lumora-translated://saved/missing.html")) << "a file that is not there fails the load";
    view->close();
}

}  // namespace
