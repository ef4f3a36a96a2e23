/*
 * Collects sightings in one process-wide state and ranks them when asked. The service functions
 * change that state under its mutex, and a query holds the same mutex while it counts the matching
 * sightings per entity. Sorting and cutting then work on the query's own tallies, after the lock
 * is released.
 */
#include "Outside/Vessary/VessaryNamedEntities.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace outside::vessary {

namespace {

struct Sighting {
    NamedEntity entity;
    outside::Date seenAt;
};

struct ServiceState {
    std::mutex mutex;
    std::vector<Sighting> sightings;
    std::optional<outside::Error> failure;
};

ServiceState& state() {
    static ServiceState shared;
    return shared;
}

}  // namespace

void NamedEntityService::recordSighting(std::string name, std::int64_t category, outside::Date seenAt) {
    std::lock_guard lock(state().mutex);
    state().sightings.push_back({{std::move(name), category}, seenAt});
}

// Clears the sightings only; a failure that was set stays until setFailure clears it.
void NamedEntityService::removeAllSightings() {
    std::lock_guard lock(state().mutex);
    state().sightings.clear();
}

void NamedEntityService::setFailure(std::optional<outside::Error> error) {
    std::lock_guard lock(state().mutex);
    state().failure = std::move(error);
}

outside::Result<std::vector<RankedNamedEntity>> NamedEntityStore::rankedNamedEntitiesWithQuery(
    const NamedEntityQuery& query) const {
    struct Tally {
        NamedEntity entity;
        int sightings = 0;
        double latest = 0;
    };
    std::map<std::pair<std::string, std::int64_t>, Tally> tallies;
    {
        std::lock_guard lock(state().mutex);
        if (state().failure) return *state().failure;
        for (const Sighting& sighting : state().sightings) {
            if (sighting.seenAt.secondsSinceReferenceDate < query.fromDate.secondsSinceReferenceDate) continue;
            // An empty set of categories matches nothing, not everything.
            if (!query.matchingCategories.count(sighting.entity.category)) continue;
            Tally& tally = tallies[{sighting.entity.name, sighting.entity.category}];
            tally.entity = sighting.entity;
            // The first sighting sets the time directly. Times before the reference date are
            // negative, and the initial 0 would win over them: max(0, -50) is 0.
            tally.latest = tally.sightings++ ? std::max(tally.latest, sighting.seenAt.secondsSinceReferenceDate)
                                             : sighting.seenAt.secondsSinceReferenceDate;
        }
    }
    std::vector<Tally> ranked;
    for (auto& [key, tally] : tallies) ranked.push_back(std::move(tally));
    // The map yields tallies by name, then category, and the stable sort keeps that order for
    // ties. It must stay stable for equal entities to come out by name.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Tally& a, const Tally& b) {
        if (a.sightings != b.sightings) return a.sightings > b.sightings;
        return a.latest > b.latest;
    });
    // Cut only after sorting, so the highest ranked remain.
    if (query.limit > 0 && ranked.size() > query.limit) ranked.resize(query.limit);
    std::vector<RankedNamedEntity> answer;
    for (Tally& tally : ranked) answer.push_back({std::move(tally.entity), static_cast<double>(tally.sightings)});
    return answer;
}

}  // namespace outside::vessary
