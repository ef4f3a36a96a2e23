/*
 * Builds a wrapper either from a fetched record, copying out commonly needed fields, or as a
 * placeholder that has only a record ID and flags. Other fields are read on demand from the kept
 * record through the configuration. The child counts start at zero and are set from outside, so
 * numberOfChildrenString means something only after that.
 */
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordWrapper.h"

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarkListRecordNames.h"

using outside::Value;

namespace {
std::string wrapperText(const Value& v) { return v.asString() ? *v.asString() : std::string(); }
}  // namespace

// recordID_ is read from the record_ member because the parameter has been moved from by then;
// this relies on record_ being declared before recordID_.
CloudBookmarkRecordWrapper::CloudBookmarkRecordWrapper(QSRecord record, CloudBookmarkItemConfiguration::Ref configuration)
    : configuration_(std::move(configuration)), record_(std::move(record)), recordID_(record_->recordID()) {
    if (const QSRecordValue* parent = record_->objectForKey("ParentFolder"); parent && parent->asReference()) {
        parentRecordID_ = parent->asReference()->recordID;
    }
    // A configuration that knows no "URL" key marks a folder; this must be set before the branch
    // below.
    isFolderRecord_ = !configuration_->knownKeys().contains("URL");
    state_ = lumora_state(*record_);
    position_ = lumora_defaultPosition(*record_, *configuration_->valueTransformerForAttributeKey("Position", *record_));
    title_ = wrapperText(objectForKeyedSubscript("Title"));
    // The configured value wins over the raw field, and the result is at least 1: an absent
    // version reads as 0 and becomes 1.
    const std::int64_t version = objectForKeyedSubscript("MinimumAPIVersion").asInt64().value_or(lumora_minimumAPIVersion(*record_));
    minimumAPIVersion_ = version <= 1 ? 1 : version;
    if (isFolderRecord_) {
        symbolImageName_ = wrapperText(objectForKeyedSubscript("SymbolImageName"));
        customFavoritesFolderServerID_ = wrapperText(objectForKeyedSubscript("CustomFavoritesFolderServerID"));
    } else {
        url_ = wrapperText(objectForKeyedSubscript("URL"));
        pinned_ = objectForKeyedSubscript("IsPinned").asBool().value_or(false);
    }
}

CloudBookmarkRecordWrapper CloudBookmarkRecordWrapper::placeholderParent(const QSRecordID& recordID, bool isTombstone) {
    CloudBookmarkRecordWrapper w;
    w.isPlaceholder_ = true;
    w.recordID_ = recordID;
    w.isRoot_ = recordID.recordName == KRTCloudBookmarkListRecordNameTopBookmark;
    // The root is not marked as a tombstone, whatever the caller passes.
    w.isTombstone_ = isTombstone && !w.isRoot_;
    return w;
}

std::optional<std::string> CloudBookmarkRecordWrapper::parentRecordName() const {
    if (!parentRecordID_) return std::nullopt;
    return parentRecordID_->recordName;
}

Value CloudBookmarkRecordWrapper::objectForKeyedSubscript(const std::string& key) const {
    if (!record_ || !configuration_) return {};
    return configuration_->localValueForKey(key, *record_);
}

KRTCRDTGeneration CloudBookmarkRecordWrapper::generationForKey(const std::string& key) const {
    return record_ ? lumora_generationForKey(*record_, key) : KRTCRDTGeneration();
}

// The live count is an unsigned subtraction, so the deleted count must not exceed the total. 7
// children with 3 deleted give "7 (4 | 3)".
std::string CloudBookmarkRecordWrapper::numberOfChildrenString() const {
    if (numberOfDeletedChildren_ == 0) return std::to_string(numberOfChildren_);
    return std::to_string(numberOfChildren_) + " (" + std::to_string(numberOfLiveChildren()) + " | " + std::to_string(numberOfDeletedChildren_) + ")";
}
