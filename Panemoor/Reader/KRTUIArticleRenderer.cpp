#include "Panemoor/Reader/KRTUIArticleRenderer.h"

#include <cerrno>

#include "Outside/Base/POSIXError.h"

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

void runResources(const std::shared_ptr<WebView>& view, std::shared_ptr<std::vector<KRTReaderResource>> resources, std::size_t index,
                  KRTUIArticleRenderer::Completion completion) {
    while (index < resources->size() && (*resources)[index].world != 0 && (*resources)[index].world != 2) ++index;
    if (index == resources->size()) return completion(view);
    const auto& resource = (*resources)[index];
    auto world = resource.world == 0 ? outside::webengine::ContentWorld::pageWorld() : lumora_readerViewContentWorld();
    view->evaluateJavaScript(resource.script.value_or(""), std::nullopt, world, [view, resources, index, completion](Result<Value> result) {
        if (!result.ok()) return completion(std::move(result).error());
        runResources(view, resources, index + 1, completion);
    });
}

}  // namespace

KRTUIArticleRenderer& KRTUIArticleRenderer::sharedInstance() {
    static auto* renderer = new KRTUIArticleRenderer;
    return *renderer;
}

void KRTUIArticleRenderer::readerView(WebViewPtr articleView, std::shared_ptr<KRTUIReaderViewContext> context, Completion completion) {
    KRTUIArticleFinder::shared().ensureArticleFinderIsInjectedInActivity(articleView, std::nullopt, [articleView, context, completion](outside::Status injected) {
            if (!injected.ok()) return completion(injected.error());
            auto configuration = lumora_readerDerivedConfiguration(*articleView);
            configuration.userContentController = lumora_readerUserContentController();
            auto reader = WebView::make(articleView->frame(), configuration);
            reader->setInspectable(false);
            // Registered before the reader page loads: its first messages find the article.
            KRTUIReaderViewMessageHandler::sharedInstance()->setArticleWebView(articleView, context, {}, reader);
            lumora_loadURLRequestWithin(*reader, KRTReaderResources::readerHTMLSourceURL(), KRTReaderLoadTimeout,
                                        [reader, completion](std::optional<outside::Error> error) {
                if (error) {
                    reader->close();  // dropped, not returned: a load still under way goes with it
                    return completion(std::move(*error));
                }
                runResources(reader, std::make_shared<std::vector<KRTReaderResource>>(KRTReaderResources::readerViewResources()), 0, completion);
            });
        });
}

void KRTUIArticleRenderer::renderViewFromReaderView(WebViewPtr readerView, Completion completion) {
    readerView->callAsyncJavaScript(
        "return await ReaderJS.serializedDocumentElementForPrintingOrMailing()", {}, std::nullopt, lumora_readerViewContentWorld(),
        [readerView, completion](Result<Value> article) {
            if (!article.ok()) return completion(std::move(article).error());
            if (article->isNull())
                return completion(outside::Error::withDescription(std::string(outside::kPOSIXErrorDomain), EFAULT, "Failed to serialize the article for rendering."));
            auto render = WebView::make({0, 0, readerView->frame().width, readerView->frame().height}, lumora_readerDerivedConfiguration(*readerView));
            render->setInspectable(false);
            render->callAsyncJavaScript(kCopyArticleIntoDocument, Value::Dictionary{{"article", std::move(*article)}}, std::nullopt,
                                        outside::webengine::ContentWorld::pageWorld(), [render, completion](Result<Value> copied) {
                                            if (!copied.ok()) return completion(std::move(copied).error());
                                            completion(render);
                                        });
        });
}

void KRTUIArticleRenderer::renderView(WebViewPtr articleView, std::shared_ptr<KRTUIReaderViewContext> context, Completion completion) {
    readerView(std::move(articleView), std::move(context), [this, completion](Result<WebViewPtr> reader) {
        if (!reader.ok()) return completion(std::move(reader).error());
        renderViewFromReaderView(*reader, completion);
    });
}
