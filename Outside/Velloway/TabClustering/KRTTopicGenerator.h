// The namer of the browser's topic clusters (tab groups and bookmark clusters). Here names are
// made of the strongest terms of the pages themselves (KRTClusterManager), which needs no model,
// so the generator is available unless the process says otherwise: a harness that measures
// clustering asks first, and a test can take it away to see what the harness does then.
//
// Any thread.
#pragma once

#include "Outside/LanguageModel/Availability.h"

class KRTTopicGenerator {
public:
    // Whether topics can be named now.
    static bool isTopicGeneratorAvailable() { return availability().isAvailable; }
    static outside::lm::Availability availability();
    // Replaces the process's answer; posts topicGeneratorAvailabilityDidChange on the default
    // centre when it changes.
    static void setAvailability(outside::lm::Availability availability);
};
