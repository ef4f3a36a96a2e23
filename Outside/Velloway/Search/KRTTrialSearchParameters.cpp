/*
 * Keeps the current parameters in an atomic shared pointer, so a reader keeps the object it loaded
 * while another replaces it.
 */
#include "Outside/Velloway/Search/KRTResultRanker.h"

#include <atomic>

namespace {

std::atomic<std::shared_ptr<const KRTTrialSearchParameters>>& current() {
    static std::atomic<std::shared_ptr<const KRTTrialSearchParameters>> parameters{std::make_shared<const KRTTrialSearchParameters>()};
    return parameters;
}

}  // namespace

KRTTrialSearchParametersPtr KRTResultRanker::searchParameters() { return current().load(); }

void KRTResultRanker::setSearchParameters(KRTTrialSearchParametersPtr parameters) {
    // Null becomes default parameters, so searchParameters() never returns null.
    current().store(parameters ? std::move(parameters) : std::make_shared<const KRTTrialSearchParameters>());
}
