/*
 * Builds log text from a mask by walking a name table whose index is the bit number, so the table
 * must keep the flags' order; 5 (bits 0 and 2) gives "<Update Remote, Update Local Parent Or
 * Position>".
 */
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupMergeActions.h"

#include <array>

std::string KRTStringFromCloudBookmarkMergeActions(std::uint64_t actions) {
    if (actions == 0) return "<None>";
    static constexpr std::array<const char*, 5> mergeActionNames = {"Update Remote", "Update Local", "Update Local Parent Or Position",
                                                                     "Delete Local", "Undelete Local"};
    std::string joined;
    for (std::size_t bit = 0; bit < mergeActionNames.size(); ++bit) {
        if (!(actions & (std::uint64_t{1} << bit))) continue;
        if (!joined.empty()) joined += ", ";
        joined += mergeActionNames[bit];
    }
    return "<" + joined + ">";
}
