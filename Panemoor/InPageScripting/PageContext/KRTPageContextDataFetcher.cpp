/*
 * Runs two chains of asynchronous page queries and reports each through a weakly held delegate.
 * The sampling chain goes from a timer through the delegate's checks to link metadata, then to
 * text runs, and loops back to the timer while the sample is too short. The collecting chain goes
 * from link metadata through structured data to page text, and ends in a JSON object. Free
 * functions turn script answers into typed values, and the class decides what follows. Sampling
 * answers are matched against an attempt number that each cancellation raises, so a late answer
 * from an earlier attempt is dropped; the collecting chain carries the URL it started with.
 */
#include "Panemoor/InPageScripting/PageContext/KRTPageContextDataFetcher.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Timer.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Velloway/PageContext/KRTPageContext.h"
#include "Outside/WebEngine/ContentWorld.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTSchemaDataExtractor.h"

using outside::Value;
using outside::imaging::Rect;
using outside::log::Pub;

namespace {

// Delay before the first sample and the unit for retries, which wait this long times the retry
// count. With the retry maximum of 3 a page that stays short is sampled four times, after waits of
// 2, 2, 4 and 6 seconds.
constexpr auto kTextSamplingDelay = std::chrono::seconds(2);
constexpr std::uint64_t kMaximumTextSamplingRetries = 3;
constexpr auto kTextRunsTimeout = std::chrono::seconds(10);

const outside::log::Handle& pageClusteringLog() {
    static const outside::log::Handle handle("com.zantic.Panemoor", "PageClustering");
    return handle;
}
const outside::log::Handle& intelligenceLog() {
    static const outside::log::Handle handle("com.zantic.Panemoor", "Intelligence");
    return handle;
}
const outside::log::Handle& schemaDataLoadingLog() {
    static const outside::log::Handle handle("com.zantic.Panemoor", "SchemaDataLoading");
    return handle;
}

// The link metadata and text run scripts both run in the world of this name. The title query does
// not; it uses the default client world.
std::shared_ptr<outside::webengine::ContentWorld> pageContextWorld() {
    outside::webengine::ContentWorld::Configuration configuration;
    configuration.name = "LumoraPageContext";
    configuration.inspectable = false;
    return outside::webengine::ContentWorld::worldWithConfiguration(configuration);
}

// A function body whose returned keys must match the ones KRTFetchPageLinkMetadata reads. Names
// are tried in the order given and the first one with content wins, so "og:description" beats
// "description" for the summary, while descriptionText takes "description" alone. A missing tag
// gives an empty string. A relative image such as "/a.png" becomes absolute, and a "data:" image
// gives an empty string.
constexpr const char* kLinkMetadataBody = R"JS(
const meta = (names) => {
  for (const n of names) {
    const e = document.querySelector('meta[property="' + n + '"], meta[name="' + n + '"]');
    if (e && e.content) return e.content;
  }
  return '';
};
// Only an address the image loader may fetch: http(s), resolved against the document.
const image = (ref) => {
  if (!ref) return '';
  try { const u = new URL(ref, document.baseURI); return (u.protocol === 'https:' || u.protocol === 'http:') ? u.href : ''; } catch (e) { return ''; }
};
return {title: meta(['og:title', 'twitter:title']), documentTitle: document.title || '', summary: meta(['og:description', 'description', 'twitter:description']),
        descriptionText: meta(['description']), itemType: meta(['og:type']), creator: meta(['author', 'article:author', 'twitter:creator']),
        imageURL: image(meta(['og:image', 'og:image:url', 'og:image:secure_url', 'twitter:image']))};
)JS";

// Walks the text nodes in document order and stops at 5000 runs, which bounds the answer on very
// long pages. Only the direct parent is compared with the skipped tags. A node without a rendered
// box has zero width or height and is left out. Rectangles are relative to the viewport, so text
// scrolled off the top has a negative y, and a text node that wraps gives one rectangle around its
// lines.
constexpr const char* kTextRunsBody = R"JS(
const runs = [];
const walker = document.createTreeWalker(document.body || document.documentElement, NodeFilter.SHOW_TEXT);
const skipped = new Set(['script', 'style', 'noscript', 'template', 'textarea', 'input', 'select', 'option']);
for (let n = walker.nextNode(); n && runs.length < 5000; n = walker.nextNode()) {
  const text = n.nodeValue.replace(/\s+/g, ' ').trim();
  const p = n.parentElement;
  if (!text || !p || skipped.has(p.localName)) continue;
  const range = document.createRange();
  range.selectNodeContents(n);
  const r = range.getBoundingClientRect();
  if (r.width <= 0 || r.height <= 0) continue;
  runs.push({text, rect: [r.x, r.y, r.width, r.height]});
}
return runs;
)JS";

// Strict comparison: rectangles that only share an edge do not intersect (0 to 10 against 10 to 20
// gives 10 > 10, false), and neither does one of zero width or height.
bool rectsIntersect(const Rect& a, const Rect& b) {
    return std::min(a.maxX(), b.maxX()) > std::max(a.minX(), b.minX()) && std::min(a.maxY(), b.maxY()) > std::max(a.minY(), b.minY());
}

// Serves as the grouping key in textFromTextRuns. Rounding to one decimal lets rectangles that
// differ by a hair fall together: x values 10.01 and 10.04 both read "10.0".
std::string rectText(const Rect& r) {
    char text[128];
    std::snprintf(text, sizeof text, "%.1f,%.1f,%.1f,%.1f", r.x, r.y, r.width, r.height);
    return text;
}

// A missing member and one that is not a string both give an empty string, so an odd answer from
// the page leaves a blank field instead of failing the fetch.
std::string stringMember(const Value& v, std::string_view key) {
    const auto* found = v.find(key);
    return found && found->asString() ? *found->asString() : std::string();
}

// Counts UTF-8 code points by leaving out continuation bytes (10xxxxxx): "é" is two bytes and
// counts as one. The length limits here are compared with this count, so text in other scripts is
// not cut short for taking more bytes.
std::size_t characterCount(const std::string& s) {
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace


void KRTFetchPageLinkMetadata(outside::webengine::WebView& webView, std::function<void(outside::Result<KRTPageLinkMetadata>)> completion) {
    webView.callAsyncJavaScript(kLinkMetadataBody, {}, std::nullopt, pageContextWorld(), [completion = std::move(completion)](outside::Result<Value> r) {
        if (!r) return completion(r.error());
        // Positional initialisation: the order must follow the fields of KRTPageLinkMetadata,
        // where documentTitle and imageURL come last. Since the fields are all strings, a swapped
        // pair would still compile.
        completion(KRTPageLinkMetadata{stringMember(*r, "title"), stringMember(*r, "summary"), stringMember(*r, "descriptionText"),
                                       stringMember(*r, "itemType"), stringMember(*r, "creator"), stringMember(*r, "documentTitle"),
                                       stringMember(*r, "imageURL")});
    });
}

void KRTFetchPageSchemaData(const std::shared_ptr<outside::webengine::WebView>& webView,
                            std::function<void(std::optional<std::pair<Value::Dictionary, Value::Dictionary>>, std::optional<outside::Error>)> completion) {
    // The site metadata's own extractor: the same structured data the rest of the browser reads.
    KRTSchemaDataExtractor::fetchDataFromWebView(webView, [completion = std::move(completion)](std::optional<Value::Array> values,
                                                                                                std::optional<outside::Error> error) {
        // Accepts exactly two dictionaries, the filtered data first and the unfiltered second.
        // Another shape gives no data along with whatever error came, which may be none, so a
        // caller has to test the data and the error separately.
        if (!values || values->size() != 2 || !(*values)[0].asDictionary() || !(*values)[1].asDictionary()) return completion(std::nullopt, error);
        completion(std::make_pair(*(*values)[0].asDictionary(), *(*values)[1].asDictionary()), std::nullopt);
    });
}

void KRTFetchWebViewTitle(outside::webengine::WebView& webView, std::function<void(std::string)> completion) {
    webView.evaluateJavaScript("document.title", std::nullopt, outside::webengine::ContentWorld::defaultClientWorld(),
                               [completion = std::move(completion)](outside::Result<Value> title) {
                                   // A failed script and a title that is not a string both end as
                                   // an empty title; the caller cannot tell them from a page
                                   // without one.
                                   completion(title && title->asString() ? *title->asString() : std::string());
                               });
}

void KRTFetchPageTextRuns(outside::webengine::WebView& webView, std::function<void(std::optional<std::vector<KRTPageTextRun>>)> completion) {
    webView.callAsyncJavaScript(kTextRunsBody, {}, std::nullopt, pageContextWorld(), [completion = std::move(completion)](outside::Result<Value> r) {
        // No list means the request failed, which is reported as none. A page without visible text
        // gives an empty vector instead.
        const auto* list = r ? r->asArray() : nullptr;
        if (!list) return completion(std::nullopt);
        std::vector<KRTPageTextRun> runs;
        for (const auto& entry : *list) {
            const auto* rect = entry.find("rect");
            // An entry without a rectangle of four numbers cannot be placed on the page, so it is
            // dropped and the rest are kept. A coordinate that is not a number becomes 0 below.
            if (!rect || !rect->asArray() || rect->asArray()->size() != 4) continue;
            const auto& a = *rect->asArray();
            runs.push_back({stringMember(entry, "text"), {a[0].asDouble().value_or(0), a[1].asDouble().value_or(0), a[2].asDouble().value_or(0), a[3].asDouble().value_or(0)}});
        }
        completion(std::move(runs));
    });
}

// The constructor is private, which rules out std::make_shared. Shared ownership is needed because
// the callbacks take weak_from_this(), which would be empty for an object no shared_ptr owns.
std::shared_ptr<KRTPageContextDataFetcher> KRTPageContextDataFetcher::make(std::string ownerUUID) {
    return std::shared_ptr<KRTPageContextDataFetcher>(new KRTPageContextDataFetcher(std::move(ownerUUID)));
}

std::string KRTPageContextDataFetcher::textFromTextRuns(const std::vector<KRTPageTextRun>& runs, const Rect& b, double topInset, std::size_t maxLength) {
    // The first filter reaches two view heights down, so text just below the fold counts too. For
    // bounds of 900 by 1000 at the origin and no inset it covers y from 0 to 2000.
    const Rect search{b.x, b.y - topInset, b.width, b.height * 2};
    // The vector keeps the groups in the order they were first seen and the map finds a group by
    // its key. The map holds indexes because the vector may move its elements as it grows. Members
    // point into `runs`, which outlives this call.
    std::vector<std::pair<std::string, std::vector<const KRTPageTextRun*>>> groups;
    std::map<std::string, std::size_t> groupIndex;
    for (const auto& run : runs) {
        if (!rectsIntersect(run.rect, search)) continue;
        auto key = rectText(run.rect);
        auto [it, added] = groupIndex.emplace(key, groups.size());
        if (added) groups.push_back({key, {}});
        groups[it->second].second.push_back(&run);
    }
    // Stable, so groups with the same top stay in document order and a row of text reads as the
    // page wrote it.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& x, const auto& y) { return x.second.front()->rect.y < y.second.front()->rect.y; });
    // Margins of the centre area: a third of the width on each side and a fifth of the height at
    // the top. For bounds of 900 by 1000 at the origin it starts at x 300 and y 200 and is 300
    // wide, which leaves out side columns and a header bar.
    const double dx = b.width / 3, dy = b.height / 5;
    const Rect centre{search.x + dx, search.y + dy, search.width - 2 * dx, search.height - 2 * dy + 2 * dy};
    std::string joined;
    for (const auto& [key, members] : groups) {
        const Rect& first = members.front()->rect;
        std::size_t total = 0;
        for (const auto* run : members) total += characterCount(run->text);
        // A group counts as large from one hundredth of the bounds' area. In bounds of 900 by 1000
        // that is 9000, for example 300 by 30. A smaller group needs at least 16 characters in all
        // its runs together, so a short button label is left out while a small line of real text
        // stays.
        bool large = std::abs(first.width * first.height) >= 0.01 * std::abs(b.width * b.height);
        if (!rectsIntersect(first, centre) || (!large && total <= 15)) continue;
        for (const auto* run : members) {
            joined += run->text + " ";
            // Checked after a whole run is added, so the result may exceed `maxLength` by part of
            // the last run and no word is split. With a maximum of 10, "abcdef" and "ghijk" give
            // 13 characters, spaces included, and the walk ends there.
            if (characterCount(joined) > maxLength) return joined;
        }
    }
    return joined;
}

std::string KRTPageContextDataFetcher::pageContextFileName(const std::string& url) {
    auto parsed = outside::URL::parse(url);
    std::string host = parsed && parsed->host() ? *parsed->host() : std::string();
    // The path as the URL carries it, percent-encoded: "/a%2Fb" and "/a/b" are two pages, and an
    // encoded NUL stays three characters.
    std::string path = parsed ? parsed->percentEncodedPath() : std::string();
    // Host "h" and path "/a/b" give "h--a-b.json": one dash is the separator, the next replaces
    // the leading slash. Scheme and query take no part. A URL that does not parse gives "-.json".
    std::string name = host + "-" + path + ".json";
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
}

std::optional<std::filesystem::path> KRTPageContextDataFetcher::pageContextStoreURL() {
    auto caches = outside::xdg::cacheHome();
    // The caches directory is made on its own first, so that the log tells a missing cache root
    // from trouble with the feature's own folder.
    if (auto made = outside::createDirectories(caches); !made) {
        pageClusteringLog().error("Cannot find caches directory with error: {}", {Pub(lumora_privacyPreservingDescription(made.error()))});
        return std::nullopt;
    }
    auto folder = caches / "ClusteringData" / "page_contexts";
    if (auto made = outside::createDirectories(folder); !made) {
        pageClusteringLog().error("Cannot create feature store folder with error: {}", {Pub(lumora_privacyPreservingDescription(made.error()))});
        return std::nullopt;
    }
    return folder;
}

void KRTPageContextDataFetcher::scheduleFetchingTextSamples() {
    pageClusteringLog().debug("scheduleFetchingTextSamples [{}]", {Pub(ownerUUID_)});
    // A fresh schedule starts the retry budget again. Retries go straight to
    // scheduleFetchingTextSamplesWithDelay, which leaves the count alone; resetting it there would
    // let a short page be retried without end.
    retryCount_ = 0;
    scheduleFetchingTextSamplesWithDelay(offscreenFetching_ ? std::chrono::milliseconds(0) : std::chrono::milliseconds(kTextSamplingDelay));
}

void KRTPageContextDataFetcher::scheduleFetchingTextSamplesWithDelay(std::chrono::milliseconds delay) {
    // Leaves at most one pending sampling timer, and raises the attempt number so that answers
    // still on their way are dropped.
    cancelFetchingTextSamples();
    std::weak_ptr<KRTPageContextDataFetcher> weak = weak_from_this();
    textSamplingTimer_ = outside::dispatch::Timer::make(outside::dispatch::Queue::main(), delay, false, [weak] {
        if (auto self = weak.lock()) self->fetchTextSnippetNow();
    });
}

// Leaves the timeout of a running text run request in place. If it fires later, its empty answer
// carries the old attempt number and sampleTextWithSummary ignores it.
void KRTPageContextDataFetcher::cancelFetchingTextSamples() {
    // A cancelled sampling is idle: an attempt still waiting for the page's answers is over
    // too. Otherwise the answer for the page a tab has just left would count as an attempt on
    // the next page and be delivered with that page's URL.
    ++samplingAttempt_;
    if (auto timer = std::exchange(textSamplingTimer_, nullptr)) timer->cancel();
}

KRTPageContextDataFetcher::~KRTPageContextDataFetcher() {
    // The timers' callbacks hold the fetcher weakly and would do nothing by now; cancelling keeps
    // them from staying queued until they are due.
    if (textSamplingTimer_) textSamplingTimer_->cancel();
    if (textSnippetExtractionTimeoutTimer_) textSnippetExtractionTimeoutTimer_->cancel();
}

void KRTPageContextDataFetcher::fetchTextSnippetNow() {
    // Drops the timer that has just fired and raises the attempt number. This has to come before
    // the extraction, which captures the number for its callbacks; raised afterwards, it would
    // make the attempt's own answers look outdated.
    cancelFetchingTextSamples();
    auto delegate = delegate_.lock();
    if (!delegate) {
        pageClusteringLog().error("_fetchTextSnippetNow: delegate is nil [{}]", {Pub(ownerUUID_)});
        return;
    }
    // Zero means no exemption. Any other value ends the attempt without a sample and without a
    // retry.
    if (auto exemption = delegate->exemptionForPageContextDataFetcher(*this)) {
        pageClusteringLog().notice("Not fetching text samples due to exemption: {} [{}]",
                                   {Pub(KRTStringFromEmbeddingExemption(std::int64_t(exemption))), Pub(ownerUUID_)});
        return;
    }
    auto readerText = delegate->pageContextDataFetcherPageHasReaderText(*this);
    // Only a definite "no reader text" leads to sampling. Both true and no answer fall through to
    // the end.
    if (readerText && !*readerText) {
        pageClusteringLog().info("Fetching text samples (no reader text) [{}]", {Pub(ownerUUID_)});
        // A host that lends no web view cannot have its tab sampled.
        if (!delegate->webViewForPageContextDataFetcher(*this)) {
            pageClusteringLog().error("Can't fetch webView for this tab [{}]", {Pub(ownerUUID_)});
            return;
        }
        extractTextSnippetWithLinkPreviewOrTextRuns();
        return;
    }
    pageClusteringLog().info("Not fetching text samples; page has reader text [{}]", {Pub(ownerUUID_)});
}

// Can also be called directly, without the timer and the checks of fetchTextSnippetNow. It then
// runs under the current attempt number and retry count.
void KRTPageContextDataFetcher::extractTextSnippetWithLinkPreviewOrTextRuns() {
    pageClusteringLog().debug("extractTextSnippetWithLinkPreviewOrTextRuns: starting fallback [{}]", {Pub(ownerUUID_)});
    auto delegate = delegate_.lock();
    auto view = delegate ? delegate->webViewForPageContextDataFetcher(*this) : nullptr;
    if (!view) {
        pageClusteringLog().error("extractTextSnippetWithLinkPreviewOrTextRuns: webView is nil [{}]", {Pub(ownerUUID_)});
        return;
    }
    std::weak_ptr<KRTPageContextDataFetcher> weak = weak_from_this();
    std::weak_ptr<outside::webengine::WebView> weakView = view;
    KRTFetchPageLinkMetadata(*view, [weak, weakView, attempt = samplingAttempt_](outside::Result<KRTPageLinkMetadata> metadata) {
        auto self = weak.lock();
        auto view = weakView.lock();
        // Three ways for the answer to be too late: the fetcher is gone, the web view is gone, or
        // a cancellation has raised the attempt number since the request.
        if (!self || !view || self->samplingAttempt_ != attempt) return;
        if (metadata) {
            if (auto delegate = self->delegate_.lock()) delegate->pageContextDataFetcherDidFetchMetadata(*self, view->url(), *metadata);
            // The metadata's title wins only when it says more than the page's own.
            const auto& title = characterCount(metadata->title) > characterCount(metadata->documentTitle) ? metadata->title : metadata->documentTitle;
            // `attempt` is the number captured at the request, not the current one. Should the
            // delegate call above cancel or reschedule, the sample made from here is dropped at
            // delivery.
            return self->sampleTextWithSummary(view, metadata->summary, title, attempt);
        }
        // Without metadata the sample still carries the web view's title.
        KRTFetchWebViewTitle(*view, [weak, weakView, attempt](std::string title) {
            auto self = weak.lock();
            auto view = weakView.lock();
            if (!self || !view || self->samplingAttempt_ != attempt) return;
            self->sampleTextWithSummary(view, {}, title, attempt);
        });
    });
}

void KRTPageContextDataFetcher::sampleTextWithSummary(const std::shared_ptr<outside::webengine::WebView>& view, std::string summary,
                                                      const std::string& title, std::uint64_t attempt) {
    // With the summary cleared the sample is built from the page's text runs alone.
    if (auto delegate = delegate_.lock(); delegate && delegate->pageContextDataFetcherShouldExcludeDescriptionMetadata(*this)) summary.clear();
    std::weak_ptr<KRTPageContextDataFetcher> weak = weak_from_this();
    std::weak_ptr<outside::webengine::WebView> weakView = view;
    const std::size_t limit = KRTPageContextConfiguration::defaultConfiguration().maxContextLengthForEmbedding;
    // Shared by the short cut and the text run path below. It repeats the checks because the
    // delegate, the view or the attempt may have changed while the runs were fetched. The URL is
    // read at delivery, so the attempt check is what ties the sample to its page.
    auto deliver = [weak, weakView, title, attempt](std::string sample) {
        auto self = weak.lock();
        auto view = weakView.lock();
        auto delegate = self ? self->delegate_.lock() : nullptr;
        if (!self || !view || !delegate || !delegate->takesTextSamples() || self->samplingAttempt_ != attempt) return;
        pageClusteringLog().debug("extractTextSnippetWithLinkPreviewOrTextRuns: completed with length {} [{}]", {Pub(characterCount(sample)), Pub(self->ownerUUID_)});
        delegate->pageContextDataFetcherDidFetchTextSamples(*self, sample, view->url(), title);
    };
    // A summary of half the limit is enough by itself: with a limit of 1000, 500 characters skip
    // the text run request. This path leaves the retry count untouched.
    if (characterCount(summary) >= limit / 2) {
        pageClusteringLog().debug("extractTextSnippetWithLinkPreviewOrTextRuns: using LP summary of length {} [{}]", {Pub(characterCount(summary)), Pub(ownerUUID_)});
        return deliver(summary);
    }
    fetchTextSnippetsForWebView(view, [weak, summary, limit, deliver, attempt](std::optional<std::string> text) {
        auto self = weak.lock();
        auto delegate = self ? self->delegate_.lock() : nullptr;
        if (!self || !delegate || !delegate->takesTextSamples() || self->samplingAttempt_ != attempt) return;
        // Summary and text are joined by a space. If one is missing the other stands alone, and
        // with neither the sample is empty. A timed out request arrives here as no text and counts
        // as an attempt like the others.
        std::string sample = !summary.empty() && text ? summary + " " + *text : summary.empty() ? text.value_or("") : summary;
        // Takes the count before raising it: the first answer sees 0 and the fourth sees 3, which
        // reaches the maximum. That last sample is delivered however short, even empty. Offscreen
        // fetching delivers its first answer the same way.
        std::uint64_t attempts = self->retryCount_++;
        if (characterCount(sample) >= limit / 2 || attempts >= kMaximumTextSamplingRetries || self->offscreenFetching_) return deliver(sample);
        pageClusteringLog().debug("_retryFetchingTextSamples: attempt {} [{}]", {Pub(self->retryCount_), Pub(self->ownerUUID_)});
        // Uses the raised count, so the waits grow by 2 seconds each time. The retry runs through
        // fetchTextSnippetNow, so exemption, reader text and link metadata are all asked for
        // again.
        self->scheduleFetchingTextSamplesWithDelay(std::chrono::milliseconds(kTextSamplingDelay) * static_cast<int>(self->retryCount_));
    });
}

void KRTPageContextDataFetcher::fetchTextSnippetsForWebView(const std::shared_ptr<outside::webengine::WebView>& view,
                                                            std::function<void(std::optional<std::string>)> completion) {
    // The answer and the timeout race; whichever comes first answers, once. The answer cancels
    // the timeout: it then neither logs nor keeps the caller's callback alive.
    auto pending = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(completion));
    // Both lambdas share `pending`. It is emptied before the callback runs, so a second call, even
    // one made from inside the callback, finds nothing to do.
    auto once = [pending](std::optional<std::string> text) {
        if (auto completion = std::exchange(*pending, nullptr)) completion(std::move(text));
    };
    std::weak_ptr<KRTPageContextDataFetcher> weak = weak_from_this();
    // The member holds one timeout at a time, so a new request ends the guard of the one before
    // it.
    if (textSnippetExtractionTimeoutTimer_) textSnippetExtractionTimeoutTimer_->cancel();
    textSnippetExtractionTimeoutTimer_ = outside::dispatch::Timer::make(outside::dispatch::Queue::main(), kTextRunsTimeout, false, [weak, pending, once] {
        if (!weak.lock() || !*pending) return;
        pageClusteringLog().error("The request for the page's text runs timed out");
        once(std::nullopt);
    });
    // Copied now, so the answer does not need the view to be still alive.
    const auto bounds = view->frame();
    // The answer ends only its own request's timeout: a later request's (after the tab moved on)
    // still guards that request.
    std::weak_ptr<outside::dispatch::Timer> ownTimeout = textSnippetExtractionTimeoutTimer_;
    KRTFetchPageTextRuns(*view, [weak, once, bounds, ownTimeout](std::optional<std::vector<KRTPageTextRun>> runs) {
        if (auto timer = ownTimeout.lock()) {
            timer->cancel();
            // Clears the member only if it still holds this request's timer; otherwise a late
            // answer would throw away the guard of a newer request.
            if (auto self = weak.lock(); self && self->textSnippetExtractionTimeoutTimer_ == timer) self->textSnippetExtractionTimeoutTimer_ = nullptr;
        }
        if (!runs) {
            pageClusteringLog().error("The page's text runs are not available");
            return once(std::nullopt);
        }
        // Only the frame's size is used. The runs are measured from the viewport's corner, so the
        // bounds start at 0,0 wherever the view lies in its window.
        once(textFromTextRuns(*runs, {0, 0, bounds.width, bounds.height}, 0,
                              KRTPageContextConfiguration::defaultConfiguration().maxContextLengthForEmbedding));
    });
}

void KRTPageContextDataFetcher::fetchAndStoreMetadataForWebView(const std::shared_ptr<outside::webengine::WebView>& view,
                                                                std::optional<std::string> extractedText) {
    if (!view) return;
    // Read once at the start and handed through every step, so the delegate's reports and the
    // stored object carry the same URL.
    const std::string url = view->url();
    intelligenceLog().info("Lumora started collecting page context");
    std::weak_ptr<KRTPageContextDataFetcher> weak = weak_from_this();
    std::weak_ptr<outside::webengine::WebView> weakView = view;
    KRTFetchPageLinkMetadata(*view, [weak, weakView, url, extractedText](outside::Result<KRTPageLinkMetadata> metadata) {
        auto self = weak.lock();
        if (!self) return;
        auto delegate = self->delegate_.lock();
        if (!metadata) {
            // A failure of the metadata request ends the chain: the delegate gets the error and
            // neither structured data nor text is requested.
            if (delegate) delegate->pageContextDataFetcherDidFinishFetching(*self, url, metadata.error());
            intelligenceLog().error("Error extracting metadata of webpage: {}; data will not be saved as context", {Pub(lumora_privacyPreservingDescription(metadata.error()))});
            return;
        }
        if (delegate) delegate->pageContextDataFetcherDidFetchMetadata(*self, url, *metadata);
        auto view = weakView.lock();
        if (!view) return;
        const std::string title = metadata->documentTitle;
        // The metadata is copied into the callback because the result it came from ends with the
        // enclosing one.
        KRTFetchPageSchemaData(view, [weak, weakView, url, title, metadata = *metadata, extractedText](
                                          std::optional<std::pair<Value::Dictionary, Value::Dictionary>> schema, std::optional<outside::Error> error) {
            auto self = weak.lock();
            if (!self) return;
            auto delegate = self->delegate_.lock();
            if (error) {
                if (delegate) delegate->pageContextDataFetcherDidFinishFetching(*self, url, error);
                intelligenceLog().error("Failed to extract Microdata from webpage: {}", {Pub(lumora_privacyPreservingDescription(*error))});
                return;
            }
            if (!schema) return;
            // Both are set before storePageContext runs, since it takes the structured data from
            // the member and not from an argument.
            self->filteredSchemaData_ = schema->first;
            self->unfilteredSchemaData_ = schema->second;
            // Text supplied by the caller saves asking the page for it. An empty string counts as
            // none and leads to the request below.
            if (extractedText && !extractedText->empty()) {
                self->storePageContext(url, title, metadata, *extractedText);
                return;
            }
            auto view = weakView.lock();
            if (!view) return;
            view->pageText([weak, url, title, metadata](outside::Result<std::string> text) {
                auto self = weak.lock();
                if (!self) return;
                if (!text) {
                    if (auto delegate = self->delegate_.lock()) delegate->pageContextDataFetcherDidFinishFetching(*self, url, text.error());
                    intelligenceLog().error("Error extracting contents of webpage as a string: {}; text will not be saved as context",
                                            {Pub(lumora_privacyPreservingDescription(text.error()))});
                    return;
                }
                self->storePageContext(url, title, metadata, *text);
            });
        });
    });
}

void KRTPageContextDataFetcher::storePageContext(const std::string& url, const std::string& title, const KRTPageLinkMetadata& metadata,
                                                 const std::string& text) {
    // Without structured data the field holds an empty string, so the "schemaData" key is there
    // either way; a reader of the JSON has to accept a string or an object.
    Value schema = unfilteredSchemaData_ ? Value(*unfilteredSchemaData_) : Value(std::string());
    Value::Dictionary object{{"url", Value(url)},
                             {"title", Value(title)},
                             {"summary", Value(metadata.summary)},
                             {"description", Value(metadata.descriptionText)},
                             {"itemType", Value(metadata.itemType)},
                             {"creator", Value(metadata.creator)},
                             {"textContent", Value(text)},
                             {"schemaData", std::move(schema)}};
    auto encoded = outside::json::encode(Value(std::move(object)));
    if (!encoded) {
        pageClusteringLog().error("Error while serializing feature data: {}", {Pub(lumora_privacyPreservingDescription(encoded.error()))});
        return;
    }
    // With the experiment off nothing is written, yet the object has been encoded and the success
    // report below still follows. With it on, that report comes only after the write has
    // succeeded.
    if (KRTFeatureAvailability::isPageClusteringExperimentEnabled()) {
        auto folder = pageContextStoreURL();
        if (!folder) return;
        auto path = *folder / pageContextFileName(url);
        auto written = outside::writeFileAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(encoded->data()), encoded->size()));
        if (!written) {
            // The path contains the page's host and path, so it is logged hashed while the error
            // text is public.
            pageClusteringLog().error("Error writing output to file {}: {}", {outside::log::Hashed(path.string()), Pub(lumora_privacyPreservingDescription(written.error()))});
            return;
        }
    }
    intelligenceLog().info("Lumora successfully collected page context");
    if (auto delegate = delegate_.lock()) delegate->pageContextDataFetcherDidFinishFetching(*this, url, std::nullopt);
}

void KRTPageContextDataFetcher::fetchSchemaDataForWebView(const std::shared_ptr<outside::webengine::WebView>& view) {
    if (!view) return;
    std::weak_ptr<KRTPageContextDataFetcher> weak = weak_from_this();
    const std::string url = view->url();
    KRTFetchPageSchemaData(view, [weak, url](std::optional<std::pair<Value::Dictionary, Value::Dictionary>> schema, std::optional<outside::Error> error) {
        auto self = weak.lock();
        if (!self) return;
        auto delegate = self->delegate_.lock();
        if (schema) {
            // Only the filtered data is kept here; the unfiltered data keeps the value it had, as
            // this route stores no page context.
            self->filteredSchemaData_ = schema->first;
            if (delegate) delegate->pageContextDataFetcherDidFinishFetching(*self, url, std::nullopt);
            return;
        }
        if (delegate) delegate->pageContextDataFetcherDidFinishFetching(*self, url, error);
        schemaDataLoadingLog().error("Failed to extract Microdata from webpage: {}", {Pub(error ? lumora_privacyPreservingDescription(*error) : std::string("(null)"))});
    });
}

// Requests still under way are not cancelled; their answers set the data again when they arrive.
void KRTPageContextDataFetcher::clearExtractedSchemaData() {
    filteredSchemaData_.reset();
    unfilteredSchemaData_.reset();
}
