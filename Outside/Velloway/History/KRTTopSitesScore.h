// The score that ranks history items for the frequently visited sites, and the number of visits
// an item needs before it is scored at all.
//
// The score, for an item last visited at L and scored at time T (reference-date seconds):
//   weighted = visitCountScore / 10
//            + sum over i of daily[i] * (7 - i) / 7       (visits of the last visit's day count most)
//            + sum over j of weekly[j] * (4 - j) / 16     (a quarter as much per visit as days)
//   recency  = 0.5 ^ (max(0, T - L) / 14 days)            (halves every two weeks without a visit)
//   depth    = 1 / (1 + 0.1 * path segments of the URL)   (a site's front page before its pages)
//   score    = weighted / 100 * recency * depth
// An item with a positive visit count score always scores above 0. The two out-parameters (may be
// null) receive the sums of the daily and the weekly scores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

float KRTTopSitesScoreForCaching(const std::string& urlString, std::int32_t visitCountScore,
                                 const std::int32_t* dailyVisitCountScores, std::size_t dailyVisitCountScoresCount,
                                 const std::int32_t* weeklyVisitCountScores, std::size_t weeklyVisitCountScoresCount,
                                 std::int32_t* dailyScoreSum, std::int32_t* weeklyScoreSum,
                                 double lastVisitedTimeInterval, double timeInterval);

// The same for a URL whose path segments were counted beforehand (KRTTopSitesPathSegmentCount
// of its percent-encoded path), so that a pass scoring many items parses none of them again.
// The sums are those of the two spans.
float KRTTopSitesScoreWithPathSegmentCount(std::size_t pathSegmentCount, std::int32_t visitCountScore,
                                           std::span<const std::int32_t> daily, std::span<const std::int32_t> weekly,
                                           double lastVisitedTimeInterval, double timeInterval,
                                           std::int32_t* dailyScoreSum = nullptr, std::int32_t* weeklyScoreSum = nullptr);

// The non-empty segments of a percent-encoded path, what the score's depth counts.
std::size_t KRTTopSitesPathSegmentCount(std::string_view percentEncodedPath);

// The visits an item needs, given the number of items of its history: 1 below 100 items,
// 2 below 1000, 3 from then on (a long history has many pages visited once).
std::uint64_t KRTTopSitesMinimumVisitCountThreshold(std::uint64_t numberOfHistoryItems);
