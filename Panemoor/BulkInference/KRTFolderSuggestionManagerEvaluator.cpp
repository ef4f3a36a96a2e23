#include "Panemoor/BulkInference/KRTFolderSuggestionManagerEvaluator.h"

namespace KRTFolderSuggestionManagerEvaluator {

std::string TestError::description() const {
    if (const auto* e = std::get_if<CouldNotCreateEmbeddingForPageContext>(&value)) return "Could not create embedding for page context: " + e->reason;
    if (const auto* e = std::get_if<CouldNotSelectBookmark>(&value))
        return "Could not select bookmark. folders: " + std::to_string(e->numberOfFolders) + ", totalBookmarks: " + std::to_string(e->totalBookmarks);
    if (const auto* e = std::get_if<CouldNotGetPageContext>(&value))
        return e->reason ? "Could not get page context with reason: " + *e->reason : std::string("Could not get page context");
    if (std::holds_alternative<FailedToComputeMeanEmbeddingsOnCandidateFolders>(value)) return "Failed to compute mean embeddings on candidate folders";
    if (std::holds_alternative<ProvidedPageContextDoesNotHaveSummary>(value)) return "Page context does not have summary";
    return "Could not find parent folder for bookmark";
}

}  // namespace KRTFolderSuggestionManagerEvaluator
