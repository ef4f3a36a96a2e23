// How the bookmark record merge names what it did in its log lines.
#pragma once

#include <cstdint>
#include <string>

// Merge-action flags: bit 0 update remote, 1 update local, 2 update local parent or position,
// 3 delete local, 4 undelete local.
inline constexpr std::uint64_t CloudBookmarkMergeActionUpdateRemote = 1;
inline constexpr std::uint64_t CloudBookmarkMergeActionUpdateLocal = 2;
inline constexpr std::uint64_t CloudBookmarkMergeActionUpdateLocalParentOrPosition = 4;
inline constexpr std::uint64_t CloudBookmarkMergeActionDeleteLocal = 8;
inline constexpr std::uint64_t CloudBookmarkMergeActionUndeleteLocal = 16;

// "<None>" for no flag, else the set flags' names in bit order, joined with ", " between angle
// brackets; unknown bits are left out.
std::string KRTStringFromCloudBookmarkMergeActions(std::uint64_t actions);
