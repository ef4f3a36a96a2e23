// The personalization service's named entities and their ranking.
//
// The service (one per process here) keeps every sighting of a named entity: its name, its
// category number and when it was seen. A query asks for the entities seen since a date in some
// categories; they rank by number of sightings in that period, then by latest sighting, then by
// name, and at most `limit` come back (0: all). Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Date.h"

namespace outside::vessary {

inline constexpr std::string_view errorDomain = "com.zantic.Vessary";

struct NamedEntity {
    std::string name;
    std::int64_t category = 0;
};

struct RankedNamedEntity {
    NamedEntity item;
    double score = 0;
};

struct NamedEntityQuery {
    outside::Date fromDate;
    std::uint64_t limit = 0;
    std::set<std::int64_t> matchingCategories;
};

// The service's side: what the device has seen. For the system and for tests.
class NamedEntityService {
public:
    static void recordSighting(std::string name, std::int64_t category, outside::Date seenAt);
    static void removeAllSightings();
    // Every later query fails with this error, until it is cleared.
    static void setFailure(std::optional<outside::Error> error);
};

class NamedEntityStore {
public:
    outside::Result<std::vector<RankedNamedEntity>> rankedNamedEntitiesWithQuery(const NamedEntityQuery& query) const;
};

}  // namespace outside::vessary
