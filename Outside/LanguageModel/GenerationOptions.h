// The options of one response: tool choice, temperature, sampling, thought budget, the token
// limit, and the cache policy of the prompt. Each backend says how it honours them.
//
// Plain value types.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace outside::lm {

enum class ToolChoice {
    Automatic,  // the model decides whether to call a tool
    Required,   // the model must call a tool
    None,       // the model may not call a tool
};

// How the model picks its next token; nothing leaves it to the model's default.
struct SamplingStrategy {
    enum class Kind { Greedy, TopK, TopP };
    Kind kind = Kind::Greedy;
    std::int64_t topK = 0;    // TopK: how many candidates
    double topP = 1.0;        // TopP: the probability mass (0, 1]
    static SamplingStrategy greedy() { return {}; }
    static SamplingStrategy randomTopK(std::int64_t k) { return {Kind::TopK, k, 1.0}; }
    static SamplingStrategy randomTopP(double p) { return {Kind::TopP, 0, p}; }
    friend bool operator==(const SamplingStrategy&, const SamplingStrategy&) = default;
};

// How much the model may reason before answering.
enum class ThoughtBudget { None, Low, Medium, High };

// Whether the prompt may be kept for later requests of the same session (the backend's prompt
// cache): not at all, in memory only, or for the session's life.
enum class CachePolicy { None, InMemory, PerSession };

struct GenerationOptions {
    ToolChoice toolChoice = ToolChoice::Automatic;
    // Nothing: the model's default. Between 0 and 2.
    std::optional<double> temperature;
    std::optional<SamplingStrategy> samplingStrategy;
    ThoughtBudget thoughtBudget = ThoughtBudget::None;
    std::optional<std::int64_t> maximumResponseTokens;
    CachePolicy cachePolicy = CachePolicy::None;

    friend bool operator==(const GenerationOptions&, const GenerationOptions&) = default;
};

// The names transcripts write ("automatic", "required", "none"; "none", "inMemory", "perSession"; ...).
std::string_view toolChoiceName(ToolChoice choice);
std::optional<ToolChoice> toolChoiceNamed(std::string_view name);
std::string_view cachePolicyName(CachePolicy policy);
std::string_view thoughtBudgetName(ThoughtBudget budget);

}  // namespace outside::lm
