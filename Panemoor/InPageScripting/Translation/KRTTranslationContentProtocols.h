// What the translation context and its content extractor and filler say to each other. Every
// delegate operation is optional: the defaults do nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/WebEngine/TextManipulation.h"

using KRTTextManipulationItem = outside::webengine::TextManipulationItem;
using KRTTextManipulationToken = outside::webengine::TextManipulationToken;

// Declared ahead because the delegates take these types by reference, while the types in turn
// refer to their delegates.
class KRTTranslationContentExtracting;
class KRTTranslationContentFilling;

// Told about extraction as it proceeds. The context in this program queues its work on receipt, so
// a call may return before the paragraphs are handled.
class KRTTranslationContentExtractionDelegate {
public:
    virtual ~KRTTranslationContentExtractionDelegate() = default;
    virtual void contentExtractorDidExtractContent(KRTTranslationContentExtracting&, std::vector<KRTTextManipulationItem>) {}
    virtual void contentExtractorDidBeginExtractingContent(KRTTranslationContentExtracting&) {}
    virtual void contentExtractorDidStopExtractingContent(KRTTranslationContentExtracting&) {}
    // Marks the end of the first pass over the page. Later batches can still follow, but the
    // context no longer adds them to its progress total.
    virtual void contentExtractorDidFinishExtractingInitialContent(KRTTranslationContentExtracting&) {}
    // None means that no locale can be given; the context answers so for the target until a
    // translation is requested or restored.
    virtual std::optional<std::string> targetLocaleForContentExtractor(KRTTranslationContentExtracting&) { return std::nullopt; }
    virtual std::optional<std::string> sourceLocaleForContentExtractor(KRTTranslationContentExtracting&) { return std::nullopt; }
};

class KRTTranslationContentFillingDelegate {
public:
    virtual ~KRTTranslationContentFillingDelegate() = default;
    // Reports one item as dealt with. No error means it was written into the page; the context
    // counts a failed item as finished too.
    virtual void contentFillerDidCompleteFillingItem(KRTTranslationContentFilling&, const KRTTextManipulationItem&, const std::optional<outside::Error>&) {}
};

// The delegate is passed and returned as a weak_ptr, so an extractor can be owned by its own
// delegate without the two keeping each other alive.
class KRTTranslationContentExtracting {
public:
    virtual ~KRTTranslationContentExtracting() = default;
    virtual void beginExtractingContent() = 0;
    virtual void stopExtractingContent() = 0;
    virtual std::weak_ptr<KRTTranslationContentExtractionDelegate> extractionDelegate() const = 0;
    virtual void setExtractionDelegate(std::weak_ptr<KRTTranslationContentExtractionDelegate> delegate) = 0;
};

// The result of a replacement comes back through contentFillerDidCompleteFillingItem, not as a
// return value.
class KRTTranslationContentFilling {
public:
    virtual ~KRTTranslationContentFilling() = default;
    // Queues `translated` (none: nothing to write) for the page; callable from any thread.
    virtual void replaceExtractedContent(const KRTTextManipulationItem& extracted, std::optional<KRTTextManipulationItem> translated,
                                         const std::string& targetLocale) = 0;
    virtual std::weak_ptr<KRTTranslationContentFillingDelegate> fillingDelegate() const = 0;
    virtual void setFillingDelegate(std::weak_ptr<KRTTranslationContentFillingDelegate> delegate) = 0;
};
