#include "LumoraBookmarksSync/DatabaseDownloader/Schemas/RecordSchemas.h"

#include "Outside/Nimbra/QSShare.h"

namespace {

enum class D { Plain, Reference, ReferenceOrPlain, Asset, Position, WindowsString, WindowsURL, ArchivedString, ArchivedURL, ArchivedDate, ArchivedNumber, HexData, HistoryData };

constexpr auto T = FieldColumnKind::text;
constexpr auto R = FieldColumnKind::real;
constexpr auto I = FieldColumnKind::integer;
constexpr auto Dt = FieldColumnKind::date;
constexpr auto B = FieldColumnKind::blob;
constexpr auto RT = FieldColumnKind::runtimeTyped;
constexpr bool yes = true;
constexpr bool no = false;

FieldDecoderRef makeDecoder(D d, FieldColumnKind kind, bool encrypted, bool redacted) {
    const FieldDecoderTraits traits{kind, encrypted, redacted};
    switch (d) {
    case D::Plain: return std::make_shared<PlainFieldDecoder>(traits);
    case D::Reference: return std::make_shared<ReferenceFieldDecoder>(traits);
    case D::ReferenceOrPlain: return std::make_shared<ReferenceOrPlainFieldDecoder>(traits);
    case D::Asset: return std::make_shared<AssetFieldDecoder>(traits);
    case D::Position: return std::make_shared<PositionFieldDecoder>(traits);
    case D::WindowsString: return std::make_shared<WindowsStringFieldDecoder>(traits);
    case D::WindowsURL: return std::make_shared<WindowsURLFieldDecoder>(traits);
    case D::ArchivedString: return std::make_shared<ArchivedStringFieldDecoder>(traits);
    case D::ArchivedURL: return std::make_shared<ArchivedURLFieldDecoder>(traits);
    case D::ArchivedDate: return std::make_shared<ArchivedObjectFieldDecoder>(CloudBookmarkObjectClass::Date, traits);
    case D::ArchivedNumber: return std::make_shared<ArchivedObjectFieldDecoder>(CloudBookmarkObjectClass::Number, traits);
    case D::HexData: return std::make_shared<HexDataFieldDecoder>(traits);
    case D::HistoryData: return std::make_shared<HistoryDataFieldDecoder>(traits);
    }
    return nullptr;
}

RecordFieldSchema row(std::string key, D d, FieldColumnKind kind, bool encrypted, bool redacted, bool generation = false) {
    return RecordFieldSchema{std::move(key), makeDecoder(d, kind, encrypted, redacted), generation, true, std::nullopt};
}

// Only the generation companions, optionally stored under another name's columns.
RecordFieldSchema companions(std::string key, std::optional<std::string> columnName = std::nullopt) {
    return RecordFieldSchema{std::move(key), nullptr, true, false, std::move(columnName)};
}

RecordFieldSchema plainText(std::string key) { return row(std::move(key), D::Plain, T, no, no); }

using List = std::vector<RecordFieldSchema>;

List operator+(List a, const List& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const List& commonBookmarkFields() {
    static const List fields{
        row("Title", D::WindowsString, T, yes, yes),
        row("ParentFolder", D::Reference, T, no, no),
        row("Position", D::Position, T, no, no),
        row("Deleted", D::Plain, I, no, no, yes),
        row("MinimumAPIVersion", D::Plain, R, no, no, yes),
        row("CreationDeviceIdentifier", D::Plain, T, no, no),
        row("IdentityHash", D::HexData, T, no, no),
        companions("ParentAndPosition"),
    };
    return fields;
}

ArchivedBlobDecoderRef archiveOf(CloudBookmarkObjectClass c, std::vector<CloudBookmarkObjectClass> additional = {}) {
    return std::make_shared<KeyedArchiveDecoder>(c, std::move(additional));
}

FieldDecoderRef tabGroupSettingValueDecoder() {
    using C = CloudBookmarkObjectClass;
    std::map<std::string, ArchivedBlobDecoderRef> known{
        {"ProfileColor", std::make_shared<NamedColorOptionDecoder>()},
        {"NewTabsBehavior", archiveOf(C::Number)},
        {"NewWindowsBehavior", archiveOf(C::Number)},
        {"NewTabExtensionIdentifier", archiveOf(C::String)},
        {"NewWindowExtensionIdentifier", archiveOf(C::String)},
        {"NewWindowTabsIdentifier", archiveOf(C::String)},
    };
    return std::make_shared<DiscriminatedValueFieldDecoder>("SettingName", std::move(known), FieldDecoderTraits{RT, yes, yes});
}

FieldDecoderRef perSiteSettingValueDecoder() {
    using C = CloudBookmarkObjectClass;
    std::map<std::string, ArchivedBlobDecoderRef> known{
        {"HalvoOSPerSitePreferencesPageZoom", archiveOf(C::Dictionary, {C::Array, C::String, C::Number})},
    };
    return std::make_shared<DiscriminatedValueFieldDecoder>("PerSiteSettingName", std::move(known), FieldDecoderTraits{RT, yes, yes});
}

List cloudExtensionStateFields(bool v2) {
    List fields{
        row("ComposedIdentifier", D::ArchivedString, T, yes, yes),
        row("ContainingAppTolbinID", D::ArchivedString, T, yes, yes),
        row("DisplayName", D::ArchivedString, T, yes, yes),
        row("Enabled", D::Plain, I, yes, no),
        row("EnabledByUserGesture", D::Plain, I, yes, no),
        row("PelloOSAppBundleIdentifier", D::ArchivedString, T, yes, yes),
        row("PelloOSExtensionBundleIdentifier", D::ArchivedString, T, yes, yes),
        row("LastModified", D::Plain, Dt, no, no),
        row("HalvoOSAppBundleIdentifier", D::ArchivedString, T, yes, yes),
        row("HalvoOSExtensionBundleIdentifier", D::ArchivedString, T, yes, yes),
    };
    if (v2) fields.push_back(row("MinimumSyncAPIVersion", D::Plain, R, no, no));
    fields.push_back(row("OwningDevice", D::Reference, T, no, no));
    if (v2) fields.push_back(row("ProfileUUIDString", D::Plain, T, no, no));
    return fields;
}

List historyFields() {
    return {
        row("EncryptedData", D::HistoryData, RT, yes, yes),
        row("Data", D::HistoryData, RT, no, yes),
        row("UUID", D::Plain, T, no, no),
        row("Version", D::Plain, I, no, no),
        row("ClientVersion", D::Plain, I, no, no),
        row("ProfileUUID", D::Plain, T, no, no),
    };
}

using SchemasByType = std::map<std::string, RecordTypeSchema>;

struct SchemaTable {
    std::map<std::string, SchemasByType> byService;
};

SchemaTable buildTable() {
    std::map<std::string, RecordTypeSchema> all;
    auto add = [&](const std::string& type, const List& declared) { all.emplace(type, RecordTypeSchema(type, declared)); };
    const List& common = commonBookmarkFields();
    add("BookmarkLeaf", common + List{
                                     row("URL", D::WindowsURL, T, yes, yes),
                                     row("DateAdded", D::ArchivedDate, Dt, yes, no, yes),
                                     row("DateLastViewed", D::ArchivedDate, Dt, yes, no, yes),
                                     row("HasUserDefinedPreviewText", D::Plain, I, no, no),
                                     row("ImageURL", D::ArchivedURL, T, yes, yes, yes),
                                     row("PreviewText", D::ArchivedString, T, yes, yes),
                                     row("TopicTitle", D::ArchivedString, T, yes, yes, yes),
                                     row("FeatureText", D::ArchivedString, T, yes, yes, yes),
                                     row("ShowIconOnly", D::ArchivedNumber, I, yes, no, yes),
                                     companions("TitleURLAndIdentityHash", "IdentityHash"),
                                     companions("PreviewTextAndHasUserDefinedPreviewText"),
                                 });
    add("BookmarkList", common + List{
                                     row("IsSelectedFavoritesFolder", D::Plain, I, no, no, yes),
                                     row("IsTabGroup", D::Plain, I, no, no, yes),
                                     row("ShowIconOnly", D::ArchivedNumber, I, yes, no, yes),
                                     row("DateAdded", D::ArchivedDate, Dt, yes, no, yes),
                                     companions("TitleAndIdentityHash", "IdentityHash"),
                                 });
    add("TabGroup", common + List{
                                 row("LastSelectedTab", D::ReferenceOrPlain, T, no, no, yes),
                                 row("BackgroundImage", D::Asset, B, no, yes, yes),
                                 companions("TitleAndIdentityHash", "IdentityHash"),
                             });
    add("TabGroupTab", common + List{
                                    row("DateLastViewed", D::ArchivedDate, Dt, yes, no, yes),
                                    row("IsPinned", D::ArchivedNumber, I, yes, no),
                                    row("TopicTitle", D::ArchivedString, T, yes, yes, yes),
                                    row("URL", D::WindowsURL, T, yes, yes),
                                    companions("TitleURLAndIdentityHash", "IdentityHash"),
                                });
    add("TabGroupScopedBookmarkLeaf", common + List{
                                                   row("URL", D::WindowsURL, T, yes, yes),
                                                   companions("TitleURLAndIdentityHash", "IdentityHash"),
                                               });
    add("TabGroupScopedBookmarkList", common + List{companions("TitleAndIdentityHash", "IdentityHash")});
    add("Device", common + List{
                               row("Title", D::ArchivedString, T, yes, yes),
                               row("DeviceTypeIdentifier", D::ArchivedString, T, yes, no),
                               row("CreationDeviceIdentifier", D::ArchivedString, T, yes, no),
                               companions("TitleAndIdentityHash", "IdentityHash"),
                           });
    add("Profile", common + List{
                                row("SymbolImageName", D::ArchivedString, T, yes, no, yes),
                                row("BackgroundImage", D::Asset, B, no, yes, yes),
                                row("CustomFavoritesFolderServerID", D::ArchivedString, T, yes, no, yes),
                                row("CustomStartPageSectionsData", D::Plain, B, yes, yes, yes),
                                companions("TitleAndIdentityHash", "IdentityHash"),
                            });
    const RecordTypeSchema tabGroupSetting("Setting", {
                                                          row("SettingName", D::ArchivedString, T, yes, yes),
                                                          RecordFieldSchema{"Value", tabGroupSettingValueDecoder(), true, true, std::nullopt},
                                                          row("Parent", D::Reference, T, no, no),
                                                          row("MinimumAPIVersion", D::Plain, R, no, no),
                                                      });
    const RecordTypeSchema settingsSetting("Setting", {
                                                          row("recordName", D::Plain, T, no, yes),
                                                          row("value", D::Plain, RT, yes, yes),
                                                      });
    add("TabGroupTabParticipantStatus", {
                                            row("Participant", D::Reference, T, no, no),
                                            row("ReadStatus", D::Plain, T, no, no, yes),
                                            row("TabGroupTab", D::Reference, T, no, no),
                                        });
    add("TabGroupParticipantPosition", {
                                           row("LastSelectedTab", D::Plain, T, no, no, yes),
                                           row("Position", D::Position, T, no, no, yes),
                                           row("TabGroup", D::Reference, T, no, no),
                                       });
    add("TabGroupParticipantExtras", {
                                         row("LastSelectedTab", D::Plain, T, no, no, yes),
                                         row("MinimumAPIVersion", D::Plain, R, no, no, yes),
                                         row("ParentFolder", D::Reference, T, no, no),
                                         row("Position", D::Position, T, no, no),
                                         row("TabGroup", D::Reference, T, no, no),
                                         companions("ParentAndPosition"),
                                     });
    add("TabGroupTabParticipantPresence", {
                                              row("Lock", D::Plain, I, no, no),
                                              row("Participant", D::Reference, T, no, no),
                                              row("TabGroupTab", D::Reference, T, no, no),
                                          });
    add("CloudTab", {
                        row("OwningDevice", D::Reference, T, no, no),
                        row("Position", D::Position, T, no, no),
                        row("Title", D::ArchivedString, T, yes, yes),
                        row("URL", D::ArchivedString, T, yes, yes),
                        row("IsShowingReader", D::Plain, I, no, no),
                        row("IsPinned", D::Plain, I, no, no),
                        row("ReaderScrollPositionPageIndex", D::Plain, I, no, no),
                        row("OwningSceneID", D::Plain, T, no, no),
                        row("DateLastViewed", D::Plain, Dt, yes, no),
                        row("TopicTitle", D::ArchivedString, T, yes, yes),
                    });
    add("CloudTabDevice", {
                              row("DeviceName", D::ArchivedString, T, yes, yes),
                              row("DeviceTypeIdentifier", D::Plain, T, yes, no),
                              row("HasDuplicateDeviceName", D::Plain, I, no, no),
                              row("IsEphemeralDevice", D::Plain, I, no, no),
                              row("LastModified", D::Plain, Dt, no, no),
                          });
    add("CloudTabCloseRequest", {
                                    row("DestinationDevice", D::Reference, T, no, no),
                                    row("TabUUID", D::Plain, T, no, no),
                                    row("TabURL", D::ArchivedString, T, yes, yes),
                                });
    add("BackgroundImage", {
                               row("data", D::Asset, B, no, yes),
                               row("isLightAppearance", D::Plain, I, yes, yes),
                           });
    add("PerSiteSetting", {
                              row("DeviceClass", D::Plain, T, yes, no),
                              row("Domain", D::Plain, T, yes, yes),
                              row("ExtensionComposedIdentifier", D::Plain, T, yes, yes),
                              row("ExtensionExpirationDate", D::Plain, Dt, yes, no),
                              row("PerSiteSettingName", D::Plain, T, yes, yes),
                              row("UseDefaultValue", D::Plain, I, no, no),
                              RecordFieldSchema{"Value", perSiteSettingValueDecoder(), true, true, std::nullopt},
                          });
    add("CloudExtensionDevice", {
                                    row("DeviceName", D::ArchivedString, T, yes, yes),
                                    row("LastModified", D::Plain, Dt, no, no),
                                    row("NewTabPageComposedIdentifier", D::ArchivedString, T, yes, yes),
                                    row("NewTabPageLastModified", D::Plain, Dt, no, no),
                                    row("NewTabPageSetByUserGesture", D::Plain, I, no, no),
                                });
    add("CloudExtensionState", cloudExtensionStateFields(false));
    add("CloudExtensionStateV2", cloudExtensionStateFields(true));
    add("CloudVimbleExtension", {
                                    row("CreationDate", D::Plain, Dt, yes, no),
                                    row("Description", D::Plain, T, yes, yes),
                                    row("DirectoryName", D::Plain, T, yes, yes),
                                    row("ExtensionFolder", D::Asset, B, no, yes),
                                    row("Generation", D::Plain, T, yes, no),
                                    row("MinimumSyncAPIVersion", D::Plain, I, yes, no),
                                    row("ModifiedDate", D::Plain, Dt, yes, no),
                                    row("Name", D::Plain, T, yes, yes),
                                    row("Prompt", D::Plain, T, yes, yes),
                                    row("Symbol", D::Plain, T, yes, no),
                                    row("SymbolColorName", D::Plain, T, yes, no),
                                    row("Version", D::Plain, T, yes, no),
                                });
    add("Visits", historyFields());
    add("Tombstones", historyFields());
    add("EncryptionInfo", {
                              // The zone's key: a secret, so stored as its length like any redacted bytes.
                              row("Key", D::Plain, B, yes, yes),
                              plainText("KeyID"),
                          });
    add("SyncRequirements", {row("MinimumSyncAPIVersion", D::Plain, R, no, no)});
    add("MigrationState", {plainText("MigrationState"), plainText("MigratorDeviceIdentifier")});
    const RecordTypeSchema deviceType("metadata_device_type", {
                                                                  plainText("DeviceOSType"),
                                                                  plainText("DeviceOSVersion"),
                                                                  plainText("DeviceOSBuild"),
                                                                  plainText("DeviceOSVersionNumber"),
                                                                  plainText("DeviceSoftwareBundleId"),
                                                                  plainText("DeviceSoftwareVersion"),
                                                              });
    const RecordTypeSchema share(QSRecordTypeShare, {
                                                        row(QSShareTitleKey, D::Plain, T, no, yes),
                                                        row(QSShareThumbnailImageDataKey, D::Plain, B, no, yes),
                                                        row(QSShareTypeKey, D::Plain, T, no, no),
                                                        row("MinimumAPIVersion", D::Plain, R, no, no),
                                                    });

    auto service = [&](std::initializer_list<const char*> types) {
        SchemasByType map;
        for (const char* type : types) map.emplace(type, all.at(type));
        return map;
    };
    SchemaTable table;
    table.byService["bookmarks"] = service({"BookmarkLeaf", "BookmarkList", "CloudTab", "CloudTabDevice", "CloudTabCloseRequest",
                                            "EncryptionInfo", "SyncRequirements", "MigrationState"});
    SchemasByType tabs = service({"TabGroup", "TabGroupTab", "TabGroupScopedBookmarkLeaf", "TabGroupScopedBookmarkList", "Device", "Profile",
                                  "CloudTab", "CloudTabDevice", "CloudTabCloseRequest", "TabGroupTabParticipantStatus",
                                  "TabGroupParticipantPosition", "TabGroupParticipantExtras", "TabGroupTabParticipantPresence",
                                  "EncryptionInfo", "SyncRequirements", "MigrationState"});
    tabs.emplace("Setting", tabGroupSetting);
    table.byService["tabs"] = std::move(tabs);
    SchemasByType settings = service({"BackgroundImage", "PerSiteSetting", "EncryptionInfo", "CloudExtensionDevice", "CloudExtensionState",
                                      "CloudExtensionStateV2", "CloudVimbleExtension"});
    settings.emplace("Setting", settingsSetting);
    table.byService["settings"] = std::move(settings);
    table.byService["history"] = service({"Visits", "Tombstones"});
    table.byService["historyMorwen"] = table.byService["history"];
    for (auto& [name, types] : table.byService) {
        types.insert_or_assign(deviceType.recordType, deviceType);
        types.insert_or_assign(share.recordType, share);
    }
    return table;
}

}  // namespace

RecordTypeSchema::RecordTypeSchema(std::string type, const std::vector<RecordFieldSchema>& declared) : recordType(std::move(type)) {
    for (const auto& field : declared) {
        if (field.hasMainField) fields.insert_or_assign(field.key, field);
        if (!field.hasGeneration) continue;
        for (const char* suffix : {"_generation", "_deviceIdentifier"}) {
            const std::string name = field.key + suffix;
            fields.insert_or_assign(name, RecordFieldSchema{name, makeDecoder(D::Plain, T, false, false), false, true, std::nullopt});
            if (field.generationColumnName) columnRenames.insert_or_assign(name, *field.generationColumnName + suffix);
        }
    }
}

const RecordTypeSchema* recordTypeSchema(const std::string& recordType, const std::optional<std::string>& service) {
    if (!service) return nullptr;
    static const SchemaTable table = buildTable();
    auto types = table.byService.find(*service);
    if (types == table.byService.end()) return nullptr;
    auto schema = types->second.find(recordType);
    return schema == types->second.end() ? nullptr : &schema->second;
}
