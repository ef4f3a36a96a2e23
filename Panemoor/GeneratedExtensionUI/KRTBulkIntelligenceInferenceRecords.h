// The records the language-model benchmark harness carries across its boundaries: the
// bookmarks the browser knows, with the page text it extracted for each, the bookmark clusters
// it computed, and a named set of page scripts of a subtest's configuration. Data only; the
// harness decides what to do with them.
//
// Immutable records; any thread.
#pragma once

#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/UUID.h"
#include "Outside/Base/Value.h"

class KRTBulkIntelligenceInferenceBookmarkInfo {
public:
    KRTBulkIntelligenceInferenceBookmarkInfo(std::string urlString, outside::UUID uuid, std::string title, bool isActive, std::string domRepresentation)
        : urlString(std::move(urlString)), uuid(uuid), title(std::move(title)), isActive(isActive), domRepresentation(std::move(domRepresentation)) {}

    const std::string urlString;
    const outside::UUID uuid;
    const std::string title;
    const bool isActive;
    const std::string domRepresentation;
};

class KRTBulkIntelligenceInferenceClusterInfo {
public:
    // `itemUUIDs`: the canonical string forms of the members' bookmark identifiers.
    KRTBulkIntelligenceInferenceClusterInfo(std::string title, std::vector<std::string> itemUUIDs)
        : title(std::move(title)), itemUUIDs(std::move(itemUUIDs)) {}

    const std::string title;
    const std::vector<std::string> itemUUIDs;
};

// Serialised as one object whose members are the scripts: name to source.
struct KRTBulkIntelligenceInferenceScripts {
    struct Script {
        std::string name;
        std::string javascript;
        bool operator==(const Script&) const = default;
    };
    std::vector<Script> scripts;

    // A member whose value is not a string fails the whole decoding.
    static outside::Result<KRTBulkIntelligenceInferenceScripts> decode(const outside::Value& value);
    // Two scripts of one name write one member: the later one's.
    outside::Value encode() const;
};
