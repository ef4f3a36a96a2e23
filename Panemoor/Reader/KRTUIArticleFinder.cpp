/*
 * Runs the article finder script inside web views and hands its answers to completions. Most calls
 * go through query, which settles the frame, evaluates one expression there and converts the
 * value; fetchArticle and determineAvailability arrange the same steps themselves. The script's
 * global must exist in the reader content world before an expression uses it, so injection comes
 * first and is skipped when the global is already there. The first failing step ends a call with
 * its error. A count of pending calls for each web view, kept on the main queue, stops
 * clearArticleFinder from removing the script while it is in use.
 */
#include "Panemoor/Reader/KRTUIArticleFinder.h"

#include <map>

#include "Outside/Velloway/Reader/KRTReaderResources.h"
#include "Panemoor/WebViewHelpers/WebView/ContentWorldPanemoorExtras.h"

using outside::Result;
using outside::Status;
using outside::Value;
using outside::webengine::FrameInfo;
using outside::webengine::WebView;

namespace {

// Names for the two steps that run as activities of their own inside the activity of the call that
// needs them.
constexpr std::string_view kEnsureInjected = "ensureArticleFinderIsInjected(in:frameInfo:)";
constexpr std::string_view kResolveFrame = "determineDominantContentFrameAndInjectArticleFinderIfNeeded(in:frameInfo:)";

// The count of each web view, dropped with the view (main queue only).
std::map<const WebView*, std::pair<std::weak_ptr<const WebView>, std::int64_t>>& pendingCounts() {
    // The key is only an address, which a later web view may receive again. The weak pointer
    // beside it tells whether the count still belongs to a living view.
    static std::map<const WebView*, std::pair<std::weak_ptr<const WebView>, std::int64_t>> counts;
    return counts;
}

// The value as a string when it is one.
std::optional<std::string> stringOf(const Value& value) {
    // A result of another type, such as null or a number, becomes an empty optional and not an
    // error. The text is copied because the pointer leads into the value.
    return value.asString() ? std::optional<std::string>(*value.asString()) : std::nullopt;
}

std::optional<Value::Dictionary> dictionaryOf(const Value& value) {
    return value.asDictionary() ? std::optional<Value::Dictionary>(*value.asDictionary()) : std::nullopt;
}

// Keeps the error and drops the value, for calls where only success matters.
Status statusOf(Result<Value> result) {
    if (!result.ok()) return std::move(result).error();
    return Status::success();
}

// Evaluated in list order; the first failure stops the rest.
void injectResources(const KRTUIArticleFinder::WebViewPtr& webView, const KRTUIArticleFinder::Frame& frame,
                     std::shared_ptr<std::vector<KRTReaderResource>> resources, std::size_t index, KRTUIArticleFinder::StatusCompletion completion) {
    // Reaching the end is the success case, so an empty list succeeds without evaluating anything.
    if (index == resources->size()) return completion(Status::success());
    const auto& resource = (*resources)[index];
    lumora_evaluateJavaScript(*webView, resource.script.value_or(""), outside::URL::parse("lumora://" + resource.name + ".js"), frame,
                              lumora_readerArticleFinderContentWorld(), [webView, frame, resources, index, completion](Result<Value> result) {
                                  if (!result.ok()) return completion(std::move(result).error());
                                  // The next script starts only from the callback of the one
                                  // before, so it can rely on what that one defined. The list is
                                  // shared with the callback to stay alive across these
                                  // asynchronous steps.
                                  injectResources(webView, frame, resources, index + 1, completion);
                              });
}

}  // namespace

// The argument is not looked at, so each error case gives the same description.
outside::Error KRTUIArticleFinder::error(Error) {
    return outside::Error::withDescription("Panemoor.KRTUIArticleFinder.Error", 0, "Unable to find the dominant content frame");
}

KRTUIArticleFinder& KRTUIArticleFinder::shared() {
    // Never destroyed, so callbacks that captured a bare pointer to the shared finder can still
    // run late, even while the process exits.
    static auto* finder = new KRTUIArticleFinder;
    return *finder;
}

// Adds delta to the view's count. For a view's first call with 1, the lookup creates an empty
// entry, which is then bound to the view at 0 and raised to 1. The view must be owned by a shared
// pointer: without one the entry would look expired and start from 0 again at each call.
void KRTUIArticleFinder::adjustPendingArticleFinderCallCount(WebView& webView, std::int64_t delta) {
    auto& counts = pendingCounts();
    // Sweeping first means that a count left by a dead view at the same address cannot be taken
    // over by the new one.
    std::erase_if(counts, [](const auto& entry) { return entry.second.first.expired(); });
    auto& entry = counts[&webView];
    if (entry.first.expired()) entry = {webView.weak_from_this(), 0};
    entry.second += delta;
}

std::int64_t KRTUIArticleFinder::pendingArticleFinderCallCount(const WebView& webView) {
    auto& counts = pendingCounts();
    auto found = counts.find(&webView);
    // An unknown or expired view reads as 0. Nothing is added or swept here, so asking does not
    // change the table.
    return found == counts.end() || found->second.first.expired() ? 0 : found->second.second;
}

// Must run exactly once for each counted start. If it is missed, the count stays above zero and
// clearArticleFinder keeps standing back; if it runs twice, the count hides another call that is
// still going on.
void KRTUIArticleFinder::endArticleFinderActivity(WebView& webView, std::string_view name, const KRTReaderSignpostInterval& interval) {
    adjustPendingArticleFinderCallCount(webView, -1);
    KRTReaderSignpostEnd(interval, name);
}

// Uses the same content world as the injection. Globals of one world are not visible in another,
// so the expressions would not find ReaderArticleFinderJS elsewhere.
void KRTUIArticleFinder::evaluate(const WebViewPtr& webView, const Frame& frame, const std::string& expression,
                                  Completion<Value> completion) {
    webView->evaluateJavaScript(expression, lumora_evaluationFrameID(frame), lumora_readerArticleFinderContentWorld(), std::move(completion));
}

void KRTUIArticleFinder::ensureArticleFinderIsInjected(WebViewPtr webView, Frame frame, StatusCompletion completion) {
    // Asking with "in" answers false when the global is absent, where naming it directly would
    // throw and look like a failed evaluation.
    evaluate(webView, frame, "'ReaderArticleFinderJS' in globalThis", [webView, frame, completion = std::move(completion)](Result<Value> present) {
        if (!present.ok()) return completion(std::move(present).error());
        // A result that is not a boolean counts as absent and leads to an injection.
        if (present->asBool().value_or(false)) return completion(Status::success());
        // The list is moved into shared ownership because the injection continues after this
        // callback has returned.
        injectResources(webView, frame, std::make_shared<std::vector<KRTReaderResource>>(KRTReaderResources::articleFinderResources()), 0,
                        completion);
    });
}

// The activity is run with a Value result, so success travels through it as an empty Value and is
// turned back into a status at the end. An injection error passes through unchanged.
void KRTUIArticleFinder::ensureArticleFinderIsInjectedInActivity(WebViewPtr webView, Frame frame, StatusCompletion completion) {
    withArticleFinderActivity<Value>(
        kEnsureInjected, webView,
        [this, webView, frame](Completion<Value> done) {
            ensureArticleFinderIsInjected(webView, frame, [done](Status s) { s.ok() ? done(Value()) : done(s.error()); });
        },
        [completion](Result<Value> injected) { completion(statusOf(std::move(injected))); });
}

void KRTUIArticleFinder::determineDominantContentFrameAndInjectArticleFinderIfNeeded(WebViewPtr webView, Frame frame,
                                                                                     Completion<Frame> completion) {
    // Only an empty frame starts the search and the injection below; a given frame goes straight
    // back to the caller.
    if (frame) return completion(frame);
    lumora_determineDominantContentFrame(*webView, [this, webView, completion = std::move(completion)](Result<Frame> found) {
        if (!found.ok()) return completion(std::move(found).error());
        // A search that succeeds without finding a frame is an error here, because the caller
        // needs a frame to work in. In determineAvailability the same outcome is accepted.
        if (!*found) return completion(error(Error::unableToFindDominantContentFrame));
        auto dominant = *found;
        // The frame is delivered only after the script is in place, so whoever receives it from
        // this path can evaluate at once.
        ensureArticleFinderIsInjectedInActivity(webView, dominant, [dominant, completion](Status injected) {
                    if (!injected.ok()) return completion(injected.error());
                completion(dominant);
            });
    });
}

// Finds the dominant frame, makes sure the script is there and then runs the checks chosen in
// options one after another. The caller gets either the filled result or the first error.
void KRTUIArticleFinder::determineAvailability(WebViewPtr webView, KRTUIReaderAvailabilityCheckOptions options,
                                               Completion<KRTReaderAvailabilityCheckResult> completion) {
    using CheckResult = KRTReaderAvailabilityCheckResult;
    withArticleFinderActivity<CheckResult>("determineAvailability(in:options:)", webView, [this, webView, options](Completion<CheckResult> done) {
        lumora_determineDominantContentFrame(*webView, [this, webView, options, done](Result<Frame> found) {
            if (!found.ok()) return done(std::move(found).error());
            Frame frame = *found;
            ensureArticleFinderIsInjectedInActivity(webView, frame, [this, webView, frame, options, done](Status injected) {
                    if (!injected.ok()) return done(injected.error());
                    // Shared between the callbacks of the checks, each of which fills in its own
                    // part.
                    auto result = std::make_shared<CheckResult>();
                    result->setDominantContentFrameInfo(frame);
                    // An empty frame counts as not being in a subframe; the test for it must come
                    // first, before the frame is read.
                    result->setDominantContentInSubframe(frame && !frame->isMainFrame);
                    runChecks(webView, frame, options, result, 0, done);
                });
        });
    }, std::move(completion));
}

// Works through the table by index: it skips checks whose option is not set, evaluates the next
// one and calls itself from the callback with the following index. With only the first and last
// options set, index 0 runs, 1 and 2 are skipped, 3 runs, and 4 ends the run.
void KRTUIArticleFinder::runChecks(const WebViewPtr& webView, const Frame& frame, KRTUIReaderAvailabilityCheckOptions options,
                                   std::shared_ptr<KRTReaderAvailabilityCheckResult> result, std::size_t index,
                                   Completion<KRTReaderAvailabilityCheckResult> done) {
    using Apply = void (*)(KRTReaderAvailabilityCheckResult&, const Value&);
    struct Check {
        KRTUIReaderAvailabilityCheckOptions option;
        const char* expression;
        Apply apply;
    };
    // Static, since the callbacks look up their row after this function has returned. The order of
    // the rows is the order of evaluation.
    static const Check checks[] = {
        {KRTUIReaderAvailabilityCheckReaderAvailability, "ReaderArticleFinderJS.isReaderModeAvailable()",
         [](KRTReaderAvailabilityCheckResult& r, const Value& v) { r.setReaderAvailable(v.asBool().value_or(false)); }},
        {KRTUIReaderAvailabilityCheckSearchEngineOptimizationMetadata, "ReaderArticleFinderJS.usesSearchEngineOptimizationMetadata()",
         [](KRTReaderAvailabilityCheckResult& r, const Value& v) { r.setDoesPageUseSearchEngineOptimizationMetadata(v.asBool().value_or(false)); }},
        {KRTUIReaderAvailabilityCollectTextSamples, "ReaderArticleFinderJS.findTextSamplesByVisualExamination()",
         [](KRTReaderAvailabilityCheckResult& r, const Value& v) {
             std::optional<std::vector<std::string>> samples;
             if (auto array = v.asArray()) {
                 samples.emplace();
                 // One item that is not a string discards the whole list, so samples are complete
                 // or absent. An empty array still gives an empty list, which differs from no
                 // list.
                 for (const auto& item : *array) {
                     if (!item.asString()) {
                         samples.reset();
                         break;
                     }
                     samples->push_back(*item.asString());
                 }
             }
             r.setTextSamples(std::move(samples));
         }},
        {KRTUIReaderAvailabilityExtractCanonicalLink, "ReaderArticleFinderJS.extractCanonicalLink()",
         [](KRTReaderAvailabilityCheckResult& r, const Value& v) {
             // A result that is not text leaves the canonical address of the result untouched.
             if (auto text = v.asString()) r.setCanonicalURL(outside::URL::parse(*text));
         }},
    };
    while (index < std::size(checks) && !(options & checks[index].option)) ++index;
    // The result is passed on as it stands once no chosen check is left, which includes the case
    // that none was chosen.
    if (index == std::size(checks)) return done(*result);
    evaluate(webView, frame, checks[index].expression, [this, webView, frame, options, result, index, done](Result<Value> value) {
        // A failing check ends the run, and what earlier checks have filled in is not handed over.
        if (!value.ok()) return done(std::move(value).error());
        checks[index].apply(*result, *value);
        runChecks(webView, frame, options, result, index + 1, done);
    });
}

// Injects the script, passes on the page information if there is some, and then asks for the
// article in a form that can cross over from the script. The given frame is used as it is, with no
// search for the dominant one.
void KRTUIArticleFinder::fetchArticle(WebViewPtr webView, Frame frame, std::optional<Value::Dictionary> pageInformation,
                                      Completion<Value> completion) {
    withArticleFinderActivity<Value>("fetchArticle(in:frameInfo:pageInformation:)", webView, [this, webView, frame, pageInformation](Completion<Value> done) {
        ensureArticleFinderIsInjectedInActivity(webView, frame, [this, webView, frame, pageInformation, done](Status injected) {
                    if (!injected.ok()) return done(injected.error());
                // Kept as a closure because it runs either at once or from the callback of the
                // update.
                auto serialize = [this, webView, frame, done] { evaluate(webView, frame, "ReaderArticleFinderJS.serializableArticle()", done); };
                if (!pageInformation) return serialize();
                // The dictionary goes in as a named argument and not as part of the script text,
                // so its strings need no quoting. Serializing waits for the callback, so that the
                // update is done before the article is read.
                webView->callAsyncJavaScript("ReaderArticleFinderJS.updatePageInformation(pageInformation)",
                                             Value::Dictionary{{"pageInformation", Value(*pageInformation)}}, lumora_evaluationFrameID(frame),
                                             lumora_readerArticleFinderContentWorld(), [serialize, done](Result<Value> updated) {
                                                 if (!updated.ok()) return done(std::move(updated).error());
                                                 serialize();
                                             });
            });
    }, std::move(completion));
}

// Common path of the calls that evaluate one expression. The frame is resolved in an inner
// activity while the outer one is still open, and the outer one ends only when the evaluation
// reports back. The name is merely a view, so it must outlive the asynchronous work; the callers
// here pass literals, which do.
void KRTUIArticleFinder::query(std::string_view name, WebViewPtr webView, Frame frame, std::string expression, Completion<Value> completion) {
    withArticleFinderActivity<Value>(name, webView, [this, webView, frame, expression](Completion<Value> done) {
        withArticleFinderActivity<Frame>(
            kResolveFrame, webView,
            [this, webView, frame](Completion<Frame> resolved) { determineDominantContentFrameAndInjectArticleFinderIfNeeded(webView, frame, resolved); },
            [this, webView, expression, done](Result<Frame> resolved) {
                if (!resolved.ok()) return done(std::move(resolved).error());
                // Evaluates in the resolved frame, which may differ from the empty one the caller
                // passed.
                evaluate(webView, *resolved, expression, done);
            });
    }, std::move(completion));
}

// A page without a title as text gives an empty optional; only a failed step gives an error.
void KRTUIArticleFinder::fetchArticleTitle(WebViewPtr webView, Frame frame, Completion<std::optional<std::string>> completion) {
    query("fetchArticleTitle(in:frameInfo:)", webView, frame, "ReaderArticleFinderJS.articleTitle()", [completion](Result<Value> v) {
        v.ok() ? completion(stringOf(*v)) : completion(std::move(v).error());
    });
}

void KRTUIArticleFinder::fetchArticleContent(WebViewPtr webView, Frame frame, Completion<std::optional<Value::Dictionary>> completion) {
    query("fetchArticleContent(in:frameInfo:)", webView, frame, "ReaderArticleFinderJS.extractedArticleContent()", [completion](Result<Value> v) {
        v.ok() ? completion(dictionaryOf(*v)) : completion(std::move(v).error());
    });
}

// The value the script returns is ignored: even false counts as success, and only a failure along
// the way is reported.
void KRTUIArticleFinder::prepareToActivateReader(WebViewPtr webView, Frame frame, StatusCompletion completion) {
    query("prepareToActivateReader(in:frameInfo:)", webView, frame, "ReaderArticleFinderJS.prepareToTransitionToReader()",
          [completion](Result<Value> v) { completion(statusOf(std::move(v))); });
}

// The address is handed on as the text the script returned, without being parsed here.
void KRTUIArticleFinder::fetchReaderPreviewImage(WebViewPtr webView, Frame frame, Completion<std::optional<std::string>> completion) {
    query("fetchReaderPreviewImage(in:frameInfo:)", webView, frame, "ReaderArticleFinderJS.previewReaderImageURL()", [completion](Result<Value> v) {
        v.ok() ? completion(stringOf(*v)) : completion(std::move(v).error());
    });
}

void KRTUIArticleFinder::fetchReaderText(WebViewPtr webView, Frame frame, bool includeArticleMetadata,
                                         Completion<std::optional<std::string>> completion) {
    // The flag is written into the script as one of two fixed words, so no text from outside
    // enters the expression.
    std::string expression = std::string("ReaderArticleFinderJS.unformattedArticleTextContentIncludingMetadata(") +
                             (includeArticleMetadata ? "true" : "false") + ")";
    query("fetchReaderText(in:frameInfo:includeArticleMetadata:)", webView, frame, expression, [completion](Result<Value> v) {
        v.ok() ? completion(stringOf(*v)) : completion(std::move(v).error());
    });
}

// An answer that is not a dictionary arrives as an empty optional and not as an error.
void KRTUIArticleFinder::fetchReadingListItemInformation(WebViewPtr webView, Frame frame,
                                                         Completion<std::optional<Value::Dictionary>> completion) {
    query("fetchReadingListItemInformation(in:frameInfo:)", webView, frame, "ReaderArticleFinderJS.readingListItemInformation()",
          [completion](Result<Value> v) { v.ok() ? completion(dictionaryOf(*v)) : completion(std::move(v).error()); });
}

// Removes the script from the dominant frame unless it is in use, and reports success when it
// stands back. It does not run through withArticleFinderActivity, so the count it checks is that
// of the other calls.
void KRTUIArticleFinder::clearArticleFinder(WebViewPtr webView, StatusCompletion completion) {
    if (pendingArticleFinderCallCount(*webView) >= 1) return completion(Status::success());
    // Begun after the early return, so a skipped call leaves no interval. From here on each way
    // out has to end it before completing.
    auto interval = KRTReaderSignpostBegin("clearArticleFinder(in:)");
    lumora_determineDominantContentFrame(*webView, [this, webView, interval, completion = std::move(completion)](Result<Frame> found) {
        if (!found.ok()) {
            KRTReaderSignpostEnd(interval);
            return completion(std::move(found).error());
        }
        // This engine cannot drop a whole content world: clearing it here means removing the
        // script's globals from the world, which is what the next injection check looks for.
        evaluate(webView, *found, "globalThis.clearArticleFinder?.() ?? true", [this, webView, frame = *found, interval, completion](Result<Value> mayClear) {
            // The expression asks the script's own clearArticleFinder function for permission.
            // When that function is missing, or returns nothing, the answer falls back to true.
            if (!mayClear.ok()) {
                KRTReaderSignpostEnd(interval);
                return completion(std::move(mayClear).error());
            }
            // The count is checked a second time because another call may have started while the
            // script was being asked, and deleting the globals now would take the script away from
            // it. An answer that is not true also keeps the script, still as a success.
            if (!mayClear->asBool().value_or(false) || pendingArticleFinderCallCount(*webView) >= 1) {
                KRTReaderSignpostEnd(interval);
                return completion(Status::success());
            }
            // With the global gone, the test in ensureArticleFinderIsInjected answers false, so
            // the next call that needs the script injects it anew.
            evaluate(webView, frame, "delete globalThis.ReaderArticleFinderJS; delete globalThis.clearArticleFinder; true",
                     [interval, completion](Result<Value> cleared) {
                         KRTReaderSignpostEnd(interval);
                         completion(statusOf(std::move(cleared)));
                     });
        });
    });
}
