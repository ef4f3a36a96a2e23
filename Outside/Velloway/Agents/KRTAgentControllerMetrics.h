// What one agent run did: its turns and tool calls, the tokens the model read and wrote, the
// time spent waiting for the model, in the tools and in all, the model turns tried again, and
// how it ended. Owners keep copies under the agent's name and hand them on (toValue() for
// reports).
//
// A plain value.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Velloway/Agents/KRTAgentSpan.h"
#include "Outside/Velloway/Agents/KRTBulkIntelligenceInferenceModelTagsProviding.h"

// One entry of an agent's transcript: a value, written as it is, or an event record, whose
// members the metrics' encoder writes in the record's order (the order the event declares its
// fields in).
struct KRTAgentTranscriptEventEntry {
    using Record = KRTAgentSpanOutcome::Record;
    KRTAgentTranscriptEventEntry(outside::Value value) : value(std::move(value)) {}
    KRTAgentTranscriptEventEntry(const Record& record);

    // The entry as a value: a record's members as a dictionary.
    outside::Value value;
    // A record's member names in the record's order; empty for a plain value.
    std::vector<std::string> memberOrder;
    bool operator==(const KRTAgentTranscriptEventEntry&) const = default;
};

struct KRTAgentControllerMetrics : KRTBulkIntelligenceInferenceModelTagsProviding {
    std::string agentName;
    std::string modelName;
    std::optional<outside::Date> startDate;
    std::int64_t modelTurns = 0;
    std::int64_t toolCalls = 0;
    std::int64_t failedToolCalls = 0;
    // Calls per tool name.
    std::map<std::string, std::int64_t> toolCallCounts;
    std::int64_t promptTokens = 0;
    std::int64_t completionTokens = 0;
    std::int64_t inferenceRetries = 0;
    double modelSeconds = 0;
    double toolSeconds = 0;
    // From the first run's start to its end (or to now while it runs), on the dispatch clock.
    double totalSeconds = 0;
    bool finished = false;
    // The description of the error the last run ended with.
    std::optional<std::string> failure;
    // What the agent's owner recorded: completed spans and transcript entries, in order, and
    // tags naming the models behind the run.
    std::vector<KRTAgentSpan> spans;
    std::vector<KRTAgentTranscriptEventEntry> transcriptEventEntries;
    std::set<std::string> recordedModelTags;

    // The models the owner recorded: each tag once.
    std::set<std::string> modelTags() const override { return recordedModelTags; }

    void appendTranscriptEventEntry(KRTAgentTranscriptEventEntry entry) { transcriptEventEntries.push_back(std::move(entry)); }
    // The metrics as the encoder writes them, as reports store them ("{}" when they cannot be
    // written).
    std::string encodedJSON() const;

    // The one JSON encoder of the process: every owner writes metrics with it, and the bulk
    // inference harness its result documents. Pretty-printed, two spaces a level; each object's
    // members in the order its value's coding gives them: a metrics record's keys sorted, the
    // members of a span's outcome and of a transcript's event record in the order of their
    // record, a document's members in the order they were added. Text must be valid UTF-8: a
    // value holding any other bytes is not written and the encoding fails.
    struct Encoder {
        outside::Result<std::string> encode(const KRTAgentControllerMetrics& metrics) const;
        // Metrics by agent name, as one object with a member for each.
        outside::Result<std::string> encode(const std::map<std::string, KRTAgentControllerMetrics>& metrics) const;
        outside::Result<std::string> encode(const nlohmann::ordered_json& document) const;
    };
    static const Encoder encoder;

    outside::Value toValue() const;
    bool operator==(const KRTAgentControllerMetrics&) const = default;
};
