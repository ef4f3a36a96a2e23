// For tests: configures the default language model in the test's home, with an endpoint that
// nothing listens on, so the model counts as available while nothing is ever asked of it.
#pragma once

#include "Outside/Base/Defaults.h"
#include "Outside/Base/Result.h"
#include "Outside/LanguageModel/LanguageModelSettings.h"

namespace outside::lm::testing {

inline Status configureUnreachableDefaultModel() {
    LanguageModelSettings settings;
    settings.endpointURL = "http://127.0.0.1:9/v1";
    settings.modelName = "made-up-model";
    auto defaults = Defaults::forDomain(kLanguageModelDefaultsDomain);
    if (!defaults) return defaults.error();
    return settings.write(**defaults);
}

}  // namespace outside::lm::testing
