// The bridge between page translation and the web engine's text manipulation, for one web
// view: as extractor it hands the page's paragraphs to its delegate; as filler it writes
// translated paragraphs back in throttled batches (12 items every 20 ms) and reports each
// item's outcome, after setting the page's language attribute to the target language.
//
// Main queue, except `replaceExtractedContent`, which any thread may call.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/Marrowin/Support/KRTReaderSignposter.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationContentProtocols.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationService.h"

namespace outside::webengine {
class WebView;
}

class KRTTranslationWebpageContentExtractor final : public KRTTranslationContentExtracting,
                                                     public KRTTranslationContentFilling,
                                                     public outside::webengine::TextManipulationDelegate,
                                                     public std::enable_shared_from_this<KRTTranslationWebpageContentExtractor> {
public:
    static std::shared_ptr<KRTTranslationWebpageContentExtractor> make(std::shared_ptr<outside::webengine::WebView> webView);

    void beginExtractingContent() override;
    void stopExtractingContent() override;
    std::weak_ptr<KRTTranslationContentExtractionDelegate> extractionDelegate() const override { return extractionDelegate_; }
    void setExtractionDelegate(std::weak_ptr<KRTTranslationContentExtractionDelegate> delegate) override;
    void replaceExtractedContent(const KRTTextManipulationItem& extracted, std::optional<KRTTextManipulationItem> translated,
                                 const std::string& targetLocale) override;
    std::weak_ptr<KRTTranslationContentFillingDelegate> fillingDelegate() const override { return fillingDelegate_; }
    void setFillingDelegate(std::weak_ptr<KRTTranslationContentFillingDelegate> delegate) override;

    // The configuration extraction begins with: the nine exclusion rules and the
    // include-subframes default.
    static outside::webengine::TextManipulationConfiguration textManipulationConfiguration();
    // The page script that sets the document's language attribute.
    static const char* translationScript();

    // The engine's reports, as the web view's text manipulation delegate, of the text found at
    // the start and whenever the page gains some: one item, or several.
    void didFindTextManipulationItem(outside::webengine::WebView& view, KRTTextManipulationItem item) override;
    void didFindTextManipulationItems(outside::webengine::WebView& view, std::vector<KRTTextManipulationItem> items) override;

private:
    explicit KRTTranslationWebpageContentExtractor(std::shared_ptr<outside::webengine::WebView> webView);
    void scheduleReplaceItems(std::string targetLocale);
    void replaceItems(const KRTReaderSignpostInterval& signpost);
    void updateHTMLLanguageAttributesIfNeeded(const std::string& targetLocale);

    // Main queue only.
    bool needsHTMLLangAttributeUpdate_ = false;
    std::weak_ptr<outside::webengine::WebView> webView_;
    // Translated items waiting for the page, oldest first; guarded by replaceItemsLock_.
    std::mutex replaceItemsLock_;
    std::vector<KRTTextManipulationItem> replaceItemsQueue_;
    std::weak_ptr<KRTTranslationContentExtractionDelegate> extractionDelegate_;
    std::weak_ptr<KRTTranslationContentFillingDelegate> fillingDelegate_;
};

bool KRTTranslationIsUnthrottled();


// Conversions between text manipulation items and the translation service's requests and
// results, and the dictionary form the diagnostics keep.
std::optional<KRTTextManipulationItem> lumora_textManipulationItemWithTranslationResult(const outside::translation::TranslationResult& result);
// A token for one alignment of a result: its identifier and text, excluded when the alignment is
// not to be translated. The service's alignment type is built in, so a token is always made.
KRTTextManipulationToken lumora_tokenWithTranslationAlignmentRepresentation(const outside::translation::TranslationAlignment& alignment);
void lumora_updateTranslationRequest(const KRTTextManipulationItem& item, outside::translation::ParagraphTranslationRequest& request);
outside::Value::Dictionary lumora_dictionaryRepresentation(const KRTTextManipulationItem& item);
outside::Value::Dictionary lumora_dictionaryRepresentation(const KRTTextManipulationToken& token);
// The dictionary form as pretty-printed JSON with sorted keys; "" when it cannot be written.
std::string lumora_jsonRepresentation(const KRTTextManipulationItem& item);
std::string lumora_jsonRepresentation(const KRTTextManipulationToken& token);
// The token's tag name and role attribute, each only when the page gave it: nothing else of
// the page leaves with a token.
outside::Value::Dictionary lumora_privacyPreservingMetadata(const KRTTextManipulationToken& token);
// A translation range for the token: its text is translated unless the token is excluded.
outside::translation::TranslationRange lumora_translationRangeRepresentation(const KRTTextManipulationToken& token);
// Descriptions for logs: the privacy-preserving ones give only the lengths of the texts (in
// UTF-16 code units), the debug ones the texts themselves.
std::string lumora_privacyPreservingDescription(const KRTTextManipulationItem& item);
std::string lumora_privacyPreservingDescription(const KRTTextManipulationToken& token);
std::string lumora_debugDescription(const KRTTextManipulationItem& item);
std::string lumora_debugDescription(const KRTTextManipulationToken& token);
bool lumora_isEqualToManipulationItem(const KRTTextManipulationItem& a, const KRTTextManipulationItem* b, bool includingContentEquality);
bool lumora_isEqualToManipulationToken(const KRTTextManipulationToken& a, const KRTTextManipulationToken* b, bool includingContentEquality);
