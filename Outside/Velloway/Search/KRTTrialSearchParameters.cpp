#include "Outside/Velloway/Search/KRTTrialSearchParameters.h"

#include <atomic>

namespace {

std::atomic<std::shared_ptr<const KRTTrialSearchParameters>>& current() {
    static std::atomic<std::shared_ptr<const KRTTrialSearchParameters>> parameters{std::make_shared<const KRTTrialSearchParameters>()};
    return parameters;
}

}  // namespace

KRTTrialSearchParametersPtr KRTCurrentTrialSearchParameters() { return current().load(); }

void KRTSetCurrentTrialSearchParameters(KRTTrialSearchParametersPtr parameters) {
    current().store(parameters ? std::move(parameters) : std::make_shared<const KRTTrialSearchParameters>());
}
