// What names the language models a piece of measured work used: agents' metrics answer it, and
// so does every benchmark subtest's measurements record.
#pragma once

#include <set>
#include <string>

class KRTBulkIntelligenceInferenceModelTagsProviding {
public:
    virtual ~KRTBulkIntelligenceInferenceModelTagsProviding() = default;
    // One text per model the work used.
    virtual std::set<std::string> modelTags() const = 0;
    // Values that provide tags compare by their own members.
    bool operator==(const KRTBulkIntelligenceInferenceModelTagsProviding&) const = default;

protected:
    KRTBulkIntelligenceInferenceModelTagsProviding() = default;
    KRTBulkIntelligenceInferenceModelTagsProviding(const KRTBulkIntelligenceInferenceModelTagsProviding&) = default;
    KRTBulkIntelligenceInferenceModelTagsProviding& operator=(const KRTBulkIntelligenceInferenceModelTagsProviding&) = default;
};
