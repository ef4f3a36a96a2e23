// Small generable records that agent tools take as arguments.
//
// Plain values; any thread.
#pragma once

#include "Outside/Base/Result.h"
#include "Outside/LanguageModel/GeneratedContent.h"
#include "Outside/LanguageModel/GenerationSchema.h"

namespace KRTAgentTypes {

// A point in the page's viewport, in CSS pixels.
struct Point {
    double x = 0;
    double y = 0;
    static outside::lm::GenerationSchema generationSchema();
    static outside::Result<Point> fromGeneratedContent(const outside::lm::GeneratedContent& content);
    bool operator==(const Point&) const = default;
};

}  // namespace KRTAgentTypes
