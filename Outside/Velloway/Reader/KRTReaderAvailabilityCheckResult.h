// What one availability check found in a page: the frame that holds its content, whether the
// page can be shown in reader, its search engine optimisation metadata, its text samples for
// translation and its canonical link. A plain value.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/WebEngine/ScriptMessage.h"

class KRTReaderAvailabilityCheckResult {
public:
    const std::optional<outside::webengine::FrameInfo>& dominantContentFrameInfo() const { return dominantContentFrameInfo_; }
    void setDominantContentFrameInfo(std::optional<outside::webengine::FrameInfo> frame) { dominantContentFrameInfo_ = std::move(frame); }
    bool dominantContentInSubframe() const { return dominantContentInSubframe_; }
    void setDominantContentInSubframe(bool value) { dominantContentInSubframe_ = value; }
    bool readerAvailable() const { return readerAvailable_; }
    void setReaderAvailable(bool value) { readerAvailable_ = value; }
    bool doesPageUseSearchEngineOptimizationMetadata() const { return usesSearchEngineOptimizationMetadata_; }
    void setDoesPageUseSearchEngineOptimizationMetadata(bool value) { usesSearchEngineOptimizationMetadata_ = value; }
    const std::optional<std::vector<std::string>>& textSamples() const { return textSamples_; }
    void setTextSamples(std::optional<std::vector<std::string>> samples) { textSamples_ = std::move(samples); }
    const std::optional<outside::URL>& canonicalURL() const { return canonicalURL_; }
    void setCanonicalURL(std::optional<outside::URL> url) { canonicalURL_ = std::move(url); }
    // Whether the check followed a same-document navigation.
    bool isSameDocumentNavigation() const { return isSameDocumentNavigation_; }
    void setIsSameDocumentNavigation(bool value) { isSameDocumentNavigation_ = value; }

private:
    std::optional<outside::webengine::FrameInfo> dominantContentFrameInfo_;
    bool dominantContentInSubframe_ = false;
    bool readerAvailable_ = false;
    bool usesSearchEngineOptimizationMetadata_ = false;
    std::optional<std::vector<std::string>> textSamples_;
    std::optional<outside::URL> canonicalURL_;
    bool isSameDocumentNavigation_ = false;
};
