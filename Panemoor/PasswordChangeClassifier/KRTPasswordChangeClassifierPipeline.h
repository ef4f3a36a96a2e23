// The classifier's pipeline configuration: how its features were made in training (hash seed,
// bucket counts, n-gram lengths, where each feature block starts in the model's input) and the
// probability thresholds of its labels. Read from the JSON resource, whose keys are the
// snake_case forms of the field names ("best_f1_thresholds" for bestF1Thresholds).
//
// A plain value; decoding is pure and may run on any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"

struct KRTPasswordChangeClassifierPipeline {
    std::int64_t version = 0;
    std::string tokenizer;
    std::uint32_t hashSeed = 0;
    bool alternateSign = false;
    std::string idfDtype;
    std::string weightPrecision;
    std::vector<std::string> classes;
    std::vector<std::string> attributeKeys;
    std::vector<std::string> elementTypes;
    std::map<std::string, std::int64_t, std::less<>> featureOffsets;
    std::int64_t featureDim = 0;
    std::map<std::string, std::int64_t, std::less<>> hashFeatureCounts;
    std::map<std::string, std::vector<std::int64_t>, std::less<>> ngramRanges;
    std::map<std::string, double, std::less<>> defaultThresholds;
    std::map<std::string, double, std::less<>> bestF1Thresholds;

    // Every one of the fifteen keys is required; unknown keys are ignored. Fails with the
    // JSON reader's error, or with a coding error (TypeMismatch) naming the key that is
    // missing or of the wrong type.
    static outside::Result<KRTPasswordChangeClassifierPipeline> decodeJSON(std::string_view json);
};
