/*
 * Turns sync events into property-list dictionaries and back, and passes fetched "Profile" records
 * on to the profile services. Writing and reading both recurse through the child events, so a
 * whole tree travels as one nested dictionary. The begin and end dates survive only as text, in
 * the subtitle made from them when none was set. The observer part is separate and changes nothing
 * of its own between records.
 */
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncEvent.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "Outside/Velloway/SyncSupport/KRTPerSitePreferencesSQLiteStore.h"

namespace {

// Gives nothing both for a missing key and for a value that is not a string, so one damaged entry
// costs a field and not the whole event.
std::optional<std::string> syncEventStringFor(const outside::Value::Dictionary& dictionary, std::string_view key) {
    auto found = dictionary.find(key);
    if (found == dictionary.end() || !found->second.asString()) return std::nullopt;
    return *found->second.asString();
}

}  // namespace

std::string CloudTabGroupSyncEventLocalDateText(outside::Date date) {
    // Floor and not a bare cast, which rounds toward zero: for -0.5 the cast would give second 0,
    // after the moment meant, while floor gives -1.
    const auto seconds = static_cast<std::time_t>(std::floor(date.unixSeconds()));
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec);
    std::string out(text);
    // The offset is in seconds east of UTC: 3600 gives 60 and "+01:00", -12600 gives -210 and
    // "-03:30". The sign is written apart from the magnitude because dividing a negative number
    // would make both parts negative.
    const long offsetMinutes = local.tm_gmtoff / 60;
    if (offsetMinutes == 0) return out + "Z";
    const long magnitude = std::labs(offsetMinutes);
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", offsetMinutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return out + text;
}

CloudTabGroupSyncEvent::CloudTabGroupSyncEvent(const outside::Value::Dictionary& dictionaryRepresentation) {
    title_ = syncEventStringFor(dictionaryRepresentation, "Title").value_or("");
    subtitle_ = syncEventStringFor(dictionaryRepresentation, "Subtitle");
    symbolName_ = syncEventStringFor(dictionaryRepresentation, "SymbolName");
    auto extra = dictionaryRepresentation.find("ExtraAttributes");
    const auto* extraAttributes = extra != dictionaryRepresentation.end() ? extra->second.asDictionary() : nullptr;
    if (!extraAttributes) return;
    if (auto metadata = extraAttributes->find("Metadata"); metadata != extraAttributes->end() && metadata->second.asDictionary()) {
        metadata_ = *metadata->second.asDictionary();
    }
    if (auto children = extraAttributes->find("Children"); children != extraAttributes->end() && children->second.asArray()) {
        for (const auto& child : *children->second.asArray()) {
            // Entries that are not dictionaries are skipped; the others keep their order and load
            // their own children the same way.
            if (const auto* childDictionary = child.asDictionary()) childEvents_.push_back(std::make_shared<CloudTabGroupSyncEvent>(*childDictionary));
        }
    }
}

std::string CloudTabGroupSyncEvent::_defaultSubtitle() const {
    if (!beginDate_ || !endDate_) return "";
    return CloudTabGroupSyncEventLocalDateText(*beginDate_) + " - " + CloudTabGroupSyncEventLocalDateText(*endDate_);
}

outside::Value::Dictionary CloudTabGroupSyncEvent::extraAttributes() const {
    outside::Value::Array children;
    children.reserve(childEvents_.size());
    for (const auto& child : childEvents_) children.emplace_back(child->dictionaryRepresentation());
    return {{"Metadata", outside::Value(metadata_)}, {"Children", outside::Value(std::move(children))}};
}

outside::Value::Dictionary CloudTabGroupSyncEvent::dictionaryRepresentation() const {
    // An unset subtitle or symbol name is written as a string, so it reads back as set, perhaps
    // empty. A reloaded event thereby keeps the date range it was written with, although its dates
    // are gone.
    return {{"Title", outside::Value(title_)},
            {"Subtitle", outside::Value(subtitle_ ? *subtitle_ : _defaultSubtitle())},
            {"SymbolName", outside::Value(symbolName_.value_or(""))},
            {"ExtraAttributes", outside::Value(extraAttributes())}};
}

// The provider is copied into both places: arguments are evaluated in no fixed order, so a move in
// one could leave the other with null.
CloudTabGroupSyncObserver::CloudTabGroupSyncObserver(std::shared_ptr<const KRTProfileProvider> profileProvider)
    : CloudTabGroupSyncObserver(profileProvider,
                                std::make_shared<KRTProfilePreferenceManager>(KRTPerSitePreferencesSQLiteStore::sharedStore(), profileProvider),
                                std::make_shared<KRTProfileDataManager>(QNLumoraContainerPath() / "Profiles")) {}

CloudTabGroupSyncObserver::CloudTabGroupSyncObserver(std::shared_ptr<const KRTProfileProvider> profileProvider,
                                                     std::shared_ptr<KRTProfilePreferenceManager> profilePreferenceManager,
                                                     std::shared_ptr<KRTProfileDataManager> profileDataManager)
    : profileProvider_(std::move(profileProvider)),
      profilePreferenceManager_(std::move(profilePreferenceManager)),
      profileDataManager_(std::move(profileDataManager)) {}

void CloudTabGroupSyncObserver::syncCoordinatorDidFetchRecord(CloudTabGroupSyncCoordinator* /*coordinator*/, const QSRecord& record,
                                                              const std::string& localBookmarkUUID, bool localBookmarkWasCreated) {
    if (record.recordType() != "Profile") return;
    const auto& serverID = record.recordID().recordName;
    if (localBookmarkWasCreated && profileDataManager_) {
        profileDataManager_->ensureProfileDirectoriesExistForProfileWithServerID(serverID, localBookmarkUUID);
    }
    // A record can be new here and in state 1 at once; its directories are then made first and the
    // removal told after. Other states end here.
    if (lumora_state(record) != 1) return;
    if (profilePreferenceManager_) {
        profilePreferenceManager_->didRemoveProfileWithIdentifier(serverID, profileProvider_ && profileProvider_->hasMultipleProfiles());
    }
    if (profileDataManager_) profileDataManager_->didRemoveProfileWithServerID(serverID, localBookmarkUUID);
}
