/*
 * Compares two texts line by line and reports the result as a unified diff or as a share of
 * changed lines. Both go through splitLines() and then myers(), which yields an ordered script of
 * kept, removed and inserted lines. unifiedDiff() picks the edits that count as changes, groups
 * them into hunks and prints these with context. The lines are views into the caller's texts and
 * the edits are indexes into those lines, so nothing is copied until output is built.
 */
#include "Outside/Velloway/AgentTools/VellowayTextDiff.h"

#include <algorithm>
#include <vector>

namespace Velloway {

namespace {

// Returns views without their "\n", so "a" and "a\n" both give one line and compare as equal,
// while "a\n\n" gives a second, empty line. A "\r" stays part of its line. An empty text gives no
// lines.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

enum class Op { keep, remove, insert };

// Only the indexes named for the operation mean anything; the other one is set to 0 and must not
// be read.
struct Edit {
    Op op;
    std::size_t before;  // index in `a` (keep, remove)
    std::size_t after;   // index in `b` (keep, insert)
};

// The edit script turning a[lo..) into b[lo..), shortest while it needs at most
// kMaximumEditDistance edits.
std::vector<Edit> myers(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    std::size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
    // The suffix is measured on what the prefix left over, so a line is never counted in both. For
    // "a", "a" against "a" the prefix takes one line and the suffix none.
    std::size_t suffix = 0;
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    const long n = long(a.size() - prefix - suffix), m = long(b.size() - prefix - suffix);

    std::vector<Edit> middle;
    // Removes the whole middle of a, then inserts the whole middle of b. This is exact when either
    // side is empty; as the fallback it ignores lines the two middles may share, but the common
    // prefix and suffix are still kept.
    auto wholesale = [&] {
        middle.clear();
        for (long i = 0; i < n; ++i) middle.push_back({Op::remove, prefix + std::size_t(i), 0});
        for (long j = 0; j < m; ++j) middle.push_back({Op::insert, 0, prefix + std::size_t(j)});
    };
    auto A = [&](long i) { return a[prefix + std::size_t(i)]; };
    auto B = [&](long j) { return b[prefix + std::size_t(j)]; };

    if (n == 0 || m == 0) {
        wholesale();
    } else {
        const long maxD = std::min<long>(n + m, long(kMaximumEditDistance));
        // Diagonals run from -maxD to maxD, and the extra slot at each end lets the outermost ones
        // read a neighbour without leaving the array.
        const long offset = maxD + 1;
        // v holds, for diagonal k = x - y, the furthest x reached so far. The zeros let round 0
        // start at x = 0 by reading diagonal 1.
        std::vector<long> v(std::size_t(2 * offset + 1), 0);
        std::vector<std::vector<long>> trace;
        long found = -1;
        for (long d = 0; d <= maxD && found < 0; ++d) {
            // Round d reads diagonals -d-1 .. d+1 of the round before: keep just those.
            trace.emplace_back(v.begin() + (offset - d - 1), v.begin() + (offset + d + 2));
            for (long k = -d; k <= d; k += 2) {
                long x;
                // Steps down (an insertion) from diagonal k + 1 or right (a removal) from k - 1,
                // whichever reaches further. A tie goes to the removal. The diagonals of one round
                // are two apart, so both neighbours still hold values of the round before.
                if (k == -d || (k != d && v[std::size_t(offset + k - 1)] < v[std::size_t(offset + k + 1)]))
                    x = v[std::size_t(offset + k + 1)];
                else
                    x = v[std::size_t(offset + k - 1)] + 1;
                long y = x - k;
                while (x < n && y < m && A(x) == B(y)) ++x, ++y;
                v[std::size_t(offset + k)] = x;
                if (x >= n && y >= m) {
                    found = d;
                    break;
                }
            }
        }
        if (found < 0) {
            wholesale();
        } else {
            // Walk back through the saved rounds.
            std::vector<Edit> reversed;
            long x = n, y = m;
            for (long d = found; d > 0; --d) {
                const auto& saved = trace[std::size_t(d)];
                // Shifts a diagonal to its place in the saved slice, which starts at -d - 1.
                auto pv = [&](long diagonal) { return saved[std::size_t(diagonal + d + 1)]; };
                long k = x - y;
                // Must make the same choice as the forward pass, ties included, or the walk would
                // leave the path that was found.
                long prevK = (k == -d || (k != d && pv(k - 1) < pv(k + 1))) ? k + 1 : k - 1;
                long prevX = pv(prevK);
                long prevY = prevX - prevK;
                while (x > prevX && y > prevY) {
                    --x, --y;
                    reversed.push_back({Op::keep, prefix + std::size_t(x), prefix + std::size_t(y)});
                }
                // The kept lines are undone by now, so one edit of this round remains. An
                // unchanged x means it was an insertion. For c replaced by X the walk collects the
                // insertion, then the removal, and reversing puts -c before +X.
                if (x == prevX)
                    reversed.push_back({Op::insert, 0, prefix + std::size_t(--y)});
                else
                    reversed.push_back({Op::remove, prefix + std::size_t(--x), 0});
            }
            // Round 0 has no edit; what is left are matching lines from the very start.
            while (x > 0 && y > 0) {
                --x, --y;
                reversed.push_back({Op::keep, prefix + std::size_t(x), prefix + std::size_t(y)});
            }
            middle.assign(reversed.rbegin(), reversed.rend());
        }
    }

    std::vector<Edit> edits;
    edits.reserve(prefix + middle.size() + suffix);
    for (std::size_t i = 0; i < prefix; ++i) edits.push_back({Op::keep, i, i});
    edits.insert(edits.end(), middle.begin(), middle.end());
    for (std::size_t i = 0; i < suffix; ++i)
        edits.push_back({Op::keep, a.size() - suffix + i, b.size() - suffix + i});
    return edits;
}

std::string range(std::size_t start, std::size_t count) {
    // An empty range names the line before it, as unified diffs do.
    std::size_t first = count == 0 ? start : start + 1;
    return std::to_string(first) + "," + std::to_string(count);
}

}  // namespace

std::optional<std::string> unifiedDiff(std::string_view before, std::string_view after, std::size_t context) {
    return unifiedDiff(before, after, DiffOptions{}, context);
}

std::optional<std::string> unifiedDiff(std::string_view before, std::string_view after, DiffOptions options, std::size_t context) {
    auto a = splitLines(before), b = splitLines(after);
    auto edits = myers(a, b);
    const auto blank = [](std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; };
    std::vector<std::size_t> changes;
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const Edit& e = edits[i];
        if (e.op == Op::keep) continue;
        // Skipped edits stay in the script, so they still print, and count in the header, when
        // they fall inside a hunk.
        if (options.ignoreBlankLineChanges && blank(e.op == Op::remove ? a[e.before] : b[e.after])) continue;
        changes.push_back(i);
    }
    if (changes.empty()) return std::nullopt;

    std::string out = "--- before\n+++ after\n";
    std::size_t c = 0;
    while (c < changes.size()) {
        std::size_t first = changes[c] > context ? changes[c] - context : 0;
        std::size_t last = changes[c];
        // Join changes whose context would touch or overlap.
        while (c + 1 < changes.size() && changes[c + 1] <= last + 2 * context + 1) last = changes[++c];
        // With a context of 3, changes at edits 10 and 17 share a hunk because 17 <= 10 + 6 + 1;
        // one at 18 starts a new hunk, as edit 14 lies in neither context.
        ++c;
        std::size_t end = std::min(edits.size(), last + context + 1);

        std::size_t beforeStart = 0, afterStart = 0, beforeCount = 0, afterCount = 0;
        // Where the hunk starts in each text: count the lines before `first`.
        for (std::size_t i = 0; i < first; ++i) {
            // An inserted line does not exist in the old text and a removed one does not exist in
            // the new, so the two starts can drift apart.
            if (edits[i].op != Op::insert) ++beforeStart;
            if (edits[i].op != Op::remove) ++afterStart;
        }
        std::string body;
        for (std::size_t i = first; i < end; ++i) {
            const Edit& e = edits[i];
            switch (e.op) {
            case Op::keep:
                body += ' ';
                body.append(a[e.before]);
                ++beforeCount, ++afterCount;
                break;
            case Op::remove:
                body += '-';
                body.append(a[e.before]);
                ++beforeCount;
                break;
            case Op::insert:
                body += '+';
                body.append(b[e.after]);
                ++afterCount;
                break;
            }
            body += '\n';
        }
        // The header needs the counts, so the body is gathered first and appended after it.
        out += "@@ -" + range(beforeStart, beforeCount) + " +" + range(afterStart, afterCount) + " @@\n";
        out += body;
    }
    return out;
}

double lineChangeRatio(std::string_view before, std::string_view after) {
    auto a = splitLines(before), b = splitLines(after);
    // Avoids dividing zero by zero.
    if (a.empty() && b.empty()) return 0;
    std::size_t changed = 0;
    for (const Edit& e : myers(a, b))
        if (e.op != Op::keep) ++changed;
    return double(changed) / double(a.size() + b.size());
}

}  // namespace Velloway
