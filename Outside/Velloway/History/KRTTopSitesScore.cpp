/*
 * Ranks a history item from its visit counts, the time since its last visit and the depth of its
 * address. The entry point that takes a URL string gets a segment count, from the text itself when
 * pathAsWritten accepts it and from a full parse otherwise, and hands it to the span-based
 * function, which does all the arithmetic. Nothing is kept between calls.
 */
#include "Outside/Velloway/History/KRTTopSitesScore.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "Outside/Base/URL.h"

namespace {

constexpr double kHalfLifeSeconds = 14 * 86400.0;

// The path of a web address as written ("https://host/a/b?q" gives "/a/b"), when it is already
// in the form a parse leaves it: an http or https address whose path holds only characters a
// path keeps as they are and no "." or ".." segment. None otherwise, for the parser to decide.
std::optional<std::string_view> pathAsWritten(std::string_view urlString) {
    std::size_t start;
    if (urlString.starts_with("https://")) start = 8;
    else if (urlString.starts_with("http://")) start = 7;
    else return std::nullopt;
    const std::size_t pathStart = urlString.find_first_of("/?#", start);
    if (pathStart == std::string_view::npos || urlString[pathStart] != '/') return std::nullopt;
    // With no "?" or "#" after the path the length is npos - pathStart, which substr cuts to the
    // end of the address.
    const std::string_view path = urlString.substr(pathStart, urlString.find_first_of("?#", pathStart) - pathStart);
    for (const char c : path) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          std::string_view("/-_~!$&'()*+,;=:@%").find(c) != std::string_view::npos;
        if (!kept) return std::nullopt;
    }
    // At the top of each pass rest begins with a slash. "/a/../b" yields "a", then "..", and is
    // refused there.
    for (std::string_view rest = path; !rest.empty();) {
        rest.remove_prefix(1);
        const std::string_view segment = rest.substr(0, rest.find('/'));
        if (segment == "." || segment == "..") return std::nullopt;
        rest.remove_prefix(segment.size());
    }
    return path;
}

}  // namespace

// Counts the steps from a slash to another character, so leading, doubled and trailing slashes add
// nothing: "//a//b/" gives 2.
std::size_t KRTTopSitesPathSegmentCount(std::string_view percentEncodedPath) {
    std::size_t count = 0;
    bool inSegment = false;
    for (char c : percentEncodedPath) {
        if (c == '/') {
            inSegment = false;
        } else if (!inSegment) {
            inSegment = true;
            ++count;
        }
    }
    return count;
}

float KRTTopSitesScoreForCaching(const std::string& urlString, std::int32_t visitCountScore,
                                 const std::int32_t* dailyVisitCountScores, std::size_t dailyVisitCountScoresCount,
                                 const std::int32_t* weeklyVisitCountScores, std::size_t weeklyVisitCountScoresCount,
                                 std::int32_t* dailyScoreSum, std::int32_t* weeklyScoreSum,
                                 double lastVisitedTimeInterval, double timeInterval) {
    // Stays 0 when the address does not parse either, which makes the depth factor 1.
    std::size_t pathSegmentCount = 0;
    if (const auto path = pathAsWritten(urlString)) pathSegmentCount = KRTTopSitesPathSegmentCount(*path);
    else if (const auto url = outside::URL::parse(urlString)) pathSegmentCount = KRTTopSitesPathSegmentCount(url->percentEncodedPath());
    // A null array becomes an empty span whatever count came with it, so the loops do not read
    // through it.
    return KRTTopSitesScoreWithPathSegmentCount(
        pathSegmentCount, visitCountScore,
        {dailyVisitCountScores, dailyVisitCountScores ? dailyVisitCountScoresCount : 0},
        {weeklyVisitCountScores, weeklyVisitCountScores ? weeklyVisitCountScoresCount : 0}, lastVisitedTimeInterval, timeInterval,
        dailyScoreSum, weeklyScoreSum);
}

float KRTTopSitesScoreWithPathSegmentCount(std::size_t pathSegmentCount, std::int32_t visitCountScore,
                                           std::span<const std::int32_t> daily, std::span<const std::int32_t> weekly,
                                           double lastVisitedTimeInterval, double timeInterval, std::int32_t* dailyScoreSum,
                                           std::int32_t* weeklyScoreSum) {
    double weighted = visitCountScore / 10.0;
    // 64 bits wide, so that adding up 32-bit scores does not overflow; the sums are clamped only
    // when handed out.
    std::int64_t dailySum = 0;
    std::int64_t weeklySum = 0;
    for (std::size_t i = 0; i < daily.size(); ++i) {
        dailySum += daily[i];
        // Entries past the seventh still go into the sum but weigh nothing: {100, 200} adds 100 *
        // 7/7 + 200 * 6/7, about 271.4.
        if (i < 7) weighted += daily[i] * (7.0 - static_cast<double>(i)) / 7.0;
    }
    for (std::size_t j = 0; j < weekly.size(); ++j) {
        weeklySum += weekly[j];
        if (j < 4) weighted += weekly[j] * (4.0 - static_cast<double>(j)) / 16.0;
    }
    if (dailyScoreSum) *dailyScoreSum = static_cast<std::int32_t>(std::clamp<std::int64_t>(dailySum, INT32_MIN, INT32_MAX));
    if (weeklyScoreSum) *weeklyScoreSum = static_cast<std::int32_t>(std::clamp<std::int64_t>(weeklySum, INT32_MIN, INT32_MAX));
    // Comes after the sums are written, so the caller has them even when the score is 0.
    if (weighted <= 0) return 0;

    // A last visit later than the scoring time counts as age 0, which keeps recency at 1 or below.
    const double age = std::max(0.0, timeInterval - lastVisitedTimeInterval);
    const double recency = std::pow(0.5, age / kHalfLifeSeconds);
    const double depth = 1.0 / (1.0 + 0.1 * static_cast<double>(pathSegmentCount));
    // Never let a positive score round to 0: 0 means "not a candidate" to the callers.
    return std::max(static_cast<float>(weighted / 100.0 * recency * depth), 1e-30f);
}

std::uint64_t KRTTopSitesMinimumVisitCountThreshold(std::uint64_t numberOfHistoryItems) {
    if (numberOfHistoryItems < 100) return 1;
    if (numberOfHistoryItems < 1000) return 2;
    return 3;
}
