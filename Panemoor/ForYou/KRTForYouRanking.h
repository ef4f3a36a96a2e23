// The removal every step of the For You ranking goes through: it logs how many
// recommendations a step removed and why.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Panemoor/ForYou/KRTForYouLinkRecommendation.h"

// Removes every recommendation `test` answers true for; when any went, logs the counts before
// and after with `reason` to the intelligence log.
void removeLinkRecommendationsPassingTestWithReductionReason(std::vector<KRTForYouLinkRecommendationPtr>& recommendations,
                                                             const std::string& reason,
                                                             const std::function<bool(const KRTForYouLinkRecommendationPtr&)>& test);
