// add_unsafe_variable_tool with its page checks in a real headless Chromium against a loopback
// page, through to the generated files of an extension folder.
#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsPageValueChecks.h"

namespace {

using namespace KRTVimbleExtensionsTools;
using Store = KRTVimbleExtensionsVariableStore;
using Type = Store::VariableType;

// Loads one page, adds variables of each kind against it, then saves the store and reads the
// generated files back. The steps build on each other: names added early are tried again with bad
// values, and the files at the end show which values were kept.
TEST(PageValueChecks, VerifyValuesOnALoadedPageAndReachTheGeneratedFiles) {
    if (!outside::webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    outside::dispatch::TestScheduler scheduler;
    outside::testing::LoopbackHTTPServer server;
    outside::testing::LoopbackHTTPServer::Response page;
    page.headers = {{"Content-Type", "text/html"}};
    // Two paragraphs and the outer div have the class card, so p.card matches 2, while body > p
    // matches only the second paragraph. The script replaces querySelectorAll, so a count taken in
    // the page's own world would give 99.
    page.body = "<html><head><title>shop</title><style>:root { --brand: #123456; --pad: 4px }</style></head><body>"
                "<div id=\"outer\" class=\"card\"><p id=\"inner\" class=\"card\">a</p></div><p class=\"card\">b</p>"
                "<script>document.querySelectorAll = () => ({ length: 99 });</script></body></html>";
    server.setResponse("/", page);

    outside::webengine::WebViewConfiguration configuration;
    configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
    auto view = outside::webengine::WebView::make({0, 0, 320, 240}, configuration);
    std::optional<outside::Status> loaded;
    view->load(server.url("/"), [&](outside::Status status) { loaded = status; });
    // The browser answers in real time from its own process, so the scheduler is run until the
    // callback has set the value, for at most 30 seconds.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return loaded.has_value(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(loaded->ok());

    auto store = std::make_shared<Store>();
    AddUnsafeVariable tool({store, [] { return std::set<std::string>{"brand"}; }, [] { return std::nullopt; }, pageValueValidator(view),
                            pageAncestorChecker(view), nullptr, nullptr});
    // Makes the asynchronous tool behave like a plain call: invokes it, runs the scheduler until
    // the answer is in and returns its text.
    auto add = [&](std::string name, Type type, std::vector<std::string> values) {
        std::optional<std::string> text;
        tool.invoke({"why", std::move(name), type, std::move(values), std::nullopt},
                    [&](outside::Result<outside::lm::ToolOutput> output) { text = output ? *output->textContent() : "thrown"; });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return text.has_value(); }, std::chrono::seconds(30)));
        return text.value_or("");
    };

    // Selector and XPath names get the prefix "unsafe" and a capital, as in unsafeCard; the CSS
    // kinds get "unsafe-", as in unsafe-brand. The counts follow the order of the values.
    EXPECT_EQ(add("card", Type::cssSelector, {"p.card", "body > p"}), "Added 'unsafeCard' (cssSelector). Match counts: 2, 1.")
        << "counted in a world the page's own scripts cannot reach";
    EXPECT_EQ(add("cardItem", Type::cssSelector, {".card", "p"}).rfind("Error: '.card' and 'p' target elements", 0), 0u)
        << "the first .card holds the first p";
    // The refused attempt stored nothing, so the name cardItem is still free.
    EXPECT_EQ(add("cardItem", Type::xpathExpression, {"//p"}), "Added 'unsafeCardItem' (xpathExpression). 2 matches on page.");
    // A failed add leaves an existing variable as it was: unsafeCard still holds its two selectors
    // in the saved file.
    EXPECT_EQ(add("card", Type::xpathExpression, {"//p["}), "Error: Not a valid XPath expression.");
    // The quote and parenthesis would end a string literal if the value were pasted into a script.
    // It is judged as a selector only, and the title read further down is still "shop".
    EXPECT_EQ(add("card", Type::cssSelector, {"p'); document.title = 'changed'; ('"}),
              "Error: Not a valid CSS selector \xE2\x80\x94 use standard CSS selector syntax.");
    // Braces are refused with a different message from the one for a selector that does not parse.
    EXPECT_EQ(add("card", Type::cssSelector, {"p { color: red }"}), "Error: CSS selector contains invalid characters.");
    EXPECT_EQ(add("brand", Type::cssCustomProperty, {"--brand"}), "Added 'unsafe-brand' (cssCustomProperty).");
    // The type comes from the value the page gives --brand, which is #123456.
    EXPECT_EQ(store->variables["unsafe-brand"].resolvedValueType, "color");
    EXPECT_EQ(add("brand", Type::cssCustomProperty, {"brand"}).rfind("Error: 'brand' is not a valid CSS custom property name", 0), 0u);
    EXPECT_EQ(add("gap", Type::cssValue, {"4px"}), "Added 'unsafe-gap' (cssValue).");
    EXPECT_EQ(store->variables["unsafe-gap"].resolvedValueType, "length");
    // This value would close the :root rule in the generated style sheet and open another one.
    EXPECT_EQ(add("gap", Type::cssValue, {"red; } body { x"}), "Error: 'red; } body { x' is not a recognized CSS value.");
    // The three bytes are the UTF-8 form of a single ellipsis character, which is taken as the
    // sign of a shortened value.
    EXPECT_EQ(add("gap", Type::cssValue, {"4p\xE2\x80\xA6"}).rfind("Error: '4p\xE2\x80\xA6' appears to be truncated", 0), 0u);

    std::optional<outside::Value> title;
    // Read in the page's own world. An error becomes an empty value, so the wait below ends in
    // either case.
    view->evaluateJavaScript("document.title", std::nullopt, outside::webengine::ContentWorld::pageWorld(),
                             [&](outside::Result<outside::Value> value) { title = value ? *value : outside::Value(); });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return title.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(*title->asString(), "shop");

    outside::testing::TemporaryDirectory extension;
    // Both files mention the variables to be generated. The streams are temporaries, closed at the
    // end of their statements, so the contents are on disk before save runs.
    std::ofstream(extension / "content.js") << "hide(unsafeCard); walk(unsafeCardItem);";
    std::ofstream(extension / "styles.css") << "a { color: var(--unsafe-brand); gap: var(--unsafe-gap) }";
    store->save(extension.path());
    std::ifstream script(extension / "unsafe-variables.js"), style(extension / "unsafe-variables.css");
    // Selectors are written as an array, a single XPath expression as a plain string.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(script)), {}), "var unsafeCard = [\"p.card\", \"body > p\"];\nvar unsafeCardItem = \"//p\";");
    // A custom property is written as a reference to the page's property, so it follows the page's
    // value, while the plain value 4px is copied as it is.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(style)), {}),
              ":root {\n    --unsafe-brand: var(--brand);\n    --unsafe-gap: 4px;\n}");
}

}  // namespace
