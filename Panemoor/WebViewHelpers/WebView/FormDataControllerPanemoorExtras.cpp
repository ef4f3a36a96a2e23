/*
 * Works out which forms of a page can share one credit card and which values go into them. A
 * request looks up the originating frame, then all frames, then collects the provider's forms
 * through a stream; the eligible ones are sorted into reading order and the originating form is
 * located among them. Filling then walks outwards from that index, first forwards and then
 * backwards, with one accumulator whose used frames and data types limit both directions. Each
 * step starts in the completion of the one before, and a failed lookup ends the chain with an
 * empty answer.
 */
#include "Panemoor/WebViewHelpers/WebView/FormDataControllerPanemoorExtras.h"

#include <algorithm>
#include <set>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/URLOriginExtras.h"
#include "Outside/Velloway/AutoFill/KRTFormDataController.h"
#include "Panemoor/WebViewHelpers/WebView/WebViewPanemoorExtras.h"

using namespace outside;
using namespace outside::webengine;

namespace {

const log::Handle& autoFillLog() {
    static const log::Handle handle("com.zantic.Marrowin", "AutoFill");
    return handle;
}

using OrderedForms = std::vector<KRTAutoFillFrameAssociatedFormMetadata>;

bool isFileURL(const URL& url) { return url.scheme() == "file"; }

// Whether a form in a frame showing `url` may be filled with the page at `pageURL`, filling
// having started in a frame showing `frameURL`.
bool isEligible(const std::string& url, const URL& pageURL, const URL& frameURL) {
    // A frame whose URL does not parse has no origin to compare, so its form is left out.
    auto parsed = URL::parse(url);
    if (!parsed) return false;
    // Local files are matched by scheme alone: one local file may be filled together with another,
    // whatever their paths.
    if ((isFileURL(pageURL) || isFileURL(frameURL)) && isFileURL(*parsed)) return true;
    return lumora_hasSameOriginAsURL(*parsed, pageURL, true) || lumora_hasSameOriginAsURL(*parsed, frameURL, true);
}

// Gathers the stream's pairs; holds its own subscription until the stream ends.
void collectFormsAndFrames(const KRTFormsMetadataProvider& provider, std::function<void(std::vector<KRTFormAndFrame>)> done) {
    // Shared by the two stream callbacks. It owns the subscription that in turn keeps those
    // callbacks, so nothing outside has to hold the stream while it runs.
    struct Collector {
        std::vector<KRTFormAndFrame> pairs;
        Subscription subscription;
    };
    auto collector = std::make_shared<Collector>();
    collector->subscription = formsAndFrames(provider).consume(
        dispatch::Queue::main(), [collector](KRTFormAndFrame pair) { collector->pairs.push_back(std::move(pair)); },
        [collector, done = std::move(done)](std::optional<Error>) mutable {
            // The pairs are taken out before the subscription is cancelled, so handing them on no
            // longer depends on the collector.
            auto pairs = std::move(collector->pairs);
            // Ending the subscription from its own end callback is allowed; this breaks the
            // collector's cycle with the stream.
            collector->subscription.cancel();
            done(std::move(pairs));
        });
}

OrderedForms orderEligibleForms(const std::vector<KRTFormAndFrame>& pairs, const std::vector<FrameInfo>& frames, const URL& pageURL,
                                const URL& frameURL) {
    OrderedForms kept;
    for (const auto& [frameHandle, form] : pairs) {
        if (!form || !frameHandle) continue;
        // Handles and frames were gathered at different moments. A form whose frame is not in the
        // list, or has no URL, is dropped because its origin cannot be checked.
        auto frame = std::ranges::find_if(frames, [&handle = frameHandle](const FrameInfo& f) { return f.frameID == *handle; });
        if (frame == frames.end() || frame->url.empty()) continue;
        if (isEligible(frame->url, pageURL, frameURL)) kept.emplace_back(*frame, form);
    }
    const auto& compare = KRTFormMetadata::visualOrderComparator();
    // The arguments are swapped on purpose: a goes before b when b compares as coming after a.
    // Forms that compare as equal keep the provider's order, because the sort is stable.
    std::ranges::stable_sort(kept, [&](const auto& a, const auto& b) {
        return compare(*b.formMetadata(), *a.formMetadata()) == KRTComparisonResult::Descending;
    });
    return kept;
}

// The state of one filling run, shared by the forward and the backward pass. Whatever the forward
// pass has used up is therefore closed to the backward pass too.
struct FillingAccumulator {
    std::set<std::string> usedFrames;
    std::set<KRTSingleCreditCardDataType> usedTypes;
    std::map<KRTAutoFillControlHandle, std::int64_t> dataTypes;
    std::optional<KRTAutoFillControlHandle> controlToFocus;
    std::vector<KRTAutoFillValuesForFilling> values;

    // Fills one form; false when the pass must stop before it.
    bool fill(const KRTAutoFillFrameAssociatedFormMetadata& entry, const KRTCreditCardData& card, bool forward) {
        const auto& frameHandle = entry.frameInfo().frameID;
        const auto& form = *entry.formMetadata();
        if (usedFrames.contains(frameHandle)) return false;
        auto answer = KRTFormDataController::creditCardControlValuesForFilling(form, card);
        // Going forwards the latest form's focus wins; going backwards only the first found
        // counts, so the originating side keeps its choice.
        if (answer.controlIDToFocus && (forward || !controlToFocus))
            controlToFocus = KRTAutoFillControlHandle(frameHandle, form.uniqueID(), *answer.controlIDToFocus);
        if (answer.values.empty()) return false;
        // All types are checked before any is recorded, so a refused form leaves nothing behind in
        // dataTypes or usedTypes. Two controls of the same form may share a type, since only types
        // taken by earlier forms are in the set at this point.
        for (const auto& [control, type] : answer.controlIDsToCreditCardDataTypes)
            if (usedTypes.contains(type)) return false;
        for (const auto& [control, type] : answer.controlIDsToCreditCardDataTypes) {
            dataTypes[KRTAutoFillControlHandle(frameHandle, form.uniqueID(), control)] = static_cast<std::int64_t>(type);
            usedTypes.insert(type);
        }
        usedFrames.insert(frameHandle);
        KRTAutoFillValuesForFilling filled(entry, std::move(answer.values));
        // Backward forms go in at the front to keep reading order. With four forms and a start at
        // index 2, they are filled in the order 2, 3, 1, 0, and the list ends as 0, 1, 2, 3.
        if (forward)
            values.push_back(std::move(filled));
        else
            values.insert(values.begin(), std::move(filled));
        return true;
    }
};

}  // namespace

AsyncStream<KRTFormAndFrame> formsAndFrames(const KRTFormsMetadataProvider& provider) {
    auto [stream, feed] = AsyncStream<KRTFormAndFrame>::make();
    if (provider.formCount() == 0) {
        feed.finish();
        return stream;
    }
    std::size_t yielded = 0;
    // The block uses the feed and the counter by reference, which works because the enumeration
    // runs to its end before this function returns.
    provider.enumerateFormsAndFramesUsingBlock([&, &feed = feed](const std::optional<std::string>& frameHandle, const KRTFormMetadataPtr& form, bool&) {
        feed.yield({frameHandle, form});
        // With a complete delivery the stream is finished here and again after the enumeration, so
        // finishing twice has to stay harmless.
        if (++yielded == provider.formCount()) feed.finish();
    });
    // The enumeration has returned: whatever it did not deliver will not come.
    feed.finish();
    return stream;
}

void orderedFormsMetadataForCrossFrameFilling(const WebViewPtr& webView, const std::string& frameHandle, const KRTFormMetadataPtr& form,
                                              const std::shared_ptr<const KRTFormsMetadataProvider>& provider,
                                              std::function<void(OrderedForms, std::int64_t)> completion) {
    // This answer comes before the function returns, unlike those that wait for the web view.
    if (!webView || !form || !provider) return completion({}, KRTFormIndexNotFound);
    // The callback holds the web view, the form and the provider, so they stay alive until the
    // frame's answer arrives.
    lumora_getFrameInfoForFrameWithHandle(*webView, frameHandle, [webView, form, provider, completion = std::move(completion)](
                                                                     std::optional<FrameInfo> origin) mutable {
        if (!origin) return completion({}, KRTFormIndexNotFound);
        // The page's URL is read only now, after the frame lookup, so eligibility is judged
        // against the page as it stands at this point.
        auto pageURL = URL::parse(webView->url());
        auto frameURL = URL::parse(origin->url);
        if (!pageURL || !frameURL) return completion({}, KRTFormIndexNotFound);
        lumora_getAllFrameInfos(*webView, [form, provider, origin = std::move(*origin), pageURL = *pageURL, frameURL = *frameURL,
                                           completion = std::move(completion)](std::vector<FrameInfo> frames) mutable {
            collectFormsAndFrames(*provider, [=, frames = std::move(frames), completion = std::move(completion)](std::vector<KRTFormAndFrame> pairs) {
                auto kept = orderEligibleForms(pairs, frames, pageURL, frameURL);
                // The form's ID is compared together with the identifier of the document it
                // belongs to, so an equal ID in a different document is not taken for the
                // originating form.
                auto found = std::ranges::find_if(kept, [&](const KRTAutoFillFrameAssociatedFormMetadata& entry) {
                    return entry.frameInfo().documentIdentifier == origin.documentIdentifier &&
                           entry.formMetadata()->uniqueID() == form->uniqueID();
                });
                std::int64_t index = KRTFormIndexNotFound;
                // The index is worked out before the list is moved into the completion, after
                // which the iterator could no longer be used.
                if (found != kept.end())
                    index = found - kept.begin();
                else
                    autoFillLog().error(
                        "Unable to find the originating form with ID {} for document identifier '{}' while evaluating all forms for "
                        "cross-frame filling eligibility.",
                        {log::Pub(form->uniqueID()), log::Pub(origin.documentIdentifier.value_or("nil"))});
                completion(std::move(kept), index);
            });
        });
    });
}

void creditCardControlValuesForFilling(const WebViewPtr& webView, const std::string& frameHandle, const KRTFormMetadataPtr& form,
                                       const std::shared_ptr<const KRTFormsMetadataProvider>& provider,
                                       const KRTCreditCardData& creditCardData,
                                       std::function<void(KRTCreditCardControlValuesForFilling)> completion) {
    // The card is copied into the callback, because the caller's reference may be gone when the
    // frames and forms have been gathered.
    orderedFormsMetadataForCrossFrameFilling(webView, frameHandle, form, provider, [form, card = creditCardData,
                                                                                    completion = std::move(completion)](
                                                                                       OrderedForms forms, std::int64_t start) {
        // This check has to come before the loops: the not-found index is the largest 64-bit
        // value, and counting down from it would read far outside the list.
        if (start == KRTFormIndexNotFound) {
            autoFillLog().error(
                "The originating form with ID {} no longer existed when trying to determine values for filling credit card controls. "
                "No values will be returned for filling.",
                {log::Pub(form ? form->uniqueID() : 0)});
            return completion({});
        }
        FillingAccumulator filling;
        for (std::size_t i = static_cast<std::size_t>(start); i < forms.size(); ++i)
            if (!filling.fill(forms[i], card, true)) break;
        // The index is signed so that the loop can end at -1. A start of 0 has no earlier forms,
        // and the loop does not run.
        for (std::int64_t i = start - 1; i >= 0; --i)
            if (!filling.fill(forms[static_cast<std::size_t>(i)], card, false)) break;
        completion({std::move(filling.values), std::move(filling.dataTypes), std::move(filling.controlToFocus)});
    });
}

void getCreditCardControlValuesForFillingInWebView(
    const WebViewPtr& webView, const std::string& frameHandle, const KRTFormMetadataPtr& form,
    const std::shared_ptr<const KRTFormsMetadataProvider>& provider, const KRTCreditCardData& creditCardData,
    std::function<void(std::vector<KRTAutoFillValuesForFilling>, std::map<KRTAutoFillControlHandle, std::int64_t>,
                       std::optional<KRTAutoFillControlHandle>)>
        completionHandler) {
    // Everything is captured by copy, since the arguments are references that may end with the
    // caller before the task runs.
    dispatch::Queue::main()->async([=] {
        creditCardControlValuesForFilling(webView, frameHandle, form, provider, creditCardData, [completionHandler](auto result) {
            // Calling an empty std::function throws, so the handler is tested first.
            if (completionHandler)
                completionHandler(std::move(result.controlValues), std::move(result.dataTypes), std::move(result.controlToFocus));
        });
    });
}
