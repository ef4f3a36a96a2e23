// What the For You classes share inside this area: their logs, their string table, the
// distant past, and the performance intervals they mark.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Outside/Base/Value.h"
#include "Outside/Log/Log.h"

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

// An unknown date: earlier than any real one.
inline constexpr outside::Date kDistantPast{-63114076800.0};

// Performance intervals: written as debug records of the start page log ("begin" and "end"
// with the interval's name, identifier and message), where a profiler reading the log finds
// them. An identifier of 0 is invalid and marks nothing.
void beginInterval(std::string_view name, std::uint64_t identifier, const std::string& message);
void endInterval(std::string_view name, std::uint64_t identifier, const std::string& message);
// A new identifier, never 0, unique in the process.
std::uint64_t exclusiveIntervalIdentifier();

}  // namespace foryou
