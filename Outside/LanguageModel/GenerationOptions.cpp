/*
 * Maps the option enumerations to fixed texts, and the tool choice back from its text. No switch
 * has a default, so compilers can warn about an enumerator without a case; the return after each
 * one serves values outside the enumeration.
 */
#include "Outside/LanguageModel/GenerationOptions.h"

namespace outside::lm {

std::string_view toolChoiceName(ToolChoice choice) {
    switch (choice) {
        case ToolChoice::Automatic: return "automatic";
        case ToolChoice::Required: return "required";
        case ToolChoice::None: return "none";
    }
    return "automatic";
}

// Matches exactly, so "Required" gives nothing, not Automatic. A text changed here must change in
// toolChoiceName() too.
std::optional<ToolChoice> toolChoiceNamed(std::string_view name) {
    if (name == "automatic") return ToolChoice::Automatic;
    if (name == "required") return ToolChoice::Required;
    if (name == "none") return ToolChoice::None;
    return std::nullopt;
}

std::string_view cachePolicyName(CachePolicy policy) {
    switch (policy) {
        case CachePolicy::None: return "none";
        case CachePolicy::InMemory: return "inMemory";
        case CachePolicy::PerSession: return "perSession";
    }
    return "none";
}

std::string_view thoughtBudgetName(ThoughtBudget budget) {
    switch (budget) {
        case ThoughtBudget::None: return "none";
        case ThoughtBudget::Low: return "low";
        case ThoughtBudget::Medium: return "medium";
        case ThoughtBudget::High: return "high";
    }
    return "none";
}

}  // namespace outside::lm
