#include "LumoraBookmarksSync/BookmarkSync/CloudBookmark.h"

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"

using outside::Value;
using outside::log::Pub;

namespace {

constexpr const char* kParentAndPosition = "ParentAndPosition";
constexpr const char* kDeleted = "Deleted";
constexpr const char* kMinimumAPIVersion = "MinimumAPIVersion";

const outside::log::Handle& itemLog() { return lumora_cloudBookmarksLog(); }

std::string generationText(const KRTCRDTGeneration& g) { return std::to_string(g.generation()) + "@" + g.deviceIdentifier(); }

const char* changeTypeText(const QNBookmarkChange& change) {
    switch (change.changeType) {
        case 0: return "Add";
        case 1: return change.isMove ? "Move" : "Modify";
        case 2: return "Delete";
        default: return "Unknown";
    }
}

// The attribute keys behind each named bit of the modified-attribute mask.
const std::pair<std::uint64_t, const char*> kMaskKeys[] = {
    {QNBookmarkSyncModifiedAttributeTitle, "Title"},
    {QNBookmarkSyncModifiedAttributeURL, "URL"},
    {QNBookmarkSyncModifiedAttributePreviewText, "PreviewText"},
    {QNBookmarkSyncModifiedAttributePreviewText, "HasUserDefinedPreviewText"},
    {QNBookmarkSyncModifiedAttributeIsPinned, "IsPinned"},
    {QNBookmarkSyncModifiedAttributeTopicTitle, "TopicTitle"},
    {QNBookmarkSyncModifiedAttributeIsSelectedFavoritesFolder, "IsSelectedFavoritesFolder"},
    {QNBookmarkSyncModifiedAttributeIsTabGroup, "IsTabGroup"},
};

bool isPlaceKey(const std::string& key) { return key == "ParentFolder" || key == "Position"; }

std::optional<QNBookmarkSyncData> decodedSyncData(const std::optional<outside::Data>& data) {
    if (!data) return std::nullopt;
    return QNBookmarkSyncData::syncDataWithContentsOfData(*data);
}

}  // namespace

std::string CloudBookmarkMergeResultDescription(std::uint64_t result) {
    static const std::pair<std::uint64_t, const char*> names[] = {
        {CloudBookmarkMergeResultUpdateRemote, "Update Remote"},
        {CloudBookmarkMergeResultUpdateLocal, "Update Local"},
        {CloudBookmarkMergeResultUpdateLocalParentOrPosition, "Update Local Parent Or Position"},
        {CloudBookmarkMergeResultDeleteLocal, "Delete Local"},
        {CloudBookmarkMergeResultUndeleteLocal, "Undelete Local"},
    };
    if (result == 0) return "<None>";
    std::string text;
    for (const auto& [bit, name] : names) {
        if (!(result & bit)) continue;
        if (!text.empty()) text += ", ";
        text += name;
    }
    return "<" + text + ">";
}

bool CloudBookmark::setUpWithItem(QNBookmarkItemRef item, QNBookmarkSyncData syncData) {
    auto name = accessor_.copyServerIdWithItem(item);
    if (!name || name->empty()) {
        itemLog().error("Encountered an item with no record name; ignoring it");
        return false;
    }
    recordName_ = *name;
    item_ = std::move(item);
    auto parent = accessor_.copyParentServerIdWithItem(item_);
    parentRecordName_ = parent && !parent->empty() ? *parent : std::string(KRTCloudBookmarkListRecordNameTopBookmark);
    syncData_ = std::move(syncData);
    if (syncData_.record()) record_ = *syncData_.record();
    return true;
}

void CloudBookmark::setRecord(QSRecord record) {
    record_ = std::move(record);
    syncData_.setRecord(record_);
}

void CloudBookmark::assignNewRecord(CloudBookmarkUpdater& updater) {
    setRecord(QSRecord(configuration_->recordType(), QSRecordID(recordName_, updater.bookmarksRecordZoneID())));
}

CloudBookmark::Ptr CloudBookmark::cloudBookmarkWithRecordName(const std::string& recordName, const QNBookmarkDatabaseRef& database,
                                                              const KRTBookmarkDBAccess& accessor, CloudBookmarkUpdater& updater) {
    auto item = accessor.copyItemWithServerId(recordName, database);
    if (!item) {
        itemLog().info("Unknown item with record name: {}", {Pub(recordName)});
        return nullptr;
    }
    auto syncData = decodedSyncData(accessor.copySyncDataWithItem(item));
    if (!syncData) {
        itemLog().info("Item with record name does not have sync data: {}", {Pub(recordName)});
        return nullptr;
    }
    auto configuration = CloudBookmarkItemConfiguration::configurationForItem(updater.itemConfigurations(), item, accessor);
    if (!configuration) {
        itemLog().error("{} Unknown item type", {Pub("cloudBookmarkWithRecordName")});
        return nullptr;
    }
    Ptr bookmark(new CloudBookmark(configuration, accessor));
    if (!bookmark->setUpWithItem(item, std::move(*syncData))) return nullptr;
    return bookmark;
}

CloudBookmark::Ptr CloudBookmark::cloudBookmarkForReparentedItemWithRecordName(const std::string& recordName, const QNBookmarkDatabaseRef& database,
                                                                               const KRTBookmarkDBAccess& accessor, CloudBookmarkUpdater& updater) {
    auto item = accessor.copyItemWithServerId(recordName, database);
    auto configuration = item ? CloudBookmarkItemConfiguration::configurationForItem(updater.itemConfigurations(), item, accessor) : nullptr;
    if (!configuration) {
        itemLog().error("Unknown item for reparenting with record name: {}", {Pub(recordName)});
        return nullptr;
    }
    Ptr bookmark(new CloudBookmark(configuration, accessor));
    if (!bookmark->setUpWithItem(item, decodedSyncData(accessor.copySyncDataWithItem(item)).value_or(QNBookmarkSyncData()))) return nullptr;
    if (!bookmark->syncData_.record()) {
        // Never saved: it goes up with its own add change.
        itemLog().error("Local record with record name {} to reparent does not have a QSRecord stored in its sync data", {Pub(recordName)});
        return nullptr;
    }
    itemLog().notice("Reparenting record with record name: {}", {Pub(recordName)});
    const auto device = updater.deviceIdentifier();
    bookmark->syncData_.incrementGenerationForKey(kParentAndPosition, device);
    bookmark->writeParentAndPosition(updater);
    return bookmark;
}

CloudBookmark::Ptr CloudBookmark::cloudBookmarkWithChange(const QNBookmarkChange& change, const QNBookmarkDatabaseRef& database,
                                                          const KRTBookmarkDBAccess& accessor, CloudBookmarkUpdater& updater) {
    auto configuration = CloudBookmarkItemConfiguration::configurationForChange(updater.itemConfigurations(), change, database, accessor);
    if (!configuration) {
        itemLog().error("{} Unknown item type for record name {}", {Pub("cloudBookmarkWithChange"), Pub(change.serverId.value_or(""))});
        return nullptr;
    }
    Ptr bookmark(new CloudBookmark(configuration, accessor));
    if (change.changeType == 2) {
        const std::string name = change.serverId.value_or("");
        if (name.empty()) {
            itemLog().error("Delete change of type {} given without a Server ID", {Pub(configuration->recordType())});
            return nullptr;
        }
        if (lumora_folderTypeForRecordName(name) != 0) {
            itemLog().notice("Ignoring Delete Change object for built-in record with name: {}.", {Pub(name)});
            return nullptr;
        }
        auto syncData = decodedSyncData(change.deletedSyncData);
        if (!syncData || !syncData->record()) {
            // Never saved to the server: nothing to delete there.
            itemLog().info("Deleted bookmark change with record name {} does not have a QSRecord attached to it", {Pub(name)});
            return nullptr;
        }
        if (syncData->record()->recordID().recordName != name) {
            itemLog().error("Deleted bookmark change with record name {} contains the QSRecord of another bookmark with record name {}",
                            {Pub(name), Pub(syncData->record()->recordID().recordName)});
            return nullptr;
        }
        bookmark->recordName_ = name;
        bookmark->syncData_ = std::move(*syncData);
        bookmark->record_ = *bookmark->syncData_.record();
        bookmark->syncData_.setState(1);
        lumora_setState(bookmark->record_, 1);
        lumora_setGeneration(bookmark->record_, bookmark->syncData_.generationForKey(kDeleted), kDeleted);
        bookmark->syncData_.setRecord(bookmark->record_);
        itemLog().notice("Preparing record with name {} to mark as deleted on the server with generation: {}",
                         {Pub(name), Pub(generationText(bookmark->syncData_.generationForKey(kDeleted)))});
        return bookmark;
    }
    auto item = accessor.copyChangedItemWithChange(change, database);
    if (!item) {
        itemLog().info("Change of type {} for bookmark {} given without an associated item", {Pub(changeTypeText(change)), Pub(change.localID)});
        return nullptr;
    }
    if (!bookmark->setUpWithItem(item, decodedSyncData(accessor.copySyncDataWithItem(item)).value_or(QNBookmarkSyncData()))) return nullptr;
    if (!bookmark->prepareRecordForChange(change, updater)) return nullptr;
    return bookmark;
}

std::set<std::string> CloudBookmark::keysForModifiedAttributes(std::uint64_t mask) const {
    std::set<std::string> keys;
    for (const auto& [bit, key] : kMaskKeys) {
        if ((mask & bit) && configuration_->knownKeys().contains(key)) keys.insert(key);
    }
    if (mask & QNBookmarkSyncModifiedAttributeOther) {
        // Any other attribute: every known attribute the named bits do not stand for.
        for (const auto& key : configuration_->knownKeys()) {
            bool named = isPlaceKey(key);
            for (const auto& [bit, k] : kMaskKeys) named = named || key == k;
            if (!named && key != kDeleted && key != kMinimumAPIVersion) keys.insert(key);
        }
    }
    return keys;
}

bool CloudBookmark::prepareRecordForChange(const QNBookmarkChange& change, CloudBookmarkUpdater& updater) {
    const bool isNewRecord = !syncData_.record();
    if (isNewRecord) {
        if (change.changeType == 1) {
            itemLog().info("Assigning new record with record name {} to locally modified item, this could create an empty record on the server",
                           {Pub(recordName_)});
        }
        assignNewRecord(updater);
    }
    const bool placeChanged = change.changeType == 0 || change.isMove || isNewRecord;
    std::uint64_t mask = change.modifiedAttributes | (placeChanged ? static_cast<std::uint64_t>(QNBookmarkSyncModifiedAttributePlace) : std::uint64_t{0});
    std::set<std::string> keys = keysForModifiedAttributes(mask);
    if (isNewRecord) {
        // A record the server has never seen carries every value the item has.
        for (const auto& [key, _] : accessor_.copyAttributesWithItem(item_)) {
            if (configuration_->knownKeys().contains(key) && !isPlaceKey(key)) keys.insert(key);
        }
    }
    itemLog().notice("Preparing {} record with name: {} for change of type {} to save to the server with updated keys: <{}>",
                     {Pub(configuration_->recordType()), Pub(recordName_), Pub(changeTypeText(change)),
                      Pub(QNDescriptionForBookmarkSyncModifiedAttributes(mask))});
    if (placeChanged) writeParentAndPosition(updater);
    if (!keys.empty()) writeModifiedAttributes(keys, updater);
    syncData_.setModifiedAttributes(0);
    syncData_.setRecord(record_);
    return placeChanged || !keys.empty();
}

void CloudBookmark::writeParentAndPosition(CloudBookmarkUpdater& updater) {
    record_.setObject("ParentFolder", QSRecordValue(QSReference{QSRecordID(parentRecordName_, updater.bookmarksRecordZoneID()), QSReferenceAction::None}));
    auto position = updater.positionForCloudBookmarkWithRecordName(recordName_);
    syncData_.setPosition(position);
    lumora_setPositionDictionaryRepresentation(record_, syncData_.position() ? syncData_.positionDictionary() : Value(), *positionTransformer());
    lumora_setGeneration(record_, syncData_.generationForKey(kParentAndPosition), kParentAndPosition);
    itemLog().info("Record name: {}, setting parent: {}, generation: {}",
                   {Pub(recordName_), Pub(parentRecordName_), Pub(generationText(syncData_.generationForKey(kParentAndPosition)))});
    if (!position && lumora_folderTypeForRecordName(recordName_) == 0) {
        itemLog().error("Non-built-in record with name {} does not have a position", {Pub(recordName_)});
    }
    syncData_.setRecord(record_);
}

void CloudBookmark::writeModifiedAttributes(const std::set<std::string>& keys, CloudBookmarkUpdater& updater) {
    bool identityKeyWritten = false;
    for (const auto& key : keys) {
        configuration_->setLocalValue(modifiedOrLocalValueForKey(key), key, record_);
        identityKeyWritten = identityKeyWritten || configuration_->isIdentityHashKey(key);
        const auto& group = configuration_->generationKeyForKey(key);
        if (configuration_->attributeForKeyRequiresGeneration(key)) lumora_setGeneration(record_, syncData_.generationForKey(group), group);
    }
    if (syncData_.minimumAPIVersion() != CloudBookmarkMinimumWrittenAPIVersion) {
        lumora_setMinimumAPIVersion(record_, CloudBookmarkMinimumWrittenAPIVersion);
        lumora_setGeneration(record_, syncData_.generationForKey(kMinimumAPIVersion).nextGenerationForDeviceIdentifier(updater.deviceIdentifier()),
                             kMinimumAPIVersion);
    }
    if (identityKeyWritten) {
        if (auto hash = identityHash(updater)) record_.setObject("IdentityHash", QSRecordValue(*hash));
    }
    syncData_.setRecord(record_);
}

std::optional<outside::Data> CloudBookmark::identityHash(CloudBookmarkUpdater& updater) const {
    std::vector<std::string> components;
    for (const auto& key : configuration_->identityHashKeys()) {
        Value value = modifiedOrLocalValueForKey(key);
        auto transformer = configuration_->valueTransformerForIdentityHashKey(key);
        if (transformer->isEmptyValue(value)) {
            components.emplace_back();
            continue;
        }
        auto transformed = transformer->transformedValue(value);
        components.push_back(transformed && transformed->asString() ? *transformed->asString() : std::string());
    }
    return updater.generateIdentityHashWithComponents(components);
}

Value CloudBookmark::modifiedOrLocalValueForKey(const std::string& key) const {
    if (auto it = remotelyModifiedAttributes_.find(key); it != remotelyModifiedAttributes_.end()) return it->second;
    if (!item_) return {};
    return accessor_.copyValueForKey(key, item_);
}

void CloudBookmark::updateGenerationsForChange(const QNBookmarkChange& change, CloudBookmarkUpdater& updater) {
    const auto device = updater.deviceIdentifier();
    std::uint64_t mask = change.modifiedAttributes;
    std::set<std::string> keys = keysForModifiedAttributes(mask);
    if (!syncData_.record()) {
        // A first save raises every value the item has, so the record wins over nothing.
        for (const auto& [key, _] : accessor_.copyAttributesWithItem(item_)) {
            if (configuration_->knownKeys().contains(key) && !isPlaceKey(key)) keys.insert(key);
        }
    }
    if (change.changeType == 0 || change.isMove || !syncData_.record()) {
        syncData_.incrementGenerationForKey(kParentAndPosition, device);
        mask |= QNBookmarkSyncModifiedAttributePlace;
    }
    itemLog().notice("Update generations of record {} with change of type {}, updated keys <{}>",
                     {Pub(recordName_), Pub(changeTypeText(change)), Pub(QNDescriptionForBookmarkSyncModifiedAttributes(mask))});
    std::set<std::string> raised;
    for (const auto& key : keys) {
        if (!configuration_->attributeForKeyRequiresGeneration(key)) continue;
        const auto& group = configuration_->generationKeyForKey(key);
        if (raised.insert(group).second) syncData_.incrementGenerationForKey(group, device);
    }
    syncData_.setModifiedAttributes(syncData_.modifiedAttributes() | mask);
}

void CloudBookmark::updateSyncDataGenerationsWithChange(const QNBookmarkChange& change, const QNBookmarkDatabaseRef& database,
                                                        const KRTBookmarkDBAccess& accessor, CloudBookmarkUpdater& updater) {
    if (change.changeType == 2) {
        const std::string name = change.serverId.value_or("");
        if (name.empty()) return;
        auto syncData = decodedSyncData(change.deletedSyncData);
        if (!syncData || !syncData->record()) return;  // never saved: nothing to tell the server
        syncData->incrementGenerationForKey(kDeleted, updater.deviceIdentifier());
        syncData->setState(1);
        accessor.setDeletedBookmarkSyncData(syncData->encodedData(), change, database);
        return;
    }
    if (change.changeType != 0 && change.changeType != 1) {
        itemLog().error("Unknown type {} for change", {Pub(change.changeType)});
        return;
    }
    auto configuration = CloudBookmarkItemConfiguration::configurationForChange(updater.itemConfigurations(), change, database, accessor);
    auto item = accessor.copyChangedItemWithChange(change, database);
    if (!configuration || !item) return;
    Ptr bookmark(new CloudBookmark(configuration, accessor));
    if (!bookmark->setUpWithItem(item, decodedSyncData(accessor.copySyncDataWithItem(item)).value_or(QNBookmarkSyncData()))) return;
    bookmark->updateGenerationsForChange(change, updater);
    accessor.setSyncData(bookmark->syncData_.encodedData(), item);
}

bool CloudBookmark::mayApply(const QSRecordValue* value, const KRTCRDTGeneration& generation, const std::string& key,
                             CloudBookmarkUpdater& updater) const {
    if (value && value->asReference()) return updater.shouldApplyReference(*value->asReference(), generation, key, recordName_);
    return true;
}

void CloudBookmark::loadKnownKeys(CloudBookmarkUpdater& updater) {
    for (const auto& key : configuration_->knownKeys()) {
        if (isPlaceKey(key)) continue;
        const auto& group = configuration_->generationKeyForKey(key);
        const auto generation = lumora_generationForKey(record_, group);
        if (configuration_->attributeForKeyRequiresGeneration(key) && !generation.isValid()) continue;
        const auto transformer = configuration_->valueTransformerForAttributeKey(key, record_);
        const auto& fields = transformer->attributeRequiresEncryption() ? record_.encryptedValues() : record_.values();
        auto it = fields.find(key);
        const QSRecordValue* stored = it == fields.end() ? nullptr : &it->second;
        if (!mayApply(stored, generation, key, updater)) continue;
        remotelyModifiedAttributes_.insert_or_assign(key, transformer->reverseTransformedValueOrNull(stored));
        if (configuration_->attributeForKeyRequiresGeneration(key)) syncData_.setGeneration(generation, group);
    }
}

CloudBookmark::Ptr CloudBookmark::cloudBookmarkWithAddedRecord(const QSRecord& record, const CloudBookmarkItemConfiguration::Ref& configuration,
                                                               const QNBookmarkDatabaseRef& database, const KRTBookmarkDBAccess& accessor,
                                                               CloudBookmarkUpdater& updater) {
    const auto& name = lumora_recordName(record);
    if (name.empty()) {
        itemLog().error("QSRecord with invalid record name was received; ignoring it");
        return nullptr;
    }
    if (configuration->itemType() != 0 && configuration->itemType() != 1) {
        itemLog().error("{} Unknown QSRecord type {}", {Pub("cloudBookmarkWithAddedRecord"), Pub(record.recordType())});
        return nullptr;
    }
    auto item = accessor.copyItemWithServerId(name, database);
    if (item) {
        if (accessor.itemTypeWithItem(item) != configuration->itemType()) {
            itemLog().error("Expecting item type {} for local item {}, but got {}",
                            {Pub(configuration->itemType()), Pub(item->localID), Pub(accessor.itemTypeWithItem(item))});
        }
    } else if (configuration->itemType() == 1) {
        item = accessor.createFolder(configuration->itemSubtype(), BookmarksRootID, -1, database);
    } else {
        item = accessor.createBookmark(configuration->itemSubtype(), BookmarksRootID, -1, database);
    }
    if (!item || !accessor.setServerId(name, item)) {
        itemLog().error("Could not make a local item for record {}", {Pub(name)});
        return nullptr;
    }
    Ptr bookmark(new CloudBookmark(configuration, accessor));
    bookmark->item_ = item;
    bookmark->recordName_ = name;
    bookmark->setRecord(record);
    const auto placeGeneration = lumora_generationForKey(record, kParentAndPosition);
    const QSRecordValue* parent = record.objectForKey("ParentFolder");
    if (placeGeneration.isValid() && parent && parent->asReference()) {
        bookmark->parentRecordName_ = parent->asReference()->recordID.recordName;
        bookmark->syncData_.setPosition(lumora_defaultPosition(record, *bookmark->positionTransformer()));
        bookmark->syncData_.setGeneration(placeGeneration, kParentAndPosition);
        itemLog().notice("Creating {} record with name {} to add locally with parent: {}",
                         {Pub(record.recordType()), Pub(name), Pub(bookmark->parentRecordName_)});
    } else {
        bookmark->parentRecordName_ = KRTCloudBookmarkListRecordNameTopBookmark;
        itemLog().error("Creating {} record with name {} without a valid parent and position", {Pub(record.recordType()), Pub(name)});
    }
    if (auto deleted = lumora_generationForKey(record, kDeleted); deleted.isValid()) {
        bookmark->syncData_.setState(lumora_state(record));
        bookmark->syncData_.setGeneration(deleted, kDeleted);
    }
    if (auto version = lumora_generationForKey(record, kMinimumAPIVersion); version.isValid()) {
        bookmark->syncData_.setMinimumAPIVersion(lumora_minimumAPIVersion(record));
        bookmark->syncData_.setGeneration(version, kMinimumAPIVersion);
    }
    bookmark->loadKnownKeys(updater);
    bookmark->updateLocalItemWithUpdater(updater);
    return bookmark;
}

std::optional<outside::Data> CloudBookmark::updateLocalItemWithUpdater(CloudBookmarkUpdater& updater) {
    if (!item_) return std::nullopt;
    itemLog().info("Saving record with name {} locally", {Pub(recordName_)});
    syncData_.setRecord(record_);
    std::optional<outside::Data> written = syncData_.encodedData();
    if (!accessor_.setSyncData(*written, item_)) written.reset();
    for (const auto& [key, value] : remotelyModifiedAttributes_) accessor_.setValue(value, key, item_);
    remotelyModifiedAttributes_.clear();
    if (configuration_->itemType() == 0 && configuration_->itemSubtype() == 1) updater.readingListBookmarkDidUpdate();
    return written;
}

void CloudBookmark::applyPendingReferences(const std::map<std::string, std::pair<std::optional<QSReference>, KRTCRDTGeneration>>& references,
                                           const std::string& recordName, const QNBookmarkDatabaseRef& database,
                                           const KRTBookmarkDBAccess& accessor, CloudBookmarkUpdater& updater) {
    if (recordName == KRTCloudBookmarkListRecordNameTopBookmark) {
        itemLog().error("Updating references for the root record makes no sense");
        return;
    }
    auto bookmark = cloudBookmarkWithRecordName(recordName, database, accessor, updater);
    if (!bookmark) {
        itemLog().error("Could not find item with record name {} in database to apply pending references", {Pub(recordName)});
        return;
    }
    for (const auto& [key, pending] : references) {
        const auto& [reference, generation] = pending;
        const auto transformer = bookmark->configuration_->valueTransformerForAttributeKey(key, bookmark->record_);
        if (!transformer) {
            itemLog().error("Cannot find a transformer for attribute {} of record name: {} to apply a pending reference", {Pub(key), Pub(recordName)});
            continue;
        }
        itemLog().info("Did apply reference {} generation: {} to attribute {} of record name: {}",
                       {Pub(reference ? reference->recordID.recordName : std::string("<null>")), Pub(generationText(generation)), Pub(key),
                        Pub(recordName)});
        std::optional<QSRecordValue> stored;
        if (reference) stored = QSRecordValue(*reference);
        bookmark->remotelyModifiedAttributes_.insert_or_assign(key, transformer->reverseTransformedValueOrNull(stored ? &*stored : nullptr));
        bookmark->syncData_.setGeneration(generation, bookmark->configuration_->generationKeyForKey(key));
    }
    bookmark->updateLocalItemWithUpdater(updater);
}

std::optional<KRTCRDTPosition> CloudBookmark::positionForItemWithRecordName(const std::string& recordName, const QNBookmarkDatabaseRef& database,
                                                                            const KRTBookmarkDBAccess& accessor) {
    if (recordName == KRTCloudBookmarkListRecordNameTopBookmark) {
        itemLog().error("Asking the position for the root record makes no sense");
        return std::nullopt;
    }
    auto item = accessor.copyItemWithServerId(recordName, database);
    if (!item) return std::nullopt;
    auto data = accessor.copySyncDataWithItem(item);
    return data ? QNBookmarkSyncData::positionFromContentsOfData(*data) : std::nullopt;
}

std::uint64_t CloudBookmark::mergeState(QSRecord& remote, bool& goOn) {
    const std::int64_t localState = syncData_.state();
    const std::int64_t remoteState = lumora_state(remote);
    const auto local = syncData_.generationForKey(kDeleted);
    const auto theirs = lumora_generationForKey(remote, kDeleted);
    const auto order = local.compare(theirs);
    const std::initializer_list<outside::log::Arg> args{Pub(recordName_), Pub(generationText(local)), Pub(generationText(theirs))};
    const bool localDeleted = localState == 1, remoteDeleted = remoteState == 1;
    goOn = true;
    if (localDeleted != remoteDeleted) {
        if (order == KRTComparisonResult::Descending) {
            lumora_setState(remote, localState);
            lumora_setGeneration(remote, local, kDeleted);
            if (localDeleted) {
                itemLog().info("Remote record needs to be deleted for record name: {}, local generation: {}, remote generation: {}", args);
                goOn = false;
            } else {
                itemLog().info("Remote record needs to be undeleted for record name: {}, local generation: {}, remote generation: {}", args);
            }
            return CloudBookmarkMergeResultUpdateRemote;
        }
        if (order == KRTComparisonResult::Same) {
            itemLog().error("Local and remote state generations are equal even though their states are different. Record name: {}, generation: {}, {}", args);
        }
        if (localDeleted) {
            if (item_) {
                itemLog().info("Server previously told us the record was deleted, now it is undeleted. Mark the record {} as moved and continue "
                               "merging: local generation: {}, remote generation: {}",
                               args);
                syncData_.setState(remoteState);
                syncData_.setGeneration(theirs, kDeleted);
                return CloudBookmarkMergeResultUpdateLocalParentOrPosition;
            }
            itemLog().info("Local record needs to be undeleted for record name: {}, local generation: {}, remote generation: {}", args);
            goOn = false;
            return CloudBookmarkMergeResultUndeleteLocal;
        }
        itemLog().info("Local record needs to be deleted for record name: {}, local generation: {}, remote generation: {}", args);
        syncData_.setState(remoteState);
        syncData_.setGeneration(theirs, kDeleted);
        return CloudBookmarkMergeResultDeleteLocal;
    }
    if (localDeleted) {
        goOn = false;
        if (order == KRTComparisonResult::Descending) {
            lumora_setGeneration(remote, local, kDeleted);
            return CloudBookmarkMergeResultUpdateRemote;
        }
        return 0;
    }
    if (order == KRTComparisonResult::Ascending) {
        itemLog().info("Updating local state generation for record Name: {}, local state generation: {}, remote state generation: {}", args);
        syncData_.setGeneration(theirs, kDeleted);
        syncData_.setState(remoteState);
        return CloudBookmarkMergeResultUpdateLocal;
    }
    if (order == KRTComparisonResult::Descending) {
        itemLog().info("Updating remote state generation for record Name: {}, local state generation: {}, remote state generation: {}", args);
        lumora_setGeneration(remote, local, kDeleted);
        lumora_setState(remote, localState);
        return CloudBookmarkMergeResultUpdateRemote;
    }
    return 0;
}

std::uint64_t CloudBookmark::resultFromMergingRecord(const QSRecord& remoteRecord, CloudBookmarkUpdater& updater) {
    itemLog().info("Will merge local and remote records. Record name: {}", {Pub(recordName_)});
    QSRecord remote = remoteRecord;
    std::uint64_t result = 0;

    if (lumora_minimumAPIVersion(remote) > CloudBookmarkCurrentAPIVersion) {
        itemLog().notice("Did finish merging local and remote records with record name: {}. Local record will be deleted because its minimum API "
                         "version {} is higher than the API version {} supported by this client.",
                         {Pub(recordName_), Pub(lumora_minimumAPIVersion(remote)), Pub(CloudBookmarkCurrentAPIVersion)});
        return CloudBookmarkMergeResultDeleteLocal;
    }
    {
        const auto local = syncData_.generationForKey(kMinimumAPIVersion);
        const auto theirs = lumora_generationForKey(remote, kMinimumAPIVersion);
        const auto order = local.compare(theirs);
        if (order == KRTComparisonResult::Ascending) {
            syncData_.setMinimumAPIVersion(lumora_minimumAPIVersion(remote));
            syncData_.setGeneration(theirs, kMinimumAPIVersion);
        } else if (order == KRTComparisonResult::Descending) {
            lumora_setMinimumAPIVersion(remote, syncData_.minimumAPIVersion());
            lumora_setGeneration(remote, local, kMinimumAPIVersion);
            result |= CloudBookmarkMergeResultUpdateRemote;
        }
    }

    bool goOn = true;
    result |= mergeState(remote, goOn);
    if (!goOn) {
        itemLog().notice("Did finish merging local and remote records with record name: {} due to state changes. Result: {}",
                         {Pub(recordName_), Pub(CloudBookmarkMergeResultDescription(result))});
        setRecord(std::move(remote));
        return result;
    }

    // Parent and position move together.
    const auto transformer = configuration_->valueTransformerForAttributeKey("Position", remote);
    {
        const auto local = syncData_.generationForKey(kParentAndPosition);
        const auto theirs = lumora_generationForKey(remote, kParentAndPosition);
        const auto order = local.compare(theirs);
        if (order == KRTComparisonResult::Ascending) {
            syncData_.setPosition(lumora_defaultPosition(remote, *transformer));
            syncData_.setGeneration(theirs, kParentAndPosition);
            const QSRecordValue* parent = remote.objectForKey("ParentFolder");
            if (parent && parent->asReference()) parentRecordName_ = parent->asReference()->recordID.recordName;
            itemLog().info("Merging parent and position into local record for record Name: {}, local generation: {}, remote generation: {}",
                           {Pub(recordName_), Pub(generationText(local)), Pub(generationText(theirs))});
            result |= CloudBookmarkMergeResultUpdateLocal | CloudBookmarkMergeResultUpdateLocalParentOrPosition;
        } else if (order == KRTComparisonResult::Descending) {
            remote.setObject("ParentFolder", QSRecordValue(QSReference{QSRecordID(parentRecordName_, updater.bookmarksRecordZoneID()), QSReferenceAction::None}));
            lumora_setPositionDictionaryRepresentation(remote, syncData_.position() ? syncData_.positionDictionary() : Value(), *transformer);
            lumora_setGeneration(remote, local, kParentAndPosition);
            result |= CloudBookmarkMergeResultUpdateRemote;
        }
    }

    itemLog().debug("Merging local and remote record fields.");
    std::map<std::string, KRTCRDTGeneration> localUpdates, remoteUpdates;
    bool identityKeyCopied = false;
    for (const auto& key : configuration_->knownKeys()) {
        if (isPlaceKey(key) || !configuration_->attributeForKeyRequiresGeneration(key)) continue;
        const auto& group = configuration_->generationKeyForKey(key);
        const auto local = syncData_.generationForKey(group);
        const auto theirs = lumora_generationForKey(remote, group);
        const auto order = local.compare(theirs);
        if (order == KRTComparisonResult::Ascending) {
            itemLog().info("Copy remote value into local record for key: {} with local generation: {}, remote generation: {}",
                           {Pub(key), Pub(generationText(local)), Pub(generationText(theirs))});
            const auto keyTransformer = configuration_->valueTransformerForAttributeKey(key, remote);
            const auto& fields = keyTransformer->attributeRequiresEncryption() ? remote.encryptedValues() : remote.values();
            auto it = fields.find(key);
            const QSRecordValue* stored = it == fields.end() ? nullptr : &it->second;
            if (!mayApply(stored, theirs, key, updater)) continue;
            remotelyModifiedAttributes_.insert_or_assign(key, keyTransformer->reverseTransformedValueOrNull(stored));
            localUpdates[group] = theirs;
        } else if (order == KRTComparisonResult::Descending) {
            itemLog().info("Copy local value into remote record for key: {} with local generation: {}, remote generation: {}",
                           {Pub(key), Pub(generationText(local)), Pub(generationText(theirs))});
            configuration_->setLocalValue(modifiedOrLocalValueForKey(key), key, remote);
            remoteUpdates[group] = local;
            result |= CloudBookmarkMergeResultUpdateRemote;
            identityKeyCopied = identityKeyCopied || configuration_->isIdentityHashKey(key);
        }
    }
    if (identityKeyCopied) {
        itemLog().info("Update IdentityHash on remote record.");
        if (auto hash = identityHash(updater)) remote.setObject("IdentityHash", QSRecordValue(*hash));
    }
    for (const auto& [group, generation] : localUpdates) syncData_.setGeneration(generation, group);
    for (const auto& [group, generation] : remoteUpdates) lumora_setGeneration(remote, generation, group);

    setRecord(std::move(remote));
    result |= CloudBookmarkMergeResultUpdateLocal;
    itemLog().notice("Did finish merging local and remote records with record name: {}. Result: {}",
                     {Pub(recordName_), Pub(CloudBookmarkMergeResultDescription(result))});
    return result;
}
