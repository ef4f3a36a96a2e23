// The search experiment parameters in force for a completion request. Shared, compared by value:
// two parameter objects made from the same values are equal and hash alike.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class KRTTrialSearchParameters {
public:
    KRTTrialSearchParameters() = default;
    KRTTrialSearchParameters(std::string experimentIdentifier, bool graphicIconsInCompletionListEnabled)
        : experimentIdentifier_(std::move(experimentIdentifier)), graphicIconsInCompletionListEnabled_(graphicIconsInCompletionListEnabled) {}

    const std::string& experimentIdentifier() const { return experimentIdentifier_; }
    // Whether the completion list draws its symbols on a rounded tile.
    bool isGraphicIconsInCompletionListEnabled() const { return graphicIconsInCompletionListEnabled_; }

    bool operator==(const KRTTrialSearchParameters&) const = default;
    std::size_t hash() const {
        return std::hash<std::string>{}(experimentIdentifier_) * 31 + (graphicIconsInCompletionListEnabled_ ? 1 : 0);
    }

private:
    std::string experimentIdentifier_;
    bool graphicIconsInCompletionListEnabled_ = false;
};
using KRTTrialSearchParametersPtr = std::shared_ptr<const KRTTrialSearchParameters>;

