// What the For You classes share inside this area: their logs, their string table, the
// distant past, and the performance intervals they mark.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Panemoor/ForYou/KRTForYouTopic.h"

namespace foryou {

// The start page log: retrieval, sources and Found In.
const outside::log::Handle& startPageLog();
// The intelligence log: what the ranking removed and why.
const outside::log::Handle& intelligenceLog();

// A text of the "ForYou" table of the Panemoor bundle; `english` when no table has `key`.
std::string localizedString(std::string_view key, std::string_view english);
// A format of that table filled with one text; the English format when the table's does not
// take one text.
std::string localizedFormat(std::string_view key, std::string_view englishFormat, const std::string& argument);

// The serial queue kept in `slot`, made with `label` the first time; `mutex` guards the slot.
outside::dispatch::QueuePtr serialQueueEnsuringExistence(std::mutex& mutex, outside::dispatch::QueuePtr& slot, const char* label);

// Whether `text` contains `part`, ignoring case (full Unicode case folding) and, when asked,
// diacritics. An empty `part` is contained in nothing.
bool containsText(const std::string& text, const std::string& part, bool ignoringDiacritics);

// An unknown date: earlier than any real one (the topics' own).
inline constexpr outside::Date kDistantPast = KRTForYouTopic::distantPast;

// The performance interval of a retrieval, a signpost interval of the start page log.
inline constexpr std::string_view kRetrieveRecommendationsInterval = "RetrieveRecommendations";
inline constexpr std::string_view kRetrieveRecommendationsEndMessage = " enableTelemetry=YES ";

}  // namespace foryou
