// The field an accounts list is sorted by, with the integer raw values kept in the app's
// defaults (title 0, website 1, date created 2, date edited 3; every case in that order), and
// the direction: forward is titles and websites ascending, dates newest first; reverse is the
// forward arrangement turned around. Plain values; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

enum class VXSortOption : std::int64_t { title = 0, website = 1, dateCreated = 2, dateEdited = 3 };

enum class VXSortOrder { forward, reverse };

inline constexpr std::array<VXSortOption, 4> VXSortOptionAllCases{VXSortOption::title, VXSortOption::website, VXSortOption::dateCreated,
                                                                  VXSortOption::dateEdited};

// None for a raw value outside 0...3.
std::optional<VXSortOption> sortOptionFromRawValue(std::int64_t rawValue);
inline std::int64_t rawValue(VXSortOption option) { return static_cast<std::int64_t>(option); }
// True for the two date options.
inline bool isDateBased(VXSortOption option) { return option == VXSortOption::dateCreated || option == VXSortOption::dateEdited; }
// "Title", "Website", "Date Created", "Date Edited" (localised).
std::string displayName(VXSortOption option);
