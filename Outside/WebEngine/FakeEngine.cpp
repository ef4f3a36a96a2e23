#include "Outside/WebEngine/FakeEngine.h"

#include <algorithm>
#include <set>

#include "Outside/Imaging/Image.h"
#include "Outside/WebEngine/WebEngineError.h"

namespace outside::webengine {

FakePage::FakePage(FakeEngine& engine, PageOptions options, std::weak_ptr<PageClient> client)
    : engine_(engine), options_(std::move(options)), client_(std::move(client)), allowedNetworkHosts_(options_.allowedNetworkHosts) {}

void FakePage::setAllowedNetworkHosts(std::optional<std::vector<std::string>> hosts) {
    std::lock_guard lock(mutex_);
    allowedNetworkHosts_ = std::move(hosts);
}

void FakePage::setContent(PageContent content) {
    std::lock_guard lock(mutex_);
    content_ = std::move(content);
}

void FakePage::setUserStyleSheets(std::vector<PageStyleSheet> sheets) {
    std::lock_guard lock(mutex_);
    styleSheets_ = std::move(sheets);
}

std::vector<PageStyleSheet> FakePage::userStyleSheets() const {
    std::lock_guard lock(mutex_);
    return styleSheets_;
}

void FakePage::navigateWithDocument(const std::string& url, const std::string& html) {
    navigate(url);
    std::lock_guard lock(mutex_);
    if (url_ == url) document_ = html;
}

bool FakePage::request(const std::string& url) {
    std::optional<BlockedRequest> blocked;
    std::string page;
    {
        std::lock_guard lock(mutex_);
        page = url_;
        if (allowedNetworkHosts_) {
            auto parsed = URL::parse(url);
            const auto& hosts = *allowedNetworkHosts_;
            // As in the engine, only addresses of the network are held to them.
            static const std::set<std::string> networkSchemes = {"http", "https", "ws", "wss", "ftp"};
            const bool network = !parsed || networkSchemes.count(parsed->scheme()) != 0;
            if (network && (!parsed || !parsed->host() || std::find(hosts.begin(), hosts.end(), *parsed->host()) == hosts.end())) return true;
        }
        for (const auto& list : content_.ruleLists)
            if (list && list->blocks(url)) {
                blocked = BlockedRequest{url, url_, list->identifier()};
                break;
            }
    }
    auto client = client_.lock();
    if (!blocked) {
        if (client) client->pageDidLoadSubresource(LoadedSubresource{url, page});
        return false;
    }
    if (client) client->pageDidBlockRequest(std::move(*blocked));
    return true;
}

std::optional<std::string> FakePage::document() const {
    std::lock_guard lock(mutex_);
    return document_;
}

void FakePage::requestNavigation(const std::string& url, NavigationType type) {
    auto client = client_.lock();
    if (!client) return;
    client->pageDidRequestNavigation(url);
    NavigationAction action;
    action.navigationType = type;
    action.requestURL = url;
    action.sourceFrame.isMainFrame = true;
    action.sourceFrame.url = this->url();
    action.targetFrame = action.sourceFrame;
    std::weak_ptr<FakePage> weak = weak_from_this();
    client->pageDecidePolicyForNavigationAction(action, [weak, action](std::int64_t policy) {
        auto self = weak.lock();
        auto client = self ? self->client_.lock() : nullptr;
        if (!client) return;
        if (policy == NavigationActionPolicyCancel) return;
        client->pageDidDecidePolicyForNavigationAction(action, policy);
        self->navigate(action.requestURL);
    });
}

void FakePage::navigateWithAttribution(const std::string& url, URLRequest::Attribution attribution) {
    navigate(url);
    std::lock_guard lock(mutex_);
    if (url_ == url) navigationAttribution_ = attribution;
}

URLRequest::Attribution FakePage::navigationAttribution() const {
    std::lock_guard lock(mutex_);
    return navigationAttribution_;
}

void FakePage::navigate(const std::string& url) {
    auto client = client_.lock();
    std::optional<Error> failure;
    std::string mimeType = "text/html";
    {
        std::lock_guard engineLock(engine_.mutex_);
        auto it = engine_.loadFailures_.find(url);
        if (it != engine_.loadFailures_.end()) failure = it->second;
        auto type = engine_.documentMIMETypes_.find(url);
        if (type != engine_.documentMIMETypes_.end()) mimeType = type->second;
    }
    if (!client) return;
    client->pageDidStartProvisionalNavigation();
    if (failure) return client->pageDidFailProvisionalNavigation(*failure);
    {
        std::lock_guard lock(mutex_);
        url_ = url;
        document_.reset();
        navigationAttribution_ = URLRequest::Attribution::Developer;
        crashed_ = false;
    }
    client->pageDidCommitNavigation(url, mimeType);
    client->pageDidFinishNavigation();
}

void FakePage::evaluate(Evaluation evaluation, std::function<void(Result<Value>)> completion) {
    FakeEngine::Evaluator evaluator;
    {
        std::lock_guard engineLock(engine_.mutex_);
        evaluator = engine_.evaluator_;
    }
    std::string url;
    {
        std::lock_guard lock(mutex_);
        if (crashed_ || closed_) return completion(makeWebEngineError(WebEngineError::ProcessTerminated, "The web content process ended"));
        url = url_;
    }
    engine_.answerPage([completion = std::move(completion), answer = evaluator ? evaluator(evaluation, url) : Result<Value>(Value())] { completion(answer); });
}

void FakePage::evaluateForHandles(Evaluation evaluation, std::function<void(Result<ScriptHandlesAnswer>)> completion) {
    FakeEngine::HandlesEvaluator evaluator;
    {
        std::lock_guard engineLock(engine_.mutex_);
        evaluator = engine_.handlesEvaluator_;
    }
    {
        std::lock_guard lock(mutex_);
        if (crashed_ || closed_) return completion(makeWebEngineError(WebEngineError::ProcessTerminated, "The web content process ended"));
    }
    engine_.answerPage([completion = std::move(completion),
                        answer = evaluator ? evaluator(evaluation) : Result<ScriptHandlesAnswer>(ScriptHandlesAnswer{std::vector<ElementHandle>(), ""})] {
        completion(answer);
    });
}

void FakePage::frames(std::function<void(Result<std::vector<FrameInfo>>)> completion) {
    std::optional<std::vector<FrameInfo>> configured;
    {
        std::lock_guard engineLock(engine_.mutex_);
        configured = engine_.frames_;
    }
    std::lock_guard lock(mutex_);
    completion(configured ? *configured : std::vector<FrameInfo>{{"main", "", url_, "", "", true, std::nullopt}});
}

void FakePage::frameRect(const std::string& frameID, std::function<void(Result<Rect>)> completion) {
    std::optional<Rect> rect;
    {
        std::lock_guard engineLock(engine_.mutex_);
        const auto& frames = engine_.frames_;
        const std::string mainFrameID = frames && !frames->empty() ? frames->front().frameID : "main";
        const std::string key = frameID == mainFrameID ? std::string() : frameID;
        if (auto it = engine_.frameRects_.find(key); it != engine_.frameRects_.end()) rect = it->second;
    }
    if (!rect) return PageBackend::frameRect(frameID, std::move(completion));
    completion(*rect);
}

void FakePage::pageRectOnScreen(std::function<void(Result<Rect>)> completion) {
    std::optional<Rect> rect;
    {
        std::lock_guard engineLock(engine_.mutex_);
        rect = engine_.pageRectOnScreen_;
    }
    if (!rect) return PageBackend::pageRectOnScreen(std::move(completion));
    completion(*rect);
}

void FakePage::viewGeometry(std::function<void(Result<ViewGeometry>)> completion) {
    Result<ViewGeometry> geometry = ViewGeometry{};
    {
        std::lock_guard engineLock(engine_.mutex_);
        geometry = engine_.viewGeometry_;
    }
    completion(std::move(geometry));
}

void FakePage::setSuspended(bool suspended) {
    std::lock_guard lock(mutex_);
    suspended_ = suspended;
}

bool FakePage::isSuspended() const {
    std::lock_guard lock(mutex_);
    return suspended_;
}

void FakePage::stopLoading() {
    std::lock_guard lock(mutex_);
    ++stopLoadingCount_;
}

std::size_t FakePage::stopLoadingCount() const {
    std::lock_guard lock(mutex_);
    return stopLoadingCount_;
}

void FakePage::snapshot(const SnapshotConfiguration& configuration, std::function<void(Result<Data>)> completion) {
    {
        std::lock_guard lock(mutex_);
        snapshotConfigurations_.push_back(configuration);
    }
    std::optional<Error> error;
    {
        std::lock_guard engineLock(engine_.mutex_);
        if (engine_.snapshotsNeverAnswer_) return;
        error = engine_.snapshotError_;
    }
    if (error) return completion(*error);
    // The eight signature bytes of a PNG file: enough for callers that only pass it on.
    completion(Data{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a});
}

void FakePage::elementAtPoint(double x, double y, const HitTestOptions&, std::function<void(Result<std::optional<ElementHandle>>)> completion) {
    FakeEngine::HitTester hitTester;
    {
        std::lock_guard engineLock(engine_.mutex_);
        hitTester = engine_.hitTester_;
    }
    completion(hitTester ? hitTester(x, y) : std::nullopt);
}

void FakePage::elementsMatching(const std::string& frameID, const std::string&, const std::string& selectors,
                                std::function<void(Result<std::vector<ElementHandle>>)> completion) {
    FakeEngine::SelectorMatcher matcher;
    {
        std::lock_guard engineLock(engine_.mutex_);
        matcher = engine_.selectorMatcher_;
    }
    engine_.answerPage([completion = std::move(completion),
                        answer = matcher ? matcher(frameID, selectors) : Result<std::vector<ElementHandle>>(std::vector<ElementHandle>())] {
        completion(answer);
    });
}

void FakePage::elementsThroughShadowRoots(const std::vector<std::string>& levels, std::size_t limit,
                                          std::function<void(Result<std::vector<ElementHandle>>)> completion) {
    if (levels.empty()) return completion(std::vector<ElementHandle>());
    elementsMatching("", "", levels.back(), [limit, completion = std::move(completion)](Result<std::vector<ElementHandle>> found) {
        if (found && found->size() > limit) found->resize(limit);
        completion(std::move(found));
    });
}

void FakePage::archive(const std::vector<std::string>& excludedElementNames, const std::string&,
                       std::function<void(Result<PageArchive>)> completion) {
    std::optional<Result<PageArchive>> configured;
    {
        std::lock_guard engineLock(engine_.mutex_);
        configured = engine_.archive_;
    }
    if (configured) return completion(*configured);
    PageArchive archive;
    archive.html = "<!DOCTYPE html>\n<html><body><p>" + url() + "</p>";
    // Tells a test which elements a real engine would have left out.
    for (const auto& name : excludedElementNames) archive.html += "<!-- without " + name + " -->";
    archive.html += "</body></html>";
    completion(std::move(archive));
}

void FakePage::reply(std::int64_t, std::int64_t replyID, Result<Value> reply) {
    std::lock_guard lock(mutex_);
    replies_.emplace_back(replyID, std::move(reply));
}

void FakePage::rawCommand(const std::string&, const std::string&, std::function<void(Result<std::string>)> completion) {
    completion(std::string("{}"));
}

void FakePage::applicationManifest(std::function<void(Result<std::optional<ManifestSource>>)> completion) {
    engine_.run([engine = engine_.shared_from_this(), completion = std::move(completion)] {
        std::optional<ManifestSource> manifest;
        {
            std::lock_guard lock(engine->mutex_);
            manifest = engine->manifest_;
        }
        completion(std::move(manifest));
    });
}

void FakePage::loadResource(const std::string& url, std::size_t maxBytes, std::function<void(Result<Data>)> completion) {
    engine_.run([engine = engine_.shared_from_this(), url, maxBytes, completion = std::move(completion)] {
        std::optional<Data> body;
        {
            std::lock_guard lock(engine->mutex_);
            if (auto it = engine->resources_.find(url); it != engine->resources_.end()) body = it->second;
        }
        if (!body) return completion(makeWebEngineError(WebEngineError::Unknown, "Not found"));
        if (body->size() > maxBytes) return completion(makeWebEngineError(WebEngineError::Unknown, "Too large"));
        completion(std::move(*body));
    });
}

void FakePage::decodeImage(const Data& bytes, int largestSide, std::function<void(Result<Data>)> completion) {
    {
        std::lock_guard lock(mutex_);
        ++decodeImageCount_;
        if (crashed_ || closed_) return completion(makeWebEngineError(WebEngineError::ProcessTerminated, "The web content process ended"));
    }
    Result<Data> answer = makeWebEngineError(WebEngineError::JavaScriptException, "The source image could not be decoded");
    if (auto image = imaging::Image::withData(bytes); image && image->decodedBitmap()) {
        const imaging::Bitmap& bitmap = *image->decodedBitmap();
        if (bitmap.width > largestSide || bitmap.height > largestSide)
            answer = makeWebEngineError(WebEngineError::InvalidArgument, "The image is too large");
        else if (auto png = imaging::encodePNG(bitmap))
            answer = std::move(*png);
    }
    engine_.answerPage([completion = std::move(completion), answer = std::move(answer)] { completion(answer); });
}

std::size_t FakePage::decodeImageCount() const {
    std::lock_guard lock(mutex_);
    return decodeImageCount_;
}

void FakePage::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

void FakePage::post(const std::string& world, const std::string& payload, std::int64_t contextID) {
    auto client = client_.lock();
    RawScriptMessage message;
    {
        std::lock_guard lock(mutex_);
        if (std::find(content_.messageWorlds.begin(), content_.messageWorlds.end(), world) == content_.messageWorlds.end()) return;
        message.frame = {"main", "", url_, "", "", true, std::nullopt};
    }
    message.worldName = world;
    message.payload = payload;
    message.contextID = contextID;
    if (client) client->pageDidReceiveScriptMessage(std::move(message));
}

void FakePage::crash() {
    {
        std::lock_guard lock(mutex_);
        crashed_ = true;
    }
    if (auto client = client_.lock()) client->pageProcessDidTerminate();
}

void FakePage::closeInEngine() {
    {
        std::lock_guard lock(mutex_);
        crashed_ = true;
    }
    if (auto client = client_.lock()) client->pageDidClose();
}

PageContent FakePage::content() const {
    std::lock_guard lock(mutex_);
    return content_;
}

std::string FakePage::url() const {
    std::lock_guard lock(mutex_);
    return url_;
}

bool FakePage::isClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::vector<std::pair<std::int64_t, Result<Value>>> FakePage::replies() const {
    std::lock_guard lock(mutex_);
    return replies_;
}

void FakePage::setViewSize(double, double) {
    std::lock_guard lock(mutex_);
    deviceScaleFactor_.reset();
}

void FakePage::setViewMetrics(double, double, double deviceScaleFactor) {
    std::lock_guard lock(mutex_);
    deviceScaleFactor_ = deviceScaleFactor;
}

std::optional<double> FakePage::deviceScaleFactor() const {
    std::lock_guard lock(mutex_);
    return deviceScaleFactor_;
}

std::vector<SnapshotConfiguration> FakePage::snapshotConfigurations() const {
    std::lock_guard lock(mutex_);
    return snapshotConfigurations_;
}

std::shared_ptr<PageBackend> FakeEngine::createPage(const PageOptions& options, std::weak_ptr<PageClient> client) {
    auto page = std::make_shared<FakePage>(*this, options, std::move(client));
    std::lock_guard lock(mutex_);
    pages_.push_back(page);
    return page;
}

void FakeEngine::run(std::function<void()> call) {
    runUnlessHeld(hold_, std::move(call));
}

void FakeEngine::runUnlessHeld(const bool& held, std::function<void()> call) {
    {
        std::lock_guard lock(mutex_);
        if (held) {
            held_.push_back(std::move(call));
            return;
        }
    }
    call();
}

void FakeEngine::getAllCookies(std::function<void(Result<std::vector<HTTPCookie>>)> completion) {
    run([self = shared_from_this(), completion] { completion(self->cookies()); });
}

void FakeEngine::setCookie(HTTPCookie cookie, std::function<void(Status)> completion) {
    run([self = shared_from_this(), cookie, completion] {
        {
            std::lock_guard lock(self->mutex_);
            std::erase_if(self->cookies_, [&](const HTTPCookie& c) { return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path; });
            self->cookies_.push_back(cookie);
        }
        if (completion) completion(Status::success());
    });
}

void FakeEngine::deleteCookie(HTTPCookie cookie, std::function<void(Status)> completion) {
    run([self = shared_from_this(), cookie, completion] {
        {
            std::lock_guard lock(self->mutex_);
            std::erase_if(self->cookies_, [&](const HTTPCookie& c) { return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path; });
        }
        if (completion) completion(Status::success());
    });
}

void FakeEngine::removeAllData(std::function<void(Status)> completion) {
    run([self = shared_from_this(), completion] {
        {
            std::lock_guard lock(self->mutex_);
            self->cookies_.clear();
            ++self->removeAllDataCount_;
        }
        if (completion) completion(Status::success());
    });
}

void FakeEngine::setEvaluator(Evaluator evaluator) {
    std::lock_guard lock(mutex_);
    evaluator_ = std::move(evaluator);
}

void FakeEngine::setArchive(Result<PageArchive> archive) {
    std::lock_guard lock(mutex_);
    archive_ = std::move(archive);
}

void FakeEngine::setHitTester(HitTester hitTester) {
    std::lock_guard lock(mutex_);
    hitTester_ = std::move(hitTester);
}

void FakeEngine::setSelectorMatcher(SelectorMatcher matcher) {
    std::lock_guard lock(mutex_);
    selectorMatcher_ = std::move(matcher);
}

void FakeEngine::setSnapshotFailure(std::optional<Error> error, bool never) {
    std::lock_guard lock(mutex_);
    snapshotError_ = std::move(error);
    snapshotsNeverAnswer_ = never;
}

void FakeEngine::setHandlesEvaluator(HandlesEvaluator evaluator) {
    std::lock_guard lock(mutex_);
    handlesEvaluator_ = std::move(evaluator);
}

void FakeEngine::setFrames(std::vector<FrameInfo> frames) {
    std::lock_guard lock(mutex_);
    frames_ = std::move(frames);
}

void FakeEngine::setFrameRects(std::map<std::string, Rect> rects) {
    std::lock_guard lock(mutex_);
    frameRects_ = std::move(rects);
}

void FakeEngine::setPageRectOnScreen(std::optional<Rect> rect) {
    std::lock_guard lock(mutex_);
    pageRectOnScreen_ = rect;
}

void FakeEngine::setViewGeometry(Result<ViewGeometry> geometry, bool tellPages) {
    std::vector<std::shared_ptr<PageClient>> clients;
    {
        std::lock_guard lock(mutex_);
        viewGeometry_ = geometry;
        if (!tellPages) return;
        for (const auto& weak : pages_)
            if (auto page = weak.lock())
                if (auto client = page->client_.lock()) clients.push_back(std::move(client));
    }
    for (const auto& client : clients) client->pageDidChangeViewGeometry(geometry);
}

void FakeEngine::setLoadFailure(const std::string& url, Error error) {
    std::lock_guard lock(mutex_);
    loadFailures_[url] = std::move(error);
}

void FakeEngine::setDocumentMIMEType(const std::string& url, std::string mimeType) {
    std::lock_guard lock(mutex_);
    documentMIMETypes_[url] = std::move(mimeType);
}

void FakeEngine::setHoldDataCalls(bool hold) {
    std::lock_guard lock(mutex_);
    hold_ = hold;
}

void FakeEngine::setHoldPageAnswers(bool hold) {
    std::lock_guard lock(mutex_);
    holdPageAnswers_ = hold;
}

void FakeEngine::answerPage(std::function<void()> answer) {
    runUnlessHeld(holdPageAnswers_, std::move(answer));
}

void FakeEngine::releaseHeldCalls() {
    std::vector<std::function<void()>> held;
    {
        std::lock_guard lock(mutex_);
        held.swap(held_);
        hold_ = false;
        holdPageAnswers_ = false;
    }
    for (auto& call : held) call();
}

std::vector<std::shared_ptr<FakePage>> FakeEngine::pages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<FakePage>> out;
    for (const auto& weak : pages_)
        if (auto p = weak.lock()) out.push_back(p);
    return out;
}

std::vector<HTTPCookie> FakeEngine::cookies() const {
    std::lock_guard lock(mutex_);
    return cookies_;
}

std::size_t FakeEngine::removeAllDataCount() const {
    std::lock_guard lock(mutex_);
    return removeAllDataCount_;
}

void FakeEngine::setManifest(std::optional<ManifestSource> manifest) {
    std::lock_guard lock(mutex_);
    manifest_ = std::move(manifest);
}

void FakeEngine::setResource(const std::string& url, Data body) {
    std::lock_guard lock(mutex_);
    resources_[url] = std::move(body);
}

}  // namespace outside::webengine
