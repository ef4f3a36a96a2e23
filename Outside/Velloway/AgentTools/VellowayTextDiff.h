// Line diffs of two texts: the unified diff that tells a language model what changed on a page
// since it last looked, and the share of lines that changed.
//
// Lines are split at "\n" (a final "\n" ends the last line and starts no new one). The edit
// script is the shortest one (Myers) while it stays under kMaximumEditDistance edits; past that
// the texts count as wholly replaced, which keeps the work bounded for unrelated texts.
// Free functions; any thread. They stand for the text operations `unifiedDiff(from:options:context:)`
// and `lineChangeRatio(from:)` that callers ask of the new text: the standard string type takes
// no members of ours, so the new text is the second argument, the earlier one the first.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Velloway {

inline constexpr std::size_t kMaximumEditDistance = 1000;

// The unified diff from `before` to `after` with `context` lines of context around each change:
// "--- before\n+++ after\n", then hunks "@@ -a,b +c,d @@" of " ", "-" and "+" lines. Nothing
// when the texts have the same lines.
std::optional<std::string> unifiedDiff(std::string_view before, std::string_view after, std::size_t context = 3);

struct DiffOptions {
    // Removed or inserted lines holding nothing but blanks make no hunk of their own; they are
    // shown only inside the context of another change.
    bool ignoreBlankLineChanges = false;
};
// As above, with options; nothing also when every change is one the options ignore.
std::optional<std::string> unifiedDiff(std::string_view before, std::string_view after, DiffOptions options, std::size_t context = 3);

// Removed plus inserted lines, over the lines of both texts together: 0 for equal texts, 1 for
// texts with no line in common (and for one empty text against another that is not). Two empty
// texts give 0.
double lineChangeRatio(std::string_view before, std::string_view after);

}  // namespace Velloway
