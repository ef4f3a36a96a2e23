/*
 * Builds both views as coroutines in which each step awaits the one before it. The first stage
 * takes the article view, makes sure the finder script is in it, then creates, registers, loads
 * and scripts a new reader web view. The second asks a reader view for its article as one string
 * of markup and fills a fresh web view with it. A failing step ends the task with an error, so a
 * half-built view is never handed out. The completion forms start these same coroutines.
 */
#include "Panemoor/Reader/KRTUIArticleRenderer.h"

#include <cerrno>

#include "Outside/Base/POSIXError.h"
#include "Outside/Dispatch/Queue.h"

#include "Outside/Velloway/Reader/KRTReaderResources.h"
#include "Panemoor/Reader/KRTUIArticleFinder.h"
#include "Panemoor/Reader/KRTUIReaderViewMessageHandler.h"
#include "Panemoor/Reader/WebViewReaderExtras.h"
#include "Panemoor/WebViewHelpers/WebView/ContentWorldPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/WebView/UserContentControllerPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/WebView/WebViewPanemoorExtras.h"

using outside::Result;
using outside::Value;
using outside::webengine::WebView;

namespace {

// The serialised article is the reader page's markup; it is parsed into an inert document and
// its nodes are moved in, so nothing in it runs.
constexpr const char* kCopyArticleIntoDocument =
    "    const documentElement = document.documentElement;\n"
    "    while (documentElement.firstChild)\n"
    "        documentElement.removeChild(documentElement.firstChild);\n"
    "\n"
    "    const parsed = new DOMParser().parseFromString(\"<html>\" + article + \"</html>\", \"text/html\");\n"
    "    for (let newElement of Array.from(parsed.documentElement.childNodes))\n"
    "        documentElement.appendChild(document.importNode(newElement, true));";

using outside::dispatch::awaitCompletion;
using ValueCompletion = std::function<void(Result<Value>)>;

// The lambda captures copies of the view and source, which arrive by reference, so the awaiter
// does not depend on the caller's arguments staying alive.
outside::dispatch::CompletionAwaiterOf<Result<Value>> evaluated(const std::shared_ptr<WebView>& view, const std::string& source,
                                                                outside::webengine::ContentWorldPtr world) {
    return awaitCompletion<Result<Value>>([view, source, world](ValueCompletion done) { view->evaluateJavaScript(source, std::nullopt, world, std::move(done)); });
}

// Unlike evaluated(), this takes a function body, which may use `return` and `await`, and passes
// values as named arguments. Markup handed over this way needs no escaping into the source.
outside::dispatch::CompletionAwaiterOf<Result<Value>> called(const std::shared_ptr<WebView>& view, const std::string& body, Value::Dictionary arguments,
                                                             outside::webengine::ContentWorldPtr world) {
    return awaitCompletion<Result<Value>>([view, body, arguments = std::move(arguments), world](ValueCompletion done) {
        view->callAsyncJavaScript(body, arguments, std::nullopt, world, std::move(done));
    });
}

// Runs an awaiting form, which moves onto the main queue, and hands its result to `completion`
// there.
void completeOnMain(std::function<KRTUIArticleRenderer::WebViewTask()> form, KRTUIArticleRenderer::Completion completion) {
    // `form` dies when this returns, while the task may still be suspended. That works because the
    // coroutines take their parameters by value and so keep their own copies of the views and
    // context.
    form().start(std::move(completion));
}

}  // namespace

// Allocated once and never deleted, so no destructor at exit can take the object from under a
// suspended task that uses `this`.
KRTUIArticleRenderer& KRTUIArticleRenderer::sharedInstance() {
    static auto* renderer = new KRTUIArticleRenderer;
    return *renderer;
}

KRTUIArticleRenderer::WebViewTask KRTUIArticleRenderer::readerView(WebViewPtr articleView, std::shared_ptr<KRTUIReaderViewContext> context) {
    co_await outside::dispatch::resumeOn(outside::dispatch::Queue::main());
    auto injected = co_await awaitCompletion<outside::Status>([articleView](std::function<void(outside::Status)> done) {
        KRTUIArticleFinder::shared().ensureArticleFinderIsInjectedInActivity(articleView, std::nullopt, std::move(done));
    });
    if (!injected.ok()) co_return injected.error();
    auto configuration = lumora_readerDerivedConfiguration(*articleView);
    // Replaces the content controller from the derived configuration before the web view is made
    // from it.
    configuration.userContentController = lumora_readerUserContentController();
    auto reader = WebView::make(articleView->frame(), configuration);
    reader->setInspectable(false);
    // Registered before the reader page loads: its first messages find the article.
    KRTUIReaderViewMessageHandler::sharedInstance()->setArticleWebView(articleView, context, {}, reader);
    auto loadError = co_await awaitCompletion<std::optional<outside::Error>>([reader](std::function<void(std::optional<outside::Error>)> done) {
        lumora_loadURLRequestWithin(*reader, KRTReaderResources::readerHTMLSourceURL(), KRTReaderLoadTimeout, std::move(done));
    });
    if (loadError) {
        reader->close();  // dropped, not returned: a load still under way goes with it
        co_return std::move(*loadError);
    }
    // The load has ended by now, so the scripts find the reader page's document. They run one at a
    // time in list order, and the first failure ends the task.
    for (const auto& resource : KRTReaderResources::readerViewResources()) {
        // Only worlds 0 (the page's own) and 2 (the reader view's) are run here; a resource with
        // another value is passed over.
        if (resource.world != 0 && resource.world != 2) continue;
        auto world = resource.world == 0 ? outside::webengine::ContentWorld::pageWorld() : lumora_readerViewContentWorld();
        auto result = co_await evaluated(reader, resource.script.value_or(""), world);
        if (!result.ok()) co_return std::move(result).error();
    }
    co_return reader;
}

KRTUIArticleRenderer::WebViewTask KRTUIArticleRenderer::renderView(WebViewPtr readerView) {
    co_await outside::dispatch::resumeOn(outside::dispatch::Queue::main());
    // The call must go to the reader view's content world, the one the world 2 resources were run
    // in.
    auto article = co_await called(readerView, "return await ReaderJS.serializedDocumentElementForPrintingOrMailing()", {}, lumora_readerViewContentWorld());
    if (!article.ok()) co_return std::move(article).error();
    // The script can succeed and still give null. That becomes an error here, so a successful
    // result stands for a filled view.
    if (article->isNull())
        co_return outside::Error::withDescription(std::string(outside::kPOSIXErrorDomain), EFAULT, "Failed to serialize the article for rendering.");
    // Keeps the size but not the position: a reader view of 800 by 600 at (40, 20) gives a render
    // view of 800 by 600 at (0, 0).
    auto render = WebView::make({0, 0, readerView->frame().width, readerView->frame().height}, lumora_readerDerivedConfiguration(*readerView));
    render->setInspectable(false);
    // The key "article" must match the variable name used in kCopyArticleIntoDocument.
    auto copied = co_await called(render, kCopyArticleIntoDocument, Value::Dictionary{{"article", std::move(*article)}}, outside::webengine::ContentWorld::pageWorld());
    if (!copied.ok()) co_return std::move(copied).error();
    co_return render;
}

KRTUIArticleRenderer::WebViewTask KRTUIArticleRenderer::renderView(WebViewPtr articleView, std::shared_ptr<KRTUIReaderViewContext> context) {
    co_await outside::dispatch::resumeOn(outside::dispatch::Queue::main());
    auto reader = co_await readerView(std::move(articleView), std::move(context));
    if (!reader.ok()) co_return std::move(reader).error();
    // One argument selects the overload that takes a reader view, so this is the second stage and
    // not a recursion. `reader` keeps that view alive until the copy is done.
    co_return co_await renderView(*reader);
}

void KRTUIArticleRenderer::readerView(WebViewPtr articleView, std::shared_ptr<KRTUIReaderViewContext> context, Completion completion) {
    // Two arguments inside the lambda select the awaiting overload; with the completion added,
    // this form would call itself.
    completeOnMain([this, articleView, context] { return readerView(articleView, context); }, std::move(completion));
}

void KRTUIArticleRenderer::renderView(WebViewPtr articleView, std::shared_ptr<KRTUIReaderViewContext> context, Completion completion) {
    completeOnMain([this, articleView, context] { return renderView(articleView, context); }, std::move(completion));
}

void KRTUIArticleRenderer::renderViewFromReaderView(WebViewPtr readerView, Completion completion) {
    completeOnMain([this, readerView] { return renderView(readerView); }, std::move(completion));
}
