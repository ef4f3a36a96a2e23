// The records the host hands to the benchmark subtests: open tabs, bookmarks and clusters.
// Immutable.
#pragma once

#include <string>
#include <vector>

#include "Outside/Base/UUID.h"

// The five values of a page as the host describes it; the tab and bookmark records below are
// each a type of their own over them.
class KRTBulkIntelligenceInferencePageRecord {
public:
    const std::string& urlString() const { return urlString_; }
    const outside::UUID& uuid() const { return uuid_; }
    const std::string& title() const { return title_; }
    bool isActive() const { return isActive_; }
    const std::string& domRepresentation() const { return domRepresentation_; }

protected:
    KRTBulkIntelligenceInferencePageRecord(std::string urlString, outside::UUID uuid, std::string title, bool isActive, std::string domRepresentation)
        : urlString_(std::move(urlString)), uuid_(uuid), title_(std::move(title)), isActive_(isActive), domRepresentation_(std::move(domRepresentation)) {}

private:
    std::string urlString_;
    outside::UUID uuid_;
    std::string title_;
    bool isActive_;
    std::string domRepresentation_;
};

// One open tab: its URL, identifier, title, whether it is the active tab and its extracted page
// text.
class KRTBulkIntelligenceInferenceTabInfo : public KRTBulkIntelligenceInferencePageRecord {
public:
    KRTBulkIntelligenceInferenceTabInfo(std::string urlString, outside::UUID uuid, std::string title, bool isActive, std::string domRepresentation)
        : KRTBulkIntelligenceInferencePageRecord(std::move(urlString), uuid, std::move(title), isActive, std::move(domRepresentation)) {}
};

// One bookmark as the host hands it to the benchmark subtests: its URL, identifier, title, a
// state flag the host supplies (passed on unchanged) and its extracted page text. Immutable; a
// record of its own, made only with all five values.
class KRTBulkIntelligenceInferenceBookmarkInfo : public KRTBulkIntelligenceInferencePageRecord {
public:
    KRTBulkIntelligenceInferenceBookmarkInfo(std::string urlString, outside::UUID uuid, std::string title, bool isActive, std::string domRepresentation)
        : KRTBulkIntelligenceInferencePageRecord(std::move(urlString), uuid, std::move(title), isActive, std::move(domRepresentation)) {}
};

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
