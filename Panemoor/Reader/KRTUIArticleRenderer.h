// Turns a web view showing an article page (the article view) into a reader view, a new web
// view that loads the reader page, runs its scripts and is registered with the reader view
// message handler so the page's messages find the article; and into a render view, a web view
// never loaded from a URL whose document holds a static copy of the reader page's article for
// printing or mailing. Neither view is placed in a window. Keeps no state.
//
// Main queue. The awaiting forms give a task whose value is the web view or the error; each
// moves onto the main queue first and runs there. Each completion form runs its awaiting form
// and is called on the main queue exactly once, with a web view or an error.
#pragma once

#include <functional>
#include <memory>

#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Task.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/Reader/KRTUIReaderViewContext.h"

class KRTUIArticleRenderer {
public:
    using WebViewPtr = std::shared_ptr<outside::webengine::WebView>;
    using Completion = std::function<void(outside::Result<WebViewPtr>)>;

    using WebViewTask = outside::dispatch::Task<outside::Result<WebViewPtr>>;

    static KRTUIArticleRenderer& sharedInstance();
    static KRTUIArticleRenderer& shared() { return sharedInstance(); }

    // Awaiting forms.
    WebViewTask readerView(WebViewPtr articleView, std::shared_ptr<KRTUIReaderViewContext> context);
    WebViewTask renderView(WebViewPtr articleView, std::shared_ptr<KRTUIReaderViewContext> context);
    WebViewTask renderView(WebViewPtr readerView);

    // Completion forms.
    void readerView(WebViewPtr articleView, std::shared_ptr<KRTUIReaderViewContext> context, Completion completion);
    void renderView(WebViewPtr articleView, std::shared_ptr<KRTUIReaderViewContext> context, Completion completion);
    void renderViewFromReaderView(WebViewPtr readerView, Completion completion);
};
