/*
 * Reduces a list of visits to an item's totals and holds them for readers on several threads.
 * fieldsFromVisits computes a complete Fields, which then enters an item through the constructor
 * or _update. Two guards split the state: the mutex covers the scalars and the synchronization
 * queue covers the score arrays, so a reader can briefly see new scalars beside old arrays.
 */
#include "Outside/Velloway/History/KRTHistoryItem.h"

#include <cmath>

const outside::dispatch::QueuePtr& KRTHistoryItemSynchronizationQueue() {
    static const outside::dispatch::QueuePtr queue =
        outside::dispatch::Queue::makeSerial("com.zantic.Velloway.KRTHistoryItemSynchronizationQueue");
    return queue;
}

namespace {

constexpr double kSecondsPerDay = 86400;

// Floors rather than truncates, so that one second before the reference date is day -1, not day 0.
std::int64_t dayOf(outside::Date date) {
    return static_cast<std::int64_t>(std::floor(date.secondsSinceReferenceDate / kSecondsPerDay));
}

// Rounds towards minus infinity for a positive b, where plain division rounds towards zero: with b
// = 7, -1 and -7 give -1, and -8 gives -2.
std::int64_t floorDivide(std::int64_t a, std::int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Only the tail is trimmed, because an entry's index is its age: weights 1, 0, 2, 0 become 100, 0,
// 200.
std::vector<std::int32_t> scoresOfBuckets(const std::vector<float>& weights) {
    std::vector<std::int32_t> scores;
    for (float weight : weights) scores.push_back(KRTHistoryVisit::scoreForWeightedVisitCount(weight));
    while (!scores.empty() && scores.back() == 0) scores.pop_back();
    return scores;
}

}  // namespace

KRTHistoryItem::Fields KRTHistoryItem::fieldsFromVisits(outside::URL url, std::string title,
                                                        const std::vector<KRTHistoryVisit>& visits) {
    Fields fields{.url = std::move(url), .title = std::move(title)};
    float weightedCount = 0;
    for (const KRTHistoryVisit& visit : visits) {
        weightedCount += visit.weight();
        if (!fields.lastVisit ||
            visit.visitTime().secondsSinceReferenceDate >= fields.lastVisit->visitTime().secondsSinceReferenceDate)
            fields.lastVisit = visit;
    }
    // Counts failed and redirected visits too, although they weigh 0: three visits, one of them
    // failed, give a count of 3 and a score of 200.
    fields.visitCount = static_cast<std::int32_t>(visits.size());
    fields.visitCountScore = KRTHistoryVisit::scoreForWeightedVisitCount(weightedCount);
    if (!fields.lastVisit) return fields;

    const std::int64_t lastDay = dayOf(fields.lastVisit->visitTime());
    // Weeks are fixed blocks of days, not the seven days up to the last visit. With a last visit
    // on day 14 (week 2), a visit on day 13 falls in week 1 and so in weekly entry 1.
    const std::int64_t lastWeek = floorDivide(lastDay, 7);
    std::vector<float> daily(maximumDailyVisitCountScores, 0.0f);
    std::vector<float> weekly(maximumWeeklyVisitCountScores, 0.0f);
    for (const KRTHistoryVisit& visit : visits) {
        const std::int64_t day = dayOf(visit.visitTime());
        const std::int64_t daysBefore = lastDay - day;
        // Visits too old for the daily entries are skipped here but may still count in the weekly
        // ones. A failed last visit still sets day 0 while adding nothing to it.
        if (daysBefore >= 0 && daysBefore < static_cast<std::int64_t>(daily.size())) daily[daysBefore] += visit.weight();
        const std::int64_t weeksBefore = lastWeek - floorDivide(day, 7);
        if (weeksBefore >= 0 && weeksBefore < static_cast<std::int64_t>(weekly.size()))
            weekly[weeksBefore] += visit.weight();
    }
    fields.dailyVisitCountScores = scoresOfBuckets(daily);
    fields.weeklyVisitCountScores = scoresOfBuckets(weekly);
    return fields;
}

KRTHistoryItem::KRTHistoryItem(Fields fields) : fields_(std::move(fields)) {}

std::string KRTHistoryItem::title() const {
    std::lock_guard lock(mutex_);
    return fields_.title;
}

std::int32_t KRTHistoryItem::visitCount() const {
    std::lock_guard lock(mutex_);
    return fields_.visitCount;
}

std::int32_t KRTHistoryItem::visitCountScore() const {
    std::lock_guard lock(mutex_);
    return fields_.visitCountScore;
}

std::optional<KRTHistoryVisit> KRTHistoryItem::lastVisit() const {
    std::lock_guard lock(mutex_);
    return fields_.lastVisit;
}

std::optional<outside::Date> KRTHistoryItem::lastVisitedDate() const {
    std::lock_guard lock(mutex_);
    if (!fields_.lastVisit) return std::nullopt;
    return fields_.lastVisit->visitTime();
}

double KRTHistoryItem::lastVisitedTimeInterval() const {
    // lastVisitedDate() takes the mutex itself, and it is not recursive, so it must not be held
    // here.
    auto date = lastVisitedDate();
    return date ? date->secondsSinceReferenceDate : 0;
}

bool KRTHistoryItem::lastVisitWasFailure() const {
    auto visit = lastVisit();
    return visit && visit->wasFailure();
}

bool KRTHistoryItem::lastVisitWasHTTPNonGet() const {
    auto visit = lastVisit();
    return visit && visit->wasHTTPNonGet();
}

KRTHistoryItem::Totals KRTHistoryItem::totals() const {
    std::lock_guard lock(mutex_);
    Totals totals{.visitCountScore = fields_.visitCountScore};
    if (const auto& visit = fields_.lastVisit) {
        totals.lastVisitedTimeInterval = visit->visitTime().secondsSinceReferenceDate;
        totals.lastVisitWasFailure = visit->wasFailure();
        totals.lastVisitWasHTTPNonGet = visit->wasHTTPNonGet();
        totals.lastVisitRedirected = visit->redirectDestination().has_value();
    }
    return totals;
}

// The URL is left alone because url() hands out a reference without locking. The mutex is released
// before the sync, since work already on the queue may be waiting for it in a scalar getter.
// Capturing by reference is sound because sync returns only after the block has run.
void KRTHistoryItem::_update(Fields fields) {
    {
        std::lock_guard lock(mutex_);
        fields_.title = std::move(fields.title);
        fields_.visitCount = fields.visitCount;
        fields_.visitCountScore = fields.visitCountScore;
        fields_.lastVisit = std::move(fields.lastVisit);
    }
    KRTHistoryItemSynchronizationQueue()->sync([&] {
        fields_.dailyVisitCountScores = std::move(fields.dailyVisitCountScores);
        fields_.weeklyVisitCountScores = std::move(fields.weeklyVisitCountScores);
    });
}
