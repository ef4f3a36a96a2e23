// One open tab as the host hands it to the benchmark subtests: its URL, identifier, title,
// whether it is the active tab and its extracted page text. Immutable.
#pragma once

#include <string>
#include <vector>

#include "Outside/Base/UUID.h"

class KRTBulkIntelligenceInferenceTabInfo {
public:
    KRTBulkIntelligenceInferenceTabInfo(std::string urlString, outside::UUID uuid, std::string title, bool isActive, std::string domRepresentation)
        : urlString_(std::move(urlString)), uuid_(uuid), title_(std::move(title)), isActive_(isActive), domRepresentation_(std::move(domRepresentation)) {}

    const std::string& urlString() const { return urlString_; }
    const outside::UUID& uuid() const { return uuid_; }
    const std::string& title() const { return title_; }
    bool isActive() const { return isActive_; }
    const std::string& domRepresentation() const { return domRepresentation_; }

private:
    std::string urlString_;
    outside::UUID uuid_;
    std::string title_;
    bool isActive_;
    std::string domRepresentation_;
};

// The bookmarks a host made of the opened test pages have the same fields.
using KRTBulkIntelligenceInferenceBookmarkInfo = KRTBulkIntelligenceInferenceTabInfo;

// One cluster the host computed: its title and its members' identifiers (upper-case UUID text).
// Immutable.
class KRTBulkIntelligenceInferenceClusterInfo {
public:
    KRTBulkIntelligenceInferenceClusterInfo(std::string title, std::vector<std::string> itemUUIDs)
        : title_(std::move(title)), itemUUIDs_(std::move(itemUUIDs)) {}

    const std::string& title() const { return title_; }
    const std::vector<std::string>& itemUUIDs() const { return itemUUIDs_; }

private:
    std::string title_;
    std::vector<std::string> itemUUIDs_;
};
