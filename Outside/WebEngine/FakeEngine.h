// An engine without a browser, for unit tests of code that uses web views: loads succeed at
// once (or fail, for URLs set to fail), evaluations answer from a test-supplied function,
// cookies live in a list, and a test can post script messages and crash a page. It applies
// the same page content (wrapped scripts, message worlds) as the real engine, so routing and
// checks of script messages are the same. Callbacks run synchronously on the calling thread.
// Thread-safe.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Outside/WebEngine/EngineBackend.h"

namespace outside::webengine {

class FakeEngine;

class FakePage : public PageBackend, public std::enable_shared_from_this<FakePage> {
public:
    FakePage(FakeEngine& engine, PageOptions options, std::weak_ptr<PageClient> client);

    void setContent(PageContent content) override;
    void setUserStyleSheets(std::vector<PageStyleSheet> sheets) override;
    void navigate(const std::string& url) override;
    void navigateWithAttribution(const std::string& url, URLRequest::Attribution attribution) override;
    void setAllowedNetworkHosts(std::optional<std::vector<std::string>> hosts) override;
    void navigateWithDocument(const std::string& url, const std::string& html) override;
    void evaluate(Evaluation evaluation, std::function<void(Result<Value>)> completion) override;
    void frames(std::function<void(Result<std::vector<FrameInfo>>)> completion) override;
    void stopLoading() override;
    void evaluateForHandles(Evaluation evaluation, std::function<void(Result<ScriptHandlesAnswer>)> completion) override;
    void snapshot(const SnapshotConfiguration& configuration, std::function<void(Result<Data>)> completion) override;
    void elementAtPoint(double x, double y, const HitTestOptions& options, std::function<void(Result<std::optional<ElementHandle>>)> completion) override;
    void elementsMatching(const std::string& frameID, const std::string& worldName, const std::string& selectors,
                          std::function<void(Result<std::vector<ElementHandle>>)> completion) override;
    // The fake's pages have no shadow trees: the last level is matched as a selector list of
    // the main frame.
    void elementsThroughShadowRoots(const std::vector<std::string>& levels, std::size_t limit,
                                    std::function<void(Result<std::vector<ElementHandle>>)> completion) override;
    void archive(const std::vector<std::string>& excludedElementNames, const std::string& resourceFolder,
                 std::function<void(Result<PageArchive>)> completion) override;
    void reply(std::int64_t contextID, std::int64_t replyID, Result<Value> reply) override;
    void rawCommand(const std::string& method, const std::string& paramsJSON,
                    std::function<void(Result<std::string>)> completion) override;
    void applicationManifest(std::function<void(Result<std::optional<ManifestSource>>)> completion) override;
    void loadResource(const std::string& url, std::size_t maxBytes, std::function<void(Result<Data>)> completion) override;
    // The fake has no renderer: the bytes are read with the toolkit's decoder, standing in for
    // the engine's (an answer held like the page's other answers).
    void decodeImage(const Data& bytes, int largestSide, std::function<void(Result<Data>)> completion) override;
    void frameRect(const std::string& frameID, std::function<void(Result<Rect>)> completion) override;
    void pageRectOnScreen(std::function<void(Result<Rect>)> completion) override;
    void viewGeometry(std::function<void(Result<ViewGeometry>)> completion) override;
    void setSuspended(bool suspended) override;
    void setViewSize(double width, double height) override;
    void setViewMetrics(double width, double height, double deviceScaleFactor) override;
    void close() override;

    // What a page script in `world` ("" for the page world) posting `payload` (the envelope
    // text the prelude builds) would cause. Posting from a world without handlers does nothing.
    void post(const std::string& world, const std::string& payload, std::int64_t contextID = 1);
    // The page's content process ends.
    void crash();
    // The engine closes the page itself, as when the person closes its window: its calls fail.
    void closeInEngine();
    // The page requests `url` (a subresource of its document): refused (true) when the page's
    // allowed hosts leave out its host, without a word to the client, or, with the client
    // told, when one of the page's content rule lists blocks it; else loaded, and the client
    // told so (false).
    bool request(const std::string& url);
    // The page's main frame asks to go to `url` (a link, a form, a script: `type`); once the
    // client allows it, it goes ahead in the same frame and loads.
    void requestNavigation(const std::string& url, NavigationType type);

    PageContent content() const;
    // The user style sheets the page applies now.
    std::vector<PageStyleSheet> userStyleSheets() const;
    std::string url() const;
    // On whose behalf the last navigation was made (developer unless its load said otherwise).
    URLRequest::Attribution navigationAttribution() const;
    // The HTML the last navigation with a document of its own showed; none after another load.
    std::optional<std::string> document() const;
    bool isClosed() const;
    // Whether the view froze the page (setSuspended) and has not woken it since.
    bool isSuspended() const;
    // How often the page was told to stop loading.
    std::size_t stopLoadingCount() const;
    const PageOptions& options() const { return options_; }
    // Replies sent back to the page: (reply id, value or error).
    std::vector<std::pair<std::int64_t, Result<Value>>> replies() const;
    // The configurations of the snapshots asked of the page, in order.
    std::vector<SnapshotConfiguration> snapshotConfigurations() const;
    // The device scale the view last asked its page to be drawn at; none for the engine's own
    // (also until it asks).
    std::optional<double> deviceScaleFactor() const;
    // How many images the page was asked to decode.
    std::size_t decodeImageCount() const;

private:
    friend class FakeEngine;
    FakeEngine& engine_;
    PageOptions options_;
    std::weak_ptr<PageClient> client_;
    mutable std::mutex mutex_;
    PageContent content_;
    std::vector<PageStyleSheet> styleSheets_;
    std::string url_;
    std::optional<std::string> document_;
    URLRequest::Attribution navigationAttribution_ = URLRequest::Attribution::Developer;
    std::optional<std::vector<std::string>> allowedNetworkHosts_;
    bool closed_ = false;
    bool crashed_ = false;
    bool suspended_ = false;
    std::size_t stopLoadingCount_ = 0;
    std::size_t decodeImageCount_ = 0;
    std::vector<std::pair<std::int64_t, Result<Value>>> replies_;
    std::vector<SnapshotConfiguration> snapshotConfigurations_;
    std::optional<double> deviceScaleFactor_;
};

class FakeEngine : public EngineBackend, public std::enable_shared_from_this<FakeEngine> {
public:
    using Evaluator = std::function<Result<Value>(const Evaluation&, const std::string& url)>;
    // What a hit test at a point finds, and what a selector list matches in a frame ("" the
    // main frame); by default nothing.
    using HitTester = std::function<std::optional<ElementHandle>(double x, double y)>;
    using SelectorMatcher = std::function<Result<std::vector<ElementHandle>>(const std::string& frameID, const std::string& selectors)>;
    // What a script run for handles answers; by default an empty list of handles.
    using HandlesEvaluator = std::function<Result<ScriptHandlesAnswer>(const Evaluation&)>;

    std::shared_ptr<PageBackend> createPage(const PageOptions& options, std::weak_ptr<PageClient> client) override;
    // A user agent of the fake's own.
    std::string userAgent() override { return "Mozilla/5.0 (X11; Linux x86_64) FakeEngine/1.0"; }
    void getAllCookies(std::function<void(Result<std::vector<HTTPCookie>>)> completion) override;
    void setCookie(HTTPCookie cookie, std::function<void(Status)> completion) override;
    void deleteCookie(HTTPCookie cookie, std::function<void(Status)> completion) override;
    void removeAllData(std::function<void(Status)> completion) override;

    void setEvaluator(Evaluator evaluator);
    void setHitTester(HitTester hitTester);
    // What archiving a page gives (by default its URL in a paragraph and a comment naming each
    // excluded element, no subresources), or the error it fails with.
    void setArchive(Result<PageArchive> archive);
    void setSelectorMatcher(SelectorMatcher matcher);
    void setHandlesEvaluator(HandlesEvaluator evaluator);
    // Snapshots fail with `error` when one is set; with `never`, they never answer at all.
    void setSnapshotFailure(std::optional<Error> error, bool never = false);
    // The frames every page reports (main frame first); by default the main frame alone.
    void setFrames(std::vector<FrameInfo> frames);
    // Where the frames (by identifier; "" and the main frame's identifier alike name the main
    // frame) are shown in every page's view; a frame without one fails with FrameNotFound, as
    // an engine without frame geometry does. By default no frame has one.
    void setFrameRects(std::map<std::string, Rect> rects);
    // Where every page's viewport stands on the screen; none (the default): the pages are shown
    // on no screen, as a headless engine's.
    void setPageRectOnScreen(std::optional<Rect> rect);
    // The zoom, magnification and insets every page's view answers, or the error their read
    // fails with; by default a view shown as it is.
    // With tellPages false the pages answer it when asked but are not told of it: an engine
    // whose read recovered without a new document or viewport size.
    void setViewGeometry(Result<ViewGeometry> geometry, bool tellPages = true);
    // The manifest every page links (none by default), and the bodies its URLs load; a URL
    // without a body fails to load.
    void setManifest(std::optional<ManifestSource> manifest);
    void setResource(const std::string& url, Data body);
    // Loads of `url` fail with `error`.
    void setLoadFailure(const std::string& url, Error error);
    // The MIME type the document at `url` commits with ("" a response without one); every
    // other document is text/html.
    void setDocumentMIMEType(const std::string& url, std::string mimeType);
    // Cookie and data calls, manifest requests and resource loads are held until
    // releaseHeldCalls() when set.
    void setHoldDataCalls(bool hold);
    // Every page's answers to scripts and selector queries are worked out when asked but held
    // until releaseHeldCalls() when set, as a busy page answers late.
    void setHoldPageAnswers(bool hold);
    void releaseHeldCalls();

    std::vector<std::shared_ptr<FakePage>> pages() const;
    std::vector<HTTPCookie> cookies() const;
    std::size_t removeAllDataCount() const;

private:
    friend class FakePage;
    void run(std::function<void()> call);
    void answerPage(std::function<void()> answer);
    // Runs `call` now, or keeps it for releaseHeldCalls() while `held` (guarded by mutex_) is set.
    void runUnlessHeld(const bool& held, std::function<void()> call);

    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<FakePage>> pages_;
    std::vector<HTTPCookie> cookies_;
    std::size_t removeAllDataCount_ = 0;
    Evaluator evaluator_;
    HitTester hitTester_;
    std::optional<Result<PageArchive>> archive_;
    SelectorMatcher selectorMatcher_;
    HandlesEvaluator handlesEvaluator_;
    std::optional<Error> snapshotError_;
    bool snapshotsNeverAnswer_ = false;
    std::map<std::string, Error> loadFailures_;
    std::map<std::string, std::string> documentMIMETypes_;
    std::optional<std::vector<FrameInfo>> frames_;
    std::map<std::string, Rect> frameRects_;
    std::optional<Rect> pageRectOnScreen_;
    Result<ViewGeometry> viewGeometry_ = ViewGeometry{};
    std::optional<ManifestSource> manifest_;
    std::map<std::string, Data> resources_;
    bool hold_ = false;
    bool holdPageAnswers_ = false;
    std::vector<std::function<void()>> held_;
};

}  // namespace outside::webengine
