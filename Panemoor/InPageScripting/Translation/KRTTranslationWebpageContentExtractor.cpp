/*
 * Carries page text out to a delegate and translated text back into the page. Outward, the
 * engine's reports are passed to the extraction delegate as they arrive, and each sets a flag that
 * the page's language attribute is due. Inward, translated items join a locked queue, and a run on
 * the main queue updates that attribute if due, then writes the front of the queue batch by batch
 * until none is left. The view and both delegates are held weakly, so each use has to lock them
 * and cope with their absence. The free functions convert items to and from the service's types,
 * and into dictionaries, JSON and log text.
 */
#include "Panemoor/InPageScripting/Translation/KRTTranslationWebpageContentExtractor.h"

#include <chrono>
#include <cstdio>
#include <map>

#include "Outside/Base/Coding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/WebEngine/ContentWorld.h"
#include "Outside/WebEngine/WebEngineError.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationAnalytics.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationPreferences.h"

using outside::Value;
using outside::webengine::TextManipulationConfiguration;
using outside::webengine::TextManipulationExclusionRule;

namespace {

const outside::log::Handle& extractorLog() {
    static const outside::log::Handle handle("com.zantic.Panemoor", "Translation");
    return handle;
}

// The interval starts when a batch has been answered, not when it was sent, so the time the engine
// takes is added to it. With 12 items and 20 ms a run writes at most about 600 items a second.
constexpr std::size_t kReplaceBatchSize = 12;
constexpr auto kReplaceBatchInterval = std::chrono::milliseconds(20);

// The text only declares the function, so whoever runs it must append the call. The sourceURL line
// gives the script a name in the web inspector.
constexpr const char* kTranslationJS =
    "//# sourceURL=__InjectedScript_Translation.js\n"
    "// Sets the document's language to the translation's, only where the page named one.\n"
    "function updateLanguageAttributesForTranslation(n) { const e = document.documentElement; if (e && e.getAttribute('lang')) e.lang = n; }\n"
    "0;";

// Read from the defaults at each call, so a change takes effect with the next configuration,
// request or dictionary that is made.
bool includeSubframes() {
    return outside::Defaults::standard()->boolForKey(KRTTranslationIncludeSubframesKey);
}

}  // namespace

bool KRTTranslationIsUnthrottled() {
    // The static keeps the first answer for the life of the process; changing the default later
    // has no effect until a restart.
    static const bool unthrottled = outside::Defaults::standard()->boolForKey(KRTTranslationIsUnthrottledKey);
    return unthrottled;
}

const char* KRTTranslationWebpageContentExtractor::translationScript() {
    return kTranslationJS;
}

std::shared_ptr<KRTTranslationWebpageContentExtractor> KRTTranslationWebpageContentExtractor::make(std::shared_ptr<outside::webengine::WebView> webView) {
    // The constructor is private, so std::make_shared could not reach it. The object must be owned
    // by a shared_ptr from the start: without one weak_from_this() is empty, and the blocks posted
    // below would return without doing anything.
    return std::shared_ptr<KRTTranslationWebpageContentExtractor>(new KRTTranslationWebpageContentExtractor(std::move(webView)));
}

// Only a weak reference is kept from the shared one passed in, so the extractor does not prolong
// the life of the view.
KRTTranslationWebpageContentExtractor::KRTTranslationWebpageContentExtractor(std::shared_ptr<outside::webengine::WebView> webView)
    : webView_(webView) {}

TextManipulationConfiguration KRTTranslationWebpageContentExtractor::textManipulationConfiguration() {
    TextManipulationConfiguration c;
    auto element = [](const char* name) { return TextManipulationExclusionRule{true, name, {}, {}, {}}; };
    auto attribute = [](bool exclude, const char* name, const char* value) { return TextManipulationExclusionRule{exclude, {}, name, value, {}}; };
    // The first field of a rule says whether it excludes. The two rules with false,
    // translate="yes" and contenteditable="false", therefore name text to keep, as counterparts of
    // the two that exclude by the same attributes.
    c.exclusionRules = {element("code"),
                        element("var"),
                        element("kbd"),
                        element("samp"),
                        attribute(true, "translate", "no"),
                        attribute(false, "translate", "yes"),
                        attribute(true, "contenteditable", "true"),
                        attribute(false, "contenteditable", "false"),
                        TextManipulationExclusionRule{true, {}, {}, {}, "notranslate"}};
    c.includeSubframes = includeSubframes();
    return c;
}

void KRTTranslationWebpageContentExtractor::beginExtractingContent() {
    std::weak_ptr<KRTTranslationWebpageContentExtractor> weak = weak_from_this();
    // The block holds the extractor weakly, so a begin still waiting in the queue does not keep it
    // alive; if it is gone by then, nothing starts and no delegate is told.
    outside::dispatch::Queue::main()->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        auto view = self->webView_.lock();
        if (!view) {
            // A view already gone has no text to manipulate and no images to analyse, but the
            // delegate still hears that extraction began, as it does after a page is asked.
            if (auto delegate = self->extractionDelegate_.lock()) delegate->contentExtractorDidBeginExtractingContent(*self);
            return;
        }
        // The extractor is the view's text manipulation delegate: the engine reports the page's
        // text now and again whenever the page gains some, for as long as the page is shown;
        // nothing here looks at the page again.
        outside::webengine::startTextManipulation(
            *view, textManipulationConfiguration(), std::weak_ptr<outside::webengine::TextManipulationDelegate>(self),
            [weak] {
                extractorLog().info("Finished extracting initial webpage content for translation");
                auto self = weak.lock();
                if (!self) return;
                if (auto delegate = self->extractionDelegate_.lock()) delegate->contentExtractorDidFinishExtractingInitialContent(*self);
            });
        // Text inside the page's images is translated by the engine, where it offers that.
        if (auto delegate = self->extractionDelegate_.lock()) {
            // The locales are asked for here, after text manipulation has started and before the
            // delegate hears that extraction began, so a delegate must be able to answer by then.
            // If either is absent, images are left alone and the text is still handled.
            auto source = delegate->sourceLocaleForContentExtractor(*self);
            auto target = delegate->targetLocaleForContentExtractor(*self);
            if (source && target && outside::webengine::offersImageAnalysisForTranslation(*view))
                outside::webengine::startImageAnalysisForTranslation(*view, *source, *target);
        }
        if (auto delegate = self->extractionDelegate_.lock()) delegate->contentExtractorDidBeginExtractingContent(*self);
    });
}

void KRTTranslationWebpageContentExtractor::stopExtractingContent() {
    std::weak_ptr<KRTTranslationWebpageContentExtractor> weak = weak_from_this();
    outside::dispatch::Queue::main()->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        // Telling the delegate is all that happens here. The call is posted to the main queue, as
        // in the begin, so the delegate hears of it after this method may have returned.
        if (auto delegate = self->extractionDelegate_.lock()) delegate->contentExtractorDidStopExtractingContent(*self);
    });
}

void KRTTranslationWebpageContentExtractor::setExtractionDelegate(std::weak_ptr<KRTTranslationContentExtractionDelegate> delegate) {
    extractionDelegate_ = std::move(delegate);
}

void KRTTranslationWebpageContentExtractor::setFillingDelegate(std::weak_ptr<KRTTranslationContentFillingDelegate> delegate) {
    fillingDelegate_ = std::move(delegate);
}

void KRTTranslationWebpageContentExtractor::didFindTextManipulationItem(outside::webengine::WebView&, KRTTextManipulationItem item) {
    extractorLog().info("Found an item of {} tokens to translate", {outside::log::Pub(item.tokens.size())});
    // New text makes the language attribute due again: the next run of replacements sets it once
    // more, even if an earlier run already did.
    needsHTMLLangAttributeUpdate_ = true;
    // Wrapped in a list of one, so that the delegate gets a single item in the same way as
    // several.
    std::vector<KRTTextManipulationItem> items;
    items.push_back(std::move(item));
    if (auto delegate = extractionDelegate_.lock()) delegate->contentExtractorDidExtractContent(*this, std::move(items));
}

void KRTTranslationWebpageContentExtractor::didFindTextManipulationItems(outside::webengine::WebView&, std::vector<KRTTextManipulationItem> items) {
    extractorLog().info("Found {} items to translate", {outside::log::Pub(items.size())});
    needsHTMLLangAttributeUpdate_ = true;
    if (auto delegate = extractionDelegate_.lock()) delegate->contentExtractorDidExtractContent(*this, std::move(items));
}

void KRTTranslationWebpageContentExtractor::replaceExtractedContent(const KRTTextManipulationItem&, std::optional<KRTTextManipulationItem> translated,
                                                                    const std::string& targetLocale) {
    bool wasEmpty;
    {
        // The emptiness test and the push share one lock, so of two threads adding to an empty
        // queue only the first sees it empty. Items stay queued until their batch is answered, so
        // a call made while a batch is being written finds the queue filled and leaves its item to
        // the current run.
        std::lock_guard lock(replaceItemsLock_);
        wasEmpty = replaceItemsQueue_.empty();
        if (translated) replaceItemsQueue_.push_back(std::move(*translated));
    }
    // An absent translation adds nothing, yet on an empty queue it still starts a run, which
    // updates the language attribute if due and writes no item. The run uses the target locale of
    // the call that started it; those of calls that merely add to the queue are not used.
    if (wasEmpty) scheduleReplaceItems(targetLocale);
}

void KRTTranslationWebpageContentExtractor::scheduleReplaceItems(std::string targetLocale) {
    std::weak_ptr<KRTTranslationWebpageContentExtractor> weak = weak_from_this();
    outside::dispatch::Queue::main()->async([weak, targetLocale = std::move(targetLocale)] {
        auto self = weak.lock();
        if (!self) return;
        // Done once per run and ahead of the first batch; the later passes go straight to
        // replaceItems.
        self->updateHTMLLanguageAttributesIfNeeded(targetLocale);
        // One interval spans the run, from here to the pass that empties the queue.
        self->replaceItems(KRTReaderSignpostBegin("Replace Items", KRTTranslationLog()));
    });
}

void KRTTranslationWebpageContentExtractor::replaceItems(const KRTReaderSignpostInterval& signpost) {
    std::vector<KRTTextManipulationItem> batch;
    {
        // The batch is copied and the originals stay at the front of the queue; the completion
        // removes them. With 30 items waiting, the passes take 12, 12 and 6, leaving 18, 6 and 0.
        // Unthrottled, the first pass takes all 30.
        std::lock_guard lock(replaceItemsLock_);
        std::size_t count = KRTTranslationIsUnthrottled() ? replaceItemsQueue_.size() : std::min(replaceItemsQueue_.size(), kReplaceBatchSize);
        batch.assign(replaceItemsQueue_.begin(), replaceItemsQueue_.begin() + static_cast<std::ptrdiff_t>(count));
    }
    std::weak_ptr<KRTTranslationWebpageContentExtractor> weak = weak_from_this();
    // The completion owns a copy of the batch, because it reports the items to the delegate after
    // they have left the queue.
    auto done = [weak, batch, signpost](std::vector<outside::Error> errors) {
        auto self = weak.lock();
        if (!self) return;
        std::size_t remaining;
        {
            // New items are only added at the back, so the first n entries are still those of this
            // batch. The lock ends with this block: the delegate called below may add items
            // itself, and std::mutex must not be locked twice by one thread.
            std::lock_guard lock(self->replaceItemsLock_);
            auto n = std::min(batch.size(), self->replaceItemsQueue_.size());
            self->replaceItemsQueue_.erase(self->replaceItemsQueue_.begin(), self->replaceItemsQueue_.begin() + static_cast<std::ptrdiff_t>(n));
            remaining = self->replaceItemsQueue_.size();
        }
        if (remaining > 0) {
            // The next pass is posted before this batch is reported, so the run goes on even when
            // there is no filling delegate. The signpost travels along and is ended by the pass
            // that leaves the queue empty.
            outside::dispatch::Queue::main()->after(kReplaceBatchInterval, [weak, signpost] {
                if (auto again = weak.lock()) again->replaceItems(signpost);
            });
        } else {
            KRTReaderSignpostEnd(signpost);
        }
        auto delegate = self->fillingDelegate_.lock();
        if (!delegate) return;
        std::map<std::string, outside::Error> byItem;
        // Errors are matched to items by the identifier in their user info. The first error for an
        // identifier is kept, and one without a string identifier is matched to no item.
        for (auto& error : errors) {
            auto it = error.userInfo.find(outside::webengine::kTextManipulationItemErrorItemKey);
            if (it != error.userInfo.end() && it->second.asString()) byItem.emplace(*it->second.asString(), error);
        }
        for (const auto& item : batch) {
            auto it = byItem.find(item.identifier);
            // No matching error is reported as nullopt, which tells the delegate that the item was
            // filled.
            delegate->contentFillerDidCompleteFillingItem(*self, item, it == byItem.end() ? std::nullopt : std::optional<outside::Error>(it->second));
        }
    };
    auto view = webView_.lock();
    // This goes through the same completion as a real write, so the queue is still emptied batch
    // by batch, the signpost ends and the delegate hears of every item.
    if (!view) {
        // Without the page nothing is written: every item of the batch is reported unfilled.
        std::vector<outside::Error> errors;
        for (const auto& item : batch) {
            auto error = outside::webengine::makeWebEngineError(outside::webengine::WebEngineError::Cancelled,
                                                                "The web view is gone, so the translated text was not filled in");
            error.userInfo[std::string(outside::webengine::kTextManipulationItemErrorItemKey)] = Value(item.identifier);
            errors.push_back(std::move(error));
        }
        return done(std::move(errors));
    }
    // Nothing to write, as after an absent translation: the engine is not called, but the
    // completion still has to run to end the signpost or pick up items added meanwhile.
    if (batch.empty()) return done({});
    outside::webengine::completeTextManipulation(*view, batch, std::move(done));
}

void KRTTranslationWebpageContentExtractor::updateHTMLLanguageAttributesIfNeeded(const std::string& targetLocale) {
    if (!needsHTMLLangAttributeUpdate_) return;
    // Cleared before the view is looked up and the script runs, so a failed update is only logged;
    // it is tried again when the page reports more text.
    needsHTMLLangAttributeUpdate_ = false;
    auto view = webView_.lock();
    if (!view) return;
    std::string tag = targetLocale;
    // Locale identifiers may use an underscore where the lang attribute takes a hyphen: "pt_BR"
    // becomes "pt-BR".
    std::replace(tag.begin(), tag.end(), '_', '-');
    // The tag travels as an argument, so nothing of it is read as code.
    std::string body = std::string(kTranslationJS) + "\n updateLanguageAttributesForTranslation(tag);";
    view->callAsyncJavaScript(body, {{"tag", Value(tag)}}, std::nullopt, outside::webengine::ContentWorld::defaultClientWorld(),
                              [](outside::Result<Value> result) {
                                  if (!result)
                                      extractorLog().error("Failed to update page's language attributes: {}",
                                                           {outside::log::Pub(lumora_privacyPreservingDescription(result.error()))});
                              });
}

std::optional<KRTTextManipulationItem> lumora_textManipulationItemWithTranslationResult(const outside::translation::TranslationResult& result) {
    // The identifier is what ties a translation to its paragraph in the page, so a result without
    // one cannot be filled in.
    if (result.identifier.empty()) return std::nullopt;
    KRTTextManipulationItem item;
    item.identifier = result.identifier;
    for (const auto& alignment : result.alignments) item.tokens.push_back(lumora_tokenWithTranslationAlignmentRepresentation(alignment));
    return item;
}

KRTTextManipulationToken lumora_tokenWithTranslationAlignmentRepresentation(const outside::translation::TranslationAlignment& alignment) {
    // The flag is reversed between the two types: shouldTranslate true gives isExcluded false. The
    // user info stays empty, as an alignment carries none.
    return {alignment.identifier, alignment.text, !alignment.shouldTranslate, {}};
}

void lumora_updateTranslationRequest(const KRTTextManipulationItem& item, outside::translation::ParagraphTranslationRequest& request) {
    request.uniqueIdentifier = item.identifier;
    // Cleared first, so that a request used before does not keep its old ranges. The locales, the
    // task hint and the online flag are left as the caller set them.
    request.ranges.clear();
    bool subframes = includeSubframes();
    for (const auto& token : item.tokens) {
        auto range = lumora_translationRangeRepresentation(token);
        // The request has no field for frames, so the item's two flags are repeated in every
        // range, and only when subframes are included.
        if (subframes) {
            range.metaInfo["isInSubframe"] = Value(item.isSubframe);
            range.metaInfo["isInCrossSiteSubframe"] = Value(item.isCrossSiteSubframe);
        }
        request.ranges.push_back(std::move(range));
    }
}

outside::Value::Dictionary lumora_privacyPreservingMetadata(const KRTTextManipulationToken& token) {
    // Stays empty when the page gave neither value; the dictionary form relies on this to leave
    // out "metadata" altogether.
    Value::Dictionary metadata;
    if (auto it = token.userInfo.find(outside::webengine::kTextManipulationTokenTagNameKey); it != token.userInfo.end()) metadata["tagName"] = it->second;
    if (auto it = token.userInfo.find(outside::webengine::kTextManipulationTokenRoleAttributeKey); it != token.userInfo.end())
        metadata["roleAttribute"] = it->second;
    return metadata;
}

outside::translation::TranslationRange lumora_translationRangeRepresentation(const KRTTextManipulationToken& token) {
    return {token.identifier, token.content, !token.isExcluded, lumora_privacyPreservingMetadata(token)};
}

outside::Value::Dictionary lumora_dictionaryRepresentation(const KRTTextManipulationToken& token) {
    // The full text goes in here; only the metadata is limited. The result therefore holds page
    // content, unlike the privacy-preserving descriptions.
    Value::Dictionary d{{"identifier", Value(token.identifier)}, {"shouldTranslate", Value(!token.isExcluded)}, {"text", Value(token.content)}};
    if (auto metadata = lumora_privacyPreservingMetadata(token); !metadata.empty()) d["metadata"] = Value(std::move(metadata));
    return d;
}

outside::Value::Dictionary lumora_dictionaryRepresentation(const KRTTextManipulationItem& item) {
    Value::Array tokens;
    for (const auto& token : item.tokens) tokens.push_back(Value(lumora_dictionaryRepresentation(token)));
    Value::Dictionary d{{"paragraphIdentifier", Value(item.identifier)}, {"tokens", Value(std::move(tokens))}};
    if (includeSubframes()) {
        d["isInSubframe"] = Value(item.isSubframe);
        d["isInCrossSiteSubframe"] = Value(item.isCrossSiteSubframe);
    }
    return d;
}

namespace {

std::string addressText(const void* object) {
    char address[32];
    // Tells apart objects with equal identifiers in a log. It is the address of the object passed
    // in, so a copy of the same token prints another one.
    std::snprintf(address, sizeof address, "%p", object);
    return address;
}

std::string describeToken(const KRTTextManipulationToken& token, bool preservingPrivacy) {
    // Both forms name the identifier and the exclusion; they differ in the last part alone.
    // Lengths are in UTF-16 units, so an emoji outside the basic plane counts 2, although it takes
    // 4 bytes in UTF-8.
    return "<TextManipulationToken: " + addressText(&token) + "; identifier = " + token.identifier + "; isExcluded = " + (token.isExcluded ? "1" : "0") +
           (preservingPrivacy ? "; content length = " + std::to_string(KRTTranslationUTF16Length(token.content)) : "; content = " + token.content) + ">";
}

std::string describeItem(const KRTTextManipulationItem& item, bool preservingPrivacy) {
    std::string tokens;
    // A token's description is never empty, so an empty string here means the first token, which
    // gets no separator before it.
    for (const auto& token : item.tokens) tokens += (tokens.empty() ? "" : ",\n\t") + describeToken(token, preservingPrivacy);
    return "<TextManipulationItem: " + addressText(&item) + "; identifier = " + item.identifier + " tokens = [\n\t" + tokens + "\n]>";
}

template <typename T>
std::string jsonRepresentation(const T& object, std::string_view className) {
    // The overload for an item or a token is chosen by T. On failure the log gets the
    // privacy-preserving description, so the page's text stays out of it.
    auto text = outside::json::encode(Value(lumora_dictionaryRepresentation(object)), true, true);
    if (text) return *text;
    extractorLog().error("Failed to generate JSON version of {}: {}",
                         {outside::log::Pub(className), outside::log::Pub(lumora_privacyPreservingDescription(object))});
    return {};
}

}  // namespace

std::string lumora_privacyPreservingDescription(const KRTTextManipulationItem& item) { return describeItem(item, true); }
std::string lumora_privacyPreservingDescription(const KRTTextManipulationToken& token) { return describeToken(token, true); }
std::string lumora_debugDescription(const KRTTextManipulationItem& item) { return describeItem(item, false); }
std::string lumora_debugDescription(const KRTTextManipulationToken& token) { return describeToken(token, false); }
std::string lumora_jsonRepresentation(const KRTTextManipulationItem& item) { return jsonRepresentation(item, "TextManipulationItem"); }
std::string lumora_jsonRepresentation(const KRTTextManipulationToken& token) { return jsonRepresentation(token, "TextManipulationToken"); }

bool lumora_isEqualToManipulationToken(const KRTTextManipulationToken& a, const KRTTextManipulationToken* b, bool includingContentEquality) {
    // The pointer is tested first, as the rest reads through it; a null b equals nothing. Without
    // content equality, "Hello" and "Hola" with the same identifier and exclusion are equal, which
    // lets a token be compared with its translation.
    if (!b || a.identifier != b->identifier || a.isExcluded != b->isExcluded) return false;
    return !includingContentEquality || a.content == b->content;
}

bool lumora_isEqualToManipulationItem(const KRTTextManipulationItem& a, const KRTTextManipulationItem* b, bool includingContentEquality) {
    // The sizes must match before the loop, which indexes both lists by the position in a. Tokens
    // are compared in order, so the same tokens rearranged are not equal; two items without tokens
    // are equal when their identifiers are.
    if (!b || a.identifier != b->identifier || a.tokens.size() != b->tokens.size()) return false;
    for (std::size_t i = 0; i < a.tokens.size(); ++i)
        if (!lumora_isEqualToManipulationToken(a.tokens[i], &b->tokens[i], includingContentEquality)) return false;
    return true;
}
