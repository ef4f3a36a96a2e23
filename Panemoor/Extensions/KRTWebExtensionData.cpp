/*
 * Ties one installed web extension to the engine: it finds and opens the extension's folder, makes
 * the engine's package, then sets up a context holding its base address, private browsing access
 * and permissions. Creation has two stages, because the observers need a weak pointer to a
 * finished object: arguments are gathered and the object built, then _finishCreation configures
 * the context. Permission calls go through that context, whose notifications are posted again
 * under this library's names. Shortcuts and the private browsing choice are also kept in the
 * controller's state entry, which is read again when the context or the commands are set up.
 */
#include "Panemoor/Extensions/KRTWebExtensionData.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "Outside/Base/Coding.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/OwnedFd.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"
#include "Panemoor/Extensions/KRTExtensionConstants.h"
#include "Panemoor/Extensions/KRTExtensionsController.h"
#include "Panemoor/Extensions/KRTManagedExtensionsController.h"
#include "Panemoor/Extensions/KRTWebExtensionCommand.h"
#include "Panemoor/Extensions/KRTWebExtensionLocalization.h"
#include "Panemoor/Extensions/KRTWebExtensionTab.h"
#include "Panemoor/Extensions/KRTWebExtensionUtilities.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"

using outside::Error;
using outside::Value;
using outside::webengine::WebExtensionContext;
namespace extlog = outside::log;

namespace krt_webextension_detail {
// A localised format of this library filled in (KRTWebExtensionDataDisplay.cpp).
std::string displayFormat(std::string_view englishFormat, std::initializer_list<Value> arguments);
}  // namespace krt_webextension_detail
using krt_webextension_detail::displayFormat;

namespace {

// Expiry date for grants and revocations that are meant to last. The permission calls take a date,
// and matchPatternsWithExpiredItemsRemoved drops an entry once its date has passed.
const outside::Date kWebExtensionDataDistantFuture = outside::webengine::WebExtensionContext::distantFuture();

// The extension's folder by its canonical path, and open when it is a folder that could be
// opened (its files are then checked and read beneath that descriptor).
using ResourcesFolder = KRTExtensionsController::CanonicalFolder;

// Returns an empty path when the attribute is absent, is not a string or is empty, and
// _creationArgumentsForExtension then gives up. Otherwise the result is a path, with an open
// descriptor when the folder could be opened.
ResourcesFolder webExtensionResourcesDirectory(const outside::desktop::Extension& extension, KRTExtensionsController& controller) {
    auto attribute = extension.attributes().find(KRTExtensionsController::kWebExtensionResourcesAttribute);
    const std::string* text = attribute == extension.attributes().end() ? nullptr : attribute->second.asString();
    if (!text || text->empty()) return {};
    std::filesystem::path path(*text);
    // An app's manifest names its web extension folder relative to itself.
    if (path.is_relative()) {
        // A plain name is opened beneath the app's folder, held open for the whole load, and
        // not through a link: the package's canonical path is then that folder's and the name.
        const bool plainName = *text != "." && *text != ".." && text->find('/') == std::string::npos;
        // For a bundle at "/opt/reader/ext" and the text "web", the folder opened is "web" beneath
        // "/opt/reader". The text "web/main" has a slash, so it is no plain name and takes the
        // path route below.
        if (auto parent = plainName ? controller.packageParentFolder(extension.bundleURL().parent_path()) : nullptr) {
            outside::OwnedFd folder(::openat(parent->folder.get(), text->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (folder) return {parent->canonicalPath / *text, std::move(folder)};
        }
        // Also reached when the plain name could not be opened beneath the parent, for instance
        // because O_NOFOLLOW refused a link. The folder is then looked up by its joined path
        // instead.
        path = extension.bundleURL().parent_path() / path;
    }
    return KRTExtensionsController::openCanonicalFolder(path);
}

// Each engine pattern is rebuilt from its text. One that this library cannot parse is left out,
// and equal patterns collapse into one entry, so the result can be smaller than the input.
KRTWebExtensionMatchPatternSet patternValues(const std::vector<outside::webengine::WebExtensionMatchPatternPtr>& patterns) {
    KRTWebExtensionMatchPatternSet out;
    for (const auto& p : patterns)
        if (auto value = KRTWebExtensionMatchPattern::matchPatternWithString(p->string())) out.insert(value);
    return out;
}

// The engine's map is keyed by the pattern's text and holds the pattern beside its expiry date. A
// pattern without an engine counterpart has nothing to be stored under and is left out.
WebExtensionContext::PatternMap enginePatternMap(const KRTWebExtensionData::OriginMap& map) {
    WebExtensionContext::PatternMap engine;
    for (const auto& [pattern, date] : map)
        if (pattern->wevcoreMatchPattern()) engine[pattern->wevcoreMatchPattern()->string()] = {pattern->wevcoreMatchPattern(), date};
    return engine;
}

// The way back from enginePatternMap: the pattern is parsed again from the key and only the date
// is taken from the entry. Should two keys parse to equal patterns, emplace keeps the date of the
// first.
KRTWebExtensionData::OriginMap originMapFromEngine(const WebExtensionContext::PatternMap& map) {
    KRTWebExtensionData::OriginMap out;
    for (const auto& [key, entry] : map)
        if (auto value = KRTWebExtensionMatchPattern::matchPatternWithString(key)) out.emplace(value, entry.second);
    return out;
}

}  // namespace

// The base class is initialised before the members, so it gets its own copy of `extension` before
// the pointer is moved into extension_. The context is not made here: weak_from_this gives nothing
// until a shared_ptr owns the object, so _finishCreation does that afterwards.
KRTWebExtensionData::KRTWebExtensionData(std::shared_ptr<outside::desktop::Extension> extension,
                                         std::weak_ptr<KRTWebExtensionsController> controller,
                                         outside::webengine::WebExtensionPtr wevcoreExtension, std::string bundleIdentifier,
                                         std::string composedIdentifier, outside::UUID uniqueIdentifier, outside::UUID baseURIHost,
                                         std::filesystem::path resourcesDirectory)
    : KRTLumoraExtension(extension, std::move(controller)), extension_(std::move(extension)), wevcoreExtension_(std::move(wevcoreExtension)),
      bundleIdentifier_(std::move(bundleIdentifier)), composedIdentifier_(std::move(composedIdentifier)),
      uniqueIdentifier_(uniqueIdentifier), resourcesDirectory_(std::move(resourcesDirectory)) {
    baseURIHost_ = baseURIHost;
}

// The controller is held weakly, so the result is null once it is gone, and also when it is not a
// web extensions controller. Callers test the result and keep the returned pointer for as long as
// they use the controller.
std::shared_ptr<KRTWebExtensionsController> KRTWebExtensionData::extensionsController() const {
    return std::dynamic_pointer_cast<KRTWebExtensionsController>(extensionsController_.lock());
}

// Passes on the plain values only. The open folder and the containing app's identifier stay in
// `arguments`, and _finishCreation takes them from there, so it has to be given the same
// arguments.
KRTWebExtensionData::KRTWebExtensionData(const CreationArguments& arguments)
    : KRTWebExtensionData(arguments.extension, arguments.controller, arguments.wevcoreExtension, arguments.bundleIdentifier,
                          arguments.composedIdentifier, arguments.uniqueIdentifier, arguments.baseURIHost, arguments.resourcesDirectory) {}

std::shared_ptr<KRTWebExtensionsController> KRTWebExtensionData::_webExtensionsControllerOf(const std::shared_ptr<KRTExtensionsController>& controller) {
    return std::dynamic_pointer_cast<KRTWebExtensionsController>(controller);
}

// Gathers what the constructor and _finishCreation need, without making the object. Nothing is
// returned when the extension or controller is null, when no resources folder is named, or when
// the engine refuses the package; only the last of these is logged.
std::optional<KRTWebExtensionData::CreationArguments> KRTWebExtensionData::_creationArgumentsForExtension(
    std::shared_ptr<outside::desktop::Extension> extension, std::shared_ptr<KRTWebExtensionsController> controller) {
    if (!extension || !controller) return std::nullopt;
    auto [resources, folder] = webExtensionResourcesDirectory(*extension, *controller);
    if (resources.empty()) return std::nullopt;
    const std::string composed = controller->composedIdentifierForExtensionStateForExtension(*extension);
    // With an open folder the engine is given the descriptor as well as the path; otherwise it has
    // the path alone to go by.
    auto package = folder ? outside::webengine::WebExtension::make(resources, folder) : outside::webengine::WebExtension::make(resources);
    if (!package) {
        lumora_webExtensionsLog().error("Unable to create Wevcore extension with identifier {} with error: {}",
                                        {extlog::Priv(composed), extlog::Pub(package.error().localizedDescription())});
        return std::nullopt;
    }
    // A fresh base URI host; the context configuration keeps the one the extension had before
    // instead, when the controller remembers it. The unique identifier is the record's.
    const auto uniqueIdentifier = KRTExtensionsController::uniqueIdentifierForExtension(extension);
    // Copied before the next statement moves `extension` away. The composed and unique identifiers
    // are worked out earlier for the same reason.
    const std::string bundleIdentifier = extension->identifier();
    CreationArguments arguments{std::move(extension), controller, *package, bundleIdentifier, composed, uniqueIdentifier, outside::UUID::random(),
                                resources, nullptr, std::nullopt};
    // The descriptor travels with the arguments, so that _finishCreation can read the messages
    // from the same open folder that the package was made from.
    if (folder) arguments.folder = std::make_shared<outside::OwnedFd>(std::move(folder));
    // A generated or unpacked extension is its own folder; any other lives in an app.
    if (!KRTExtensionsController::isVimbleExtension(*arguments.extension) && !KRTExtensionsController::isUnpackedExtension(*arguments.extension) &&
        arguments.extension->containingApp())
        arguments.containingAppBundleIdentifier = arguments.extension->containingApp()->bundleIdentifier;
    return arguments;
}

// For an engine extension that has no desktop record. The record and controller stay empty, so the
// steps that need a stored state entry are skipped for such an object. One UUID serves as both the
// unique identifier and the base URI host.
KRTWebExtensionData::CreationArguments KRTWebExtensionData::_creationArgumentsForWevcoreExtension(outside::webengine::WebExtensionPtr extension,
                                                                                                 std::string extensionIdentifier,
                                                                                                 outside::UUID uniqueIdentifier) {
    // Read before the return statement moves `extension` away.
    auto directory = extension->resourceDirectory();
    return {nullptr, {}, std::move(extension), "", std::move(extensionIdentifier), uniqueIdentifier, uniqueIdentifier, std::move(directory), nullptr,
            std::nullopt};
}

// The second stage of creation, to be run once a shared_ptr owns the object. Messages come before
// the context because configuring it asks for the display name, which is localised; without them
// localization() would load them by path.
void KRTWebExtensionData::_finishCreation(const CreationArguments& arguments) {
    containingAppBundleIdentifier_ = arguments.containingAppBundleIdentifier;
    // The messages are read while the folder is open for the manifest.
    if (arguments.folder && *arguments.folder) localization_ = _loadLocalization(arguments.folder.get());
    _configureWevcoreExtensionContext();
}

// Decodes the manifest's bytes as JSON and returns its top-level object with the text left as
// written. Malformed JSON and JSON of another shape, such as an array, both give code 2, but only
// the first carries an underlying error.
outside::Result<Value::Dictionary> KRTWebExtensionData::unlocalizedManifestDictionaryFromData(std::span<const std::uint8_t> bytes,
                                                                                              std::string_view extensionIdentifier) {
    auto parsed = outside::json::decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!parsed) {
        lumora_webExtensionsLog().error("Unable to parse manifest.json for extension with identifier {}. Error: {}",
                                        {extlog::Priv(std::string(extensionIdentifier)), extlog::Pub(parsed.error().localizedDescription())});
        return createWebExtensionError(2, &parsed.error());
    }
    if (!parsed->asDictionary()) {
        lumora_webExtensionsLog().error("Format for manifest.json was not expected for extension with identifier {}.",
                                        {extlog::Priv(std::string(extensionIdentifier))});
        return createWebExtensionError(2);
    }
    // The decoded value is local to this call, so its dictionary can be moved out instead of
    // copied.
    return std::move(*parsed->asDictionary());
}

// Chooses the message from the code. Code 2 has two wordings, depending on whether a parser error
// is at hand, and a code without a case of its own gets the general message. Code 4 needs a
// version number in its text, so manifestErrors uses the other overload for it.
Error KRTWebExtensionData::createWebExtensionError(KRTWebExtensionErrorCode code, const Error* underlying) {
    std::string description;
    switch (code) {
    case 2:
        description = underlying ? displayFormat("Unable to parse manifest: %@", {Value(underlying->debugDescription())})
                                 : KRTLookUpLocalizedString("Unable to parse manifest because of an unexpected format.");
        break;
    case 3: description = KRTLookUpLocalizedString("This extension requires an older version of Lumora."); break;
    default: description = KRTLookUpLocalizedString("An unknown error has occurred."); break;
    }
    auto error = Error::withDescription(std::string(KRTWebExtensionErrorDomain), code, std::move(description));
    if (underlying) error.setUnderlyingError(*underlying);
    return error;
}

Error KRTWebExtensionData::createWebExtensionError(KRTWebExtensionErrorCode code, std::string customLocalizedDescription) {
    return Error::withDescription(std::string(KRTWebExtensionErrorDomain), code, std::move(customLocalizedDescription));
}

// Ends with a slash, so a path can be appended only after its own leading slash is taken off, as
// newTabOverridePageURL does.
std::string KRTWebExtensionData::baseURI() const {
    return std::string(KRTWebExtensionURLScheme) + "://" + baseURIHost_.uuidString() + "/";
}

// Makes the context and fills it in before anything is observed. It must run on an object owned by
// a shared_ptr: otherwise the embedder data and the observers would hold empty weak pointers and
// never find their way back here.
void KRTWebExtensionData::_configureWevcoreExtensionContext() {
    // The base URI host stays the one the extension had before, so its pages keep their origin.
    auto controller = extensionsController();
    if (auto last = controller && extension_ ? controller->lastSeenBaseURIForExtension(*extension_) : std::nullopt) {
        // If the remembered host is missing or is not a UUID, the host given at construction stays
        // in use.
        if (auto host = last->hostAsWritten() ? outside::UUID::fromString(*last->hostAsWritten()) : std::nullopt) baseURIHost_ = *host;
    }
    // Assigned before the rest is worked out, because wevcoreContext() starts a configuration
    // whenever this member is null. A method called below that goes through it then gets this
    // context and does not configure a second one.
    wevcoreContext_ = std::make_shared<WebExtensionContext>(wevcoreExtension_);
    // Resolved once for the name and the inspection title.
    auto name = displayName();
    // Copied here because `name` is moved away for the inspection title further down. An extension
    // without a name has an empty displayName_.
    displayName_ = name.value_or(std::string());
    // Depends on the host chosen above, so it cannot move before that step. If the address does
    // not parse, the base URL is not set.
    if (auto url = outside::URL::parse(std::string(KRTWebExtensionURLScheme) + "://" + baseURIHost_.uuidString())) wevcoreContext_->setBaseURL(*url);
    wevcoreContext_->setUniqueIdentifier(composedIdentifier_);
    // May do more than read: when managed configuration overrides the stored choice, the call also
    // writes the new value to the state entry.
    wevcoreContext_->setHasAccessToPrivateData(readAllowedInPrivateBrowsingValueFromDisk());
    wevcoreContext_->setInspectionName(_remoteInspectionMenuTitle(_displayShortName(std::move(name)).value_or(composedIdentifier_)));
    // The context finds this object again without keeping it alive.
    wevcoreContext_->setEmbedderData(std::make_shared<WeakDataHolder>(WeakDataHolder{weak_from_this()}));
    // Comes last, so the values set above are not relayed as changes to this library's observers.
    _observeWevcoreContext();
}

// The way back from an engine context to its owner. It yields null for a null context, for one
// without embedder data, and once the owner is gone. The cast has no runtime check, so a context
// passed here must carry a WeakDataHolder, as _configureWevcoreExtensionContext sets it.
std::shared_ptr<KRTWebExtensionData> KRTWebExtensionData::webExtensionForWevcoreExtensionContext(const outside::webengine::WebExtensionContextPtr& context) {
    if (!context) return nullptr;
    auto holder = std::static_pointer_cast<WeakDataHolder>(context->embedderData());
    return holder ? holder->data.lock() : nullptr;
}

// Hands the context to the controller and does the remaining work in the completion handler.
// Without a controller nothing happens. The handler holds this object weakly, so a pending load
// does not keep it alive, and an error is logged and ends the work there.
void KRTWebExtensionData::load() {
    auto controller = extensionsController();
    if (!controller) return;
    std::weak_ptr<KRTWebExtensionData> weak = weak_from_this();
    controller->_loadWevcoreExtensionContext(shared_from_this(), [weak](std::optional<Error> error) {
        auto self = weak.lock();
        if (!self) return;
        if (error) {
            lumora_webExtensionsLog().error("Unable to load Wevcore extension with identifier {} with error: {}",
                                            {extlog::Priv(self->composedIdentifier_), extlog::Pub(error->localizedDescription())});
            return;
        }
        // Looked up again, not captured: the controller may have gone away between the request and
        // this answer.
        auto loadedBy = self->extensionsController();
        if (!loadedBy) return;
        // Once running, what the extension can do is recorded, so a later update that can do
        // more is noticed.
        if (self->extension_) loadedBy->removeOldExtensionStateForExtension(self->extension_);
        loadedBy->savePermissionStateUsedToDetermineIfExtensionShouldBeDisabledOnUpgradeForWebExtension(self);
        // An extension a test enabled may go everywhere it asks, and use every permission it names.
        if (self->extension_ && loadedBy->isTestExtension(self->extension_)) {
            // An extension that asks for all hosts is given the catch-all pattern set; any other
            // gets the origins its manifest names, content script patterns included. The named
            // permissions are given separately below, on the object that the controller returns
            // for this extension.
            self->grantPermissions({}, self->requestsAccessToAllHosts() ? KRTWebExtensionMatchPattern::allHostsAndSchemesMatchPatternSet()
                                                                        : self->manifestAccessibleOrigins(),
                                   kWebExtensionDataDistantFuture);
            if (auto held = loadedBy->webExtensionForExtension(self->extension_)) {
                PermissionMap granted;
                for (const auto& permission : held->manifestPermissions()) granted[permission] = kWebExtensionDataDistantFuture;
                held->setGrantedPermissions(granted);
            }
        }
        // Turned off while the engine was loading it: its unload has taken the item down already.
        if (self->extension_ && loadedBy->isExtensionLoaded(self->extension_)) self->_loadToolbarItem();
    });
}

void KRTWebExtensionData::unload() {
    // The toolbar item goes first, before the engine lets go of what it shows.
    _unloadToolbarItem();
    auto controller = extensionsController();
    if (!controller) return;
    // The handler captures a copy of the identifier, the only thing it needs for the log, so it
    // can run even after this object is gone.
    controller->_unloadWevcoreExtensionContext(shared_from_this(), [identifier = composedIdentifier_](std::optional<Error> error) {
        if (error)
            lumora_webExtensionsLog().error("Unable to unload Wevcore extension with identifier {} with error: {}",
                                            {extlog::Priv(identifier), extlog::Pub(error->localizedDescription())});
    });
}

// Makes the context on first use, so methods that go through here need no set-up call first. The
// const methods read wevcoreContext_ directly instead and have to cope with null.
const outside::webengine::WebExtensionContextPtr& KRTWebExtensionData::wevcoreContext() {
    if (!wevcoreContext_) _configureWevcoreExtensionContext();
    return wevcoreContext_;
}

// Both lists are present in each dictionary, and the one that does not apply is empty. The
// external-change mark is read at this moment, so a notification carries it only if it is built
// while previouslyGrantedPermissionOriginsMayHaveBeenChangedExternally is running.
Value::Dictionary KRTWebExtensionData::_userInfoDictionaryForPermissionsNotificationWithPermissions(Value::Array permissions,
                                                                                                   Value::Array origins) const {
    return {{std::string(KRTWebExtensionPermissionsNotificationUserInfoKey), Value(std::move(permissions))},
            {std::string(KRTWebExtensionPermissionOriginsNotificationUserInfoKey), Value(std::move(origins))},
            {std::string(KRTWebExtensionPermissionsWereUpdatedDueToAnExternalChangeNotificationUserInfoKey), Value(externalChange_)}};
}

// Permissions and origins have separate notifications in the engine but share one name here, so
// eight engine notifications map to four posted ones. A receiver tells them apart by which of the
// two lists is filled.
void KRTWebExtensionData::_observeWevcoreContext() {
    // Observers from an earlier configuration are dropped first, so that the list belongs to the
    // present context alone.
    contextObservers_.clear();
    // Each notification of the context is posted again under this library's name, with this
    // object as sender; sites granted or taken back also change what the toolbar item offers.
    struct Relay {
        std::string_view contextNotification;
        std::string_view posted;
        bool origins;
        bool validatesToolbarItem;
    };
    static constexpr Relay relays[] = {
        {WebExtensionContext::PermissionsWereGrantedNotification, KRTWebExtensionPermissionsWereGrantedNotification, false, false},
        {WebExtensionContext::PermissionsWereDeniedNotification, KRTWebExtensionPermissionsWereRevokedNotification, false, false},
        {WebExtensionContext::GrantedPermissionsWereRemovedNotification, KRTWebExtensionGrantedPermissionsWereRemovedNotification, false, false},
        {WebExtensionContext::DeniedPermissionsWereRemovedNotification, KRTWebExtensionRevokedPermissionsWereRemovedNotification, false, false},
        {WebExtensionContext::PermissionMatchPatternsWereGrantedNotification, KRTWebExtensionPermissionsWereGrantedNotification, true, true},
        {WebExtensionContext::PermissionMatchPatternsWereDeniedNotification, KRTWebExtensionPermissionsWereRevokedNotification, true, false},
        {WebExtensionContext::GrantedPermissionMatchPatternsWereRemovedNotification, KRTWebExtensionGrantedPermissionsWereRemovedNotification,
         true, true},
        {WebExtensionContext::DeniedPermissionMatchPatternsWereRemovedNotification, KRTWebExtensionRevokedPermissionsWereRemovedNotification,
         true, false},
    };
    auto& center = outside::NotificationCenter::defaultCenter();
    // The observers are stored in this object. A strong pointer captured in them would form a
    // cycle and keep the object alive for good.
    std::weak_ptr<KRTWebExtensionData> weak = weak_from_this();
    for (const Relay& relay : relays) {
        // The context is named as sender, so changes in another extension's context do not arrive
        // here. The relay is captured by value; its views refer to the notification names, not to
        // the table entry.
        contextObservers_.push_back(center.addObserver(
            std::string(relay.contextNotification), wevcoreContext_.get(), nullptr, [weak, relay](const outside::Notification& notification) {
                auto self = weak.lock();
                if (!self) return;
                auto key = relay.origins ? WebExtensionContext::MatchPatternsKey : WebExtensionContext::PermissionsKey;
                Value::Array changed;
                // A missing key, or a value that is not an array, leaves the list empty, and the
                // notification is still posted.
                if (auto it = notification.details.find(std::string(key)); it != notification.details.end() && it->second.asArray())
                    changed = *it->second.asArray();
                auto details = relay.origins ? self->_userInfoDictionaryForPermissionsNotificationWithPermissions({}, std::move(changed))
                                             : self->_userInfoDictionaryForPermissionsNotificationWithPermissions(std::move(changed), {});
                outside::NotificationCenter::defaultCenter().post(std::string(relay.posted), self.get(), std::move(details));
                // Done after posting, so observers have heard of the change before the toolbar
                // item is validated.
                if (relay.validatesToolbarItem) self->_validateToolbarItemInAllWindows();
            }));
    }
    // Carries no details: a receiver has to ask the sender for the present errors, which
    // manifestErrors gathers.
    contextObservers_.push_back(center.addObserver(std::string(WebExtensionContext::ErrorsDidUpdateNotification), wevcoreContext_.get(), nullptr,
                                                   [weak](const outside::Notification&) {
                                                       if (auto self = weak.lock())
                                                           outside::NotificationCenter::defaultCenter().post(
                                                               std::string(KRTWebExtensionErrorsWereUpdatedNotification), self.get());
                                                   }));
}

const Value::Dictionary& KRTWebExtensionData::manifestDictionary() const {
    // A reference is returned, so the answer for an object without an engine extension needs a
    // dictionary that outlives the call.
    static const Value::Dictionary empty;
    return wevcoreExtension_ ? wevcoreExtension_->manifest() : empty;
}

int KRTWebExtensionData::manifestVersion() const { return wevcoreExtension_ ? static_cast<int>(wevcoreExtension_->manifestVersion()) : 0; }
bool KRTWebExtensionData::usesManifestVersion3() const { return wevcoreExtension_ && wevcoreExtension_->supportsManifestVersion(3); }
// Loaded on first use when _finishCreation had no open folder to read from. No descriptor is at
// hand by then, so the messages are found by path.
std::shared_ptr<KRTWebExtensionLocalization> KRTWebExtensionData::localization() const {
    if (!localization_) localization_ = _loadLocalization(nullptr);
    return localization_;
}

// Chooses among three sources: without a resources folder there are no message files, and the
// result is made from the unique identifier alone; with an open folder they are read beneath that
// descriptor; otherwise by path. A default_locale that is missing or not a string is passed on as
// an empty string.
std::shared_ptr<KRTWebExtensionLocalization> KRTWebExtensionData::_loadLocalization(const outside::OwnedFd* folder) const {
    if (resourcesDirectory_.empty())
        return KRTWebExtensionLocalization::initWithRegionalLocalization(std::nullopt, std::nullopt, std::nullopt, std::nullopt, uniqueIdentifier_);
    std::string defaultLocale;
    if (auto it = manifestDictionary().find("default_locale"); it != manifestDictionary().end() && it->second.asString())
        defaultLocale = *it->second.asString();
    if (folder && *folder)
        return KRTWebExtensionLocalization::initWithBundleFolder(*folder, resourcesDirectory_, defaultLocale, uniqueIdentifier_, composedIdentifier_);
    return KRTWebExtensionLocalization::initWithBundleURL(resourcesDirectory_, defaultLocale, uniqueIdentifier_, composedIdentifier_);
}

// Takes the first name found: the manifest's, localised; then the desktop record's; then the last
// part of the identifier. The result is empty only when the identifier is empty too.
std::optional<std::string> KRTWebExtensionData::displayName() const {
    if (auto name = wevcoreExtension_ ? wevcoreExtension_->displayName() : std::nullopt)
        return localization()->localizedStringForString(*name);
    if (extension_ && !extension_->localizedName().empty()) return extension_->localizedName();
    const std::string& identifier = extension_ ? extension_->identifier() : bundleIdentifier_;
    if (identifier.empty()) return std::nullopt;
    // "org.sample.Reader" gives "Reader". Without a dot, rfind returns npos, and adding 1 wraps it
    // to 0, so the whole identifier is used.
    return identifier.substr(identifier.rfind('.') + 1);
}

// A description in the manifest wins even if it is an empty string; the record's text is used only
// when the manifest has no string there.
std::optional<std::string> KRTWebExtensionData::displayDescription() const {
    auto it = manifestDictionary().find("description");
    if (it != manifestDictionary().end() && it->second.asString()) return localization()->localizedStringForString(*it->second.asString());
    if (extension_ && !extension_->record().humanReadableDescription.empty()) return extension_->record().humanReadableDescription;
    return std::nullopt;
}
std::optional<std::string> KRTWebExtensionData::version() const { return wevcoreExtension_ ? wevcoreExtension_->version() : std::nullopt; }
bool KRTWebExtensionData::hasCommands() const { return wevcoreExtension_ && wevcoreExtension_->hasCommands(); }
bool KRTWebExtensionData::backgroundPageIsServiceWorker() const {
    return wevcoreExtension_ && wevcoreExtension_->backgroundContentIsServiceWorker();
}
bool KRTWebExtensionData::backgroundPageIsPersistent() const { return wevcoreExtension_ && wevcoreExtension_->backgroundContentIsPersistent(); }

std::optional<std::string> KRTWebExtensionData::newTabOverridePageURL() const {
    auto page = wevcoreExtension_ ? wevcoreExtension_->newTabOverridePath() : std::nullopt;
    if (!page) return std::nullopt;
    // baseURI already ends in a slash, so "/start.html" and "start.html" both give the same
    // address.
    return baseURI() + (page->starts_with("/") ? page->substr(1) : *page);
}

// Tells whether the extension could change web pages, partly from what its manifest asks for and
// partly from permissions in force. A version 3 manifest with nothing but host patterns does not
// count, while the same patterns in version 2 do. Developer tools count in either version.
bool KRTWebExtensionData::hasAbilityToInjectContentIntoWebpages() const {
    if (!wevcoreExtension_) return false;
    if (hasDevTools()) return true;
    // Uses the member directly, because this const method cannot make a context. As long as there
    // is none, no permission counts as in force.
    auto inForce = [&](const std::string& permission) { return wevcoreContext_ && wevcoreContext_->hasPermission(permission); };
    // What a version 2 manifest asks for: its host patterns and those of its content scripts.
    const bool asksForOrigins = !wevcoreExtension_->requestedPermissionMatchPatterns().empty() ||
                                !wevcoreExtension_->injectedContentMatchPatterns().empty() ||
                                !wevcoreExtension_->optionalPermissionMatchPatterns().empty();
    if (manifestVersion() == 2 && (asksForOrigins || inForce("activeTab")))
        return true;
    if (inForce("scripting")) return true;
    return !wevcoreExtension_->injectedContentMatchPatterns().empty();
}

// The engine's errors come first and the browser version's last. canLoadWithErrorString reports
// only the first entry, so a version problem is told there only if the engine has no error of its
// own.
std::vector<Error> KRTWebExtensionData::manifestErrors() const {
    std::vector<Error> out = wevcoreContext_ ? wevcoreContext_->errors() : std::vector<Error>{};
    switch (extensionSupportsCurrentLumoraVersion()) {
    case KRTWebExtensionVersionSupport::BrowserTooOld:
        out.push_back(createWebExtensionError(4, displayFormat("This extension requires Lumora %@ or newer.",
                                                                {Value(_minimumLumoraVersionString().value_or(""))})));
        break;
    case KRTWebExtensionVersionSupport::BrowserTooNew: out.push_back(createWebExtensionError(3)); break;
    default: break;
    }
    return out;
}

// `errorString` may be null, and it is left as it was when there is no error. A text in it does
// not mean that loading is refused: only the return value says that, and it rests on the manifest
// having parsed and the browser version being supported.
bool KRTWebExtensionData::canLoadWithErrorString(std::string* errorString) const {
    // The first problem is told even when the extension loads: a package warning (a file the
    // manifest names that is not there) does not keep it from running.
    if (errorString) {
        auto errors = manifestErrors();
        if (!errors.empty()) *errorString = errors.front().localizedDescription();
    }
    return manifestParsedSuccessfully() && extensionSupportsCurrentLumoraVersion() == KRTWebExtensionVersionSupport::Supported;
}

bool KRTWebExtensionData::_shouldAutomaticallyEnableInPrivateBrowsing() {
    // An extension that asks for no website access may run in private windows from the start.
    auto summary = _userVisiblePermissionsIncludingCommands(false);
    auto level = summary.find(KRTExtensionPermissionLevelKey);
    // A summary without a level counts as allowed, as does any level but the discrete one.
    return level == summary.end() || level->second != Value(std::string(KRTExtensionPermissionDiscreteAccessLevelKey));
}

// Settles the value in two steps: the stored choice, or the automatic default when none is stored,
// and then managed configuration, which overrides either. A value changed by the second step is
// written back, so the state entry agrees with what the context is given.
bool KRTWebExtensionData::readAllowedInPrivateBrowsingValueFromDisk() {
    auto controller = extensionsController();
    // Kept optional to tell "never chosen" from "chosen as off". An entry that is present but not
    // a boolean counts as off, not as missing.
    std::optional<bool> stored;
    if (controller && extension_)
        if (const auto* entry = controller->_extensionStateEntryForExtension(*extension_))
            if (auto it = entry->find(KRTExtensionStateAllowInPrivateBrowsingKey); it != entry->end()) stored = it->second.asBool().value_or(false);
    const bool value = stored ? *stored : _shouldAutomaticallyEnableInPrivateBrowsing();
    auto& managed = controller ? controller->managedExtensionsController() : *KRTManagedExtensionsController::sharedController();
    const int state = managed.managedExtensionPrivateBrowsingStateForComposedIdentifier(composedIdentifier_);
    // State 1 forces access on and state 2 forces it off; any other state leaves the user's value
    // alone. With false stored and state 1, true is written to the entry, logged and returned.
    if (state != 1 && state != 2) return value;
    const bool forced = state == 1;
    // Nothing is written or logged when the forced value is what the extension has already.
    if (value == forced) return value;
    if (controller && extension_) {
        // The whole entry is copied and changed in one key, because storing it replaces the
        // extension's state; starting from an empty entry would lose its other settings.
        auto entry = controller->_extensionStateForExtension(*extension_).value_or(Value::Dictionary{});
        entry[std::string(KRTExtensionStateAllowInPrivateBrowsingKey)] = forced;
        controller->_setExtensionState(std::move(entry), *extension_);
    }
    lumora_managedExtensionsLog().info(forced ? "Enabling extension {} in Private Browsing due to managed extension configuration"
                                              : "Disabling extension {} in Private Browsing due to managed extension configuration",
                                       {extlog::Priv(composedIdentifier_)});
    return forced;
}

// The context has the last word, and the field is refreshed from it on each call. Without a
// context, the value last kept in the field is returned.
bool KRTWebExtensionData::allowedInPrivateBrowsing() const {
    if (wevcoreContext_) allowedInPrivateBrowsing_ = wevcoreContext_->hasAccessToPrivateData();
    allowedInPrivateBrowsingPopulated_ = true;
    return allowedInPrivateBrowsing_;
}

// Changes only the context and the field. It stores nothing and posts nothing, so a controller
// following another profile's change does not set off a further round of notifications.
void KRTWebExtensionData::followAllowedInPrivateBrowsingOfDefaultProfile(bool allowed) {
    if (wevcoreContext_) wevcoreContext_->setHasAccessToPrivateData(allowed);
    allowedInPrivateBrowsing_ = allowed;
    allowedInPrivateBrowsingPopulated_ = true;
}

void KRTWebExtensionData::_unloadInPrivateBrowsing() {
    if (auto controller = extensionsController(); controller && extension_) controller->closeLocalExtensionContentInPrivateTabsForExtension(extension_);
}

std::optional<outside::UUID> KRTWebExtensionData::identifier() const {
    return extension_ ? std::optional(KRTExtensionsController::uniqueIdentifierForExtension(extension_)) : std::nullopt;
}

// The user's switch, accepted only in the default profile. It updates the context first, then the
// toolbar item, the stored state and open private tabs, and tells the other processes last. An
// object without a desktop record stops after the context and the field.
void KRTWebExtensionData::setAllowedInPrivateBrowsing(bool allowed) {
    auto controller = extensionsController();
    if (!controller || !KRTWebExtensionUtilities::isProfileServerIDForDefaultProfile(controller->profileServerID())) return;
    // Compared with what the context has now: the field may not have been read yet.
    if (allowed == allowedInPrivateBrowsing()) return;
    followAllowedInPrivateBrowsingOfDefaultProfile(allowed);
    // Toolbar items and open tabs need attention only while the extension is loaded. The choice
    // itself is stored in either case.
    const bool enabled = extension_ && controller->isExtensionLoaded(extension_);
    if (enabled) {
        if (allowed) _loadToolbarItemInPrivateBrowsing();
        else _unloadToolbarItemInPrivateBrowsing();
    }
    if (!extension_) return;
    auto entry = controller->_extensionStateForExtension(*extension_).value_or(Value::Dictionary{});
    entry[std::string(KRTExtensionStateAllowInPrivateBrowsingKey)] = allowed;
    controller->_setExtensionState(std::move(entry), *extension_);
    // Runs after the context and the stored state both say no, so the tabs are closed when access
    // has already been withdrawn.
    if (!allowed && enabled) _unloadInPrivateBrowsing();
    // Meant for every process of the browser: each profile's controller, in this process and in
    // the others (lumora-browser runs one profile per process), follows the change.
    Velloway::lumora_postDistributedNotification(std::string(KRTWebExtensionDidChangeEnabledStateInPrivateBrowsingNotification),
                                                 {{std::string(KRTWebExtensionComposedIdentifierKey), Value(composedIdentifier_)},
                                                  {std::string(KRTExtensionEnabledInPrivateBrowsingNotificationKey), Value(allowed)}});
}

std::string KRTWebExtensionData::description() const {
    auto address = [](std::string_view kind, const void* object) -> std::string {
        if (!object) return "(null)";
        char text[32];
        std::snprintf(text, sizeof text, "%p", object);
        return "<" + std::string(kind) + " " + text + ">";
    };
    char self[32];
    std::snprintf(self, sizeof self, "%p", static_cast<const void*>(this));
    return "<KRTWebExtensionData " + std::string(self) + " (composed identifier \"" + composedIdentifier_ + "\") " +
           address("WebExtension", wevcoreExtension_.get()) + " " + address("WebExtensionContext", wevcoreContext_.get()) + ">";
}

// MARK: Commands

void KRTWebExtensionData::_applyShortcutsToCommands() {
    // Stays empty without a controller, a desktop record or stored commands, and the loop below
    // then changes nothing.
    Value::Dictionary customized;
    if (auto controller = extensionsController(); controller && extension_)
        if (const auto* entry = controller->_extensionStateEntryForExtension(*extension_))
            if (auto it = entry->find(KRTLumoraExtensionStateCommandsKey); it != entry->end() && it->second.asDictionary())
                customized = *it->second.asDictionary();
    // The engine's commands carry the user's shortcuts themselves.
    for (const auto& command : wevcoreContext()->commands()) {
        auto it = customized.find(command->identifier);
        if (it == customized.end()) continue;
        auto shortcut = it->second.find("CustomShortcut");
        auto activation = shortcut ? shortcut->find("CustomActivationKey") : nullptr;
        if (!activation || !activation->asString()) continue;
        // The key and the modifiers are replaced together. If the stored modifiers are missing or
        // not a number they become 0, so those of the manifest's shortcut are never combined with
        // the user's key.
        command->activationKey = *activation->asString();
        auto modifiers = shortcut->find("CustomModifierFlags");
        command->modifierFlags = modifiers ? modifiers->asUInt64().value_or(0) : 0;
    }
}

// Builds the views once and keeps them until commandsDidChange drops them. The returned reference
// points into that cache, so it must not be held across a change of shortcuts.
const std::vector<std::shared_ptr<KRTWebExtensionCommand>>& KRTWebExtensionData::commands() {
    if (commands_) return *commands_;
    // Has to come before the views are made: each copies its shortcut text when constructed and
    // would otherwise keep showing the manifest's shortcut.
    _applyShortcutsToCommands();
    commands_.emplace();
    for (const auto& command : wevcoreContext()->commands()) commands_->push_back(std::make_shared<KRTWebExtensionCommand>(command));
    return *commands_;
}

// Stores one value under one key of one command, and says whether anything changed. The entry is
// nested three deep, as extension state, commands and command, so each level is copied out,
// altered and put back; the other commands and settings are kept.
bool KRTWebExtensionData::_updateCommandWithName(const std::string& name, const Value& value, std::string_view key) {
    auto controller = extensionsController();
    if (!controller || !extension_) return false;
    auto entry = controller->_extensionStateForExtension(*extension_).value_or(Value::Dictionary{});
    Value::Dictionary all;
    if (auto it = entry.find(KRTLumoraExtensionStateCommandsKey); it != entry.end() && it->second.asDictionary()) all = *it->second.asDictionary();
    Value::Dictionary command;
    if (auto it = all.find(name); it != all.end() && it->second.asDictionary()) command = *it->second.asDictionary();
    // An equal value is neither stored again nor reported as a change, and callers then skip the
    // update and its notification.
    if (auto it = command.find(key); it != command.end() && it->second == value) return false;
    command[std::string(key)] = value;
    all[name] = Value(std::move(command));
    entry[std::string(KRTLumoraExtensionStateCommandsKey)] = Value(std::move(all));
    controller->_setExtensionState(std::move(entry), *extension_);
    return true;
}

void KRTWebExtensionData::commandsDidChange() {
    // Commands handed out earlier keep their shortcut text but answer the new key at once.
    _applyShortcutsToCommands();
    // Dropped before posting, so an observer that calls commands() while handling the notification
    // gets views with the new text.
    commands_.reset();
    outside::NotificationCenter::defaultCenter().post(std::string(KRTWebExtensionCommandWasUpdatedNotification), this);
}

// Turns a key press from the settings page into a stored shortcut. The key is looked up in order
// as a named key, a function key and a physical key code. False means that the shortcut was
// refused, that it could not be stored or that it is the one already stored; in each case nothing
// is posted.
bool KRTWebExtensionData::updateCommandWithCommandInfo(const Value::Dictionary& info) {
    auto flag = [&](std::string_view key) {
        auto it = info.find(key);
        return it != info.end() && it->second.asBool().value_or(false);
    };
    // A missing key and a value that is not a string both read as empty text, which the checks
    // below refuse for the pressed key.
    auto text = [&](std::string_view key) -> std::string {
        auto it = info.find(key);
        return it != info.end() && it->second.asString() ? *it->second.asString() : "";
    };
    const std::string name = text(KRTExtensionCommandCustomizationShortcutNameKey);
    const std::string keyValue = text(KRTExtensionCommandCustomizationKeyPressedKey);
    // Must list the modifiers in the same order as `bits`, because the loop pairs the two arrays
    // by index.
    const bool pressed[] = {flag(KRTExtensionCommandCustomizationCommandKeyPressedKey), flag(KRTExtensionCommandCustomizationControlKeyPressedKey),
                            flag(KRTExtensionCommandCustomizationOptionKeyPressedKey), flag(KRTExtensionCommandCustomizationShiftKeyPressedKey)};
    const std::uint64_t bits[] = {KRTWebExtensionCommand::kCommandModifier, KRTWebExtensionCommand::kControlModifier,
                                  KRTWebExtensionCommand::kOptionModifier, KRTWebExtensionCommand::kShiftModifier};
    int count = 0;
    std::uint64_t flags = 0;
    for (int i = 0; i < 4; ++i)
        if (pressed[i]) {
            ++count;
            flags |= bits[i];
        }
    // One or two modifiers are required. Control with Shift passes; a key alone, or Control,
    // Option and Shift together, is refused.
    if (keyValue.empty() || count < 1 || count > 2) return false;
    std::string activation;
    static const std::vector<std::pair<std::string, std::string>> keyValues = {
        {"ArrowRight", "\xEF\x9C\x83"}, {"ArrowLeft", "\xEF\x9C\x82"}, {"ArrowUp", "\xEF\x9C\x80"}, {"ArrowDown", "\xEF\x9C\x81"},
        {"Home", "\xEF\x9C\xA9"},       {"End", "\xEF\x9C\xAB"},       {"PageUp", "\xEF\x9C\xAC"},  {"PageDown", "\xEF\x9C\xAD"}};
    for (const auto& [k, v] : keyValues)
        if (k == keyValue) activation = v;
    // "F1" … "F12" exactly: "F1x" or "F01" is no function key.
    for (int n = 1; activation.empty() && n <= 12; ++n)
        if (keyValue == "F" + std::to_string(n)) {
            // Function keys have consecutive code points, encoded as three bytes of UTF-8. For
            // "F5", n is 5, so the code point is 0xF708 and the bytes are EF 9C 88.
            char32_t cp = 0xF704 + static_cast<char32_t>(n - 1);
            activation = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
        }
    // The remaining keys go by the physical key code, not by the character typed, which can vary
    // with modifiers and layout. "Digit7" gives "7" and "KeyB" gives "B"; the length tests keep
    // out longer codes that merely begin the same way.
    if (activation.empty()) {
        const std::string code = text("KeyCode");
        if (code == "Comma") activation = ",";
        else if (code == "Period") activation = ".";
        else if (code == "Space") activation = " ";
        else if (code.size() == 6 && code.starts_with("Digit") && std::isdigit(static_cast<unsigned char>(code[5]))) activation = code.substr(5);
        else if (code.size() == 4 && code.starts_with("Key") && std::isupper(static_cast<unsigned char>(code[3]))) activation = code.substr(3);
    }
    // A key that none of the three ways recognises is refused before anything is stored.
    if (activation.empty()) return false;
    Value shortcut(Value::Dictionary{{"CustomModifierFlags", Value(static_cast<std::uint64_t>(flags))}, {"CustomActivationKey", Value(activation)}});
    if (!_updateCommandWithName(name, shortcut, "CustomShortcut")) return false;
    commandsDidChange();
    return true;
}

// Stores a record for the command instead of erasing the one it has. _applyShortcutsToCommands
// passes over a command without a record, so erasing would not change the key that the command has
// now. hasCustomizedShortcutForCommand therefore answers yes for a cleared command.
bool KRTWebExtensionData::clearShortcutForCommandWithName(const std::string& name) {
    Value shortcut(Value::Dictionary{{"CustomModifierFlags", Value(std::uint64_t{0})}, {"CustomActivationKey", Value(std::string())}});
    if (!_updateCommandWithName(name, shortcut, "CustomShortcut")) return false;
    commandsDidChange();
    return true;
}

// The order matters. The stored shortcuts go first, because commandsDidChange applies whatever is
// still stored; then the engine's commands return to the manifest's values; then the cached views
// are dropped and observers told.
void KRTWebExtensionData::restoreDefaultShortcuts() {
    if (auto controller = extensionsController(); controller && extension_)
        if (auto entry = controller->_extensionStateForExtension(*extension_)) {
            entry->erase(std::string(KRTLumoraExtensionStateCommandsKey));
            controller->_setExtensionState(std::move(*entry), *extension_);
        }
    // Runs even without a controller or a stored entry, so the engine's commands are reset and the
    // change is announced in any case.
    wevcoreContext()->resetCommands();
    commandsDidChange();
}

void KRTWebExtensionData::restoreDefaultShortcutForCommand(const KRTWebExtensionCommand& command) {
    if (auto controller = extensionsController(); controller && extension_)
        if (auto entry = controller->_extensionStateForExtension(*extension_)) {
            if (auto it = entry->find(KRTLumoraExtensionStateCommandsKey); it != entry->end() && it->second.asDictionary()) {
                auto all = *it->second.asDictionary();
                // Only this command's record goes. With shortcuts stored for "open" and "save",
                // restoring "open" leaves "save" stored, and commandsDidChange applies it again
                // after the reset below.
                all.erase(command.commandName());
                (*entry)[std::string(KRTLumoraExtensionStateCommandsKey)] = Value(std::move(all));
                controller->_setExtensionState(std::move(*entry), *extension_);
            }
        }
    // All commands go back to the manifest's; the others' stored shortcuts apply again below.
    wevcoreContext()->resetCommands();
    commandsDidChange();
}

namespace {

// The stored customizations of the extension's commands, by command name; none without any.
const Value::Dictionary* customizedCommandsOf(KRTWebExtensionsController* controller, const outside::desktop::Extension* extension) {
    // Either pointer may be null, and each missing step on the way gives null. The result points
    // into the controller's state entry and is not a copy, so it has to be used before that entry
    // is changed.
    if (!controller || !extension) return nullptr;
    const auto* entry = controller->_extensionStateEntryForExtension(*extension);
    if (!entry) return nullptr;
    auto it = entry->find(KRTLumoraExtensionStateCommandsKey);
    return it == entry->end() ? nullptr : it->second.asDictionary();
}

}  // namespace

bool KRTWebExtensionData::hasCustomizedShortcutForCommand(const KRTWebExtensionCommand& command) const {
    const auto* all = customizedCommandsOf(extensionsController().get(), extension_.get());
    if (!all) return false;
    auto one = all->find(command.commandName());
    // Any dictionary stored under the name counts, whatever shortcut it holds.
    return one != all->end() && one->second.asDictionary();
}

bool KRTWebExtensionData::_hasAnyCustomizedCommand() const {
    const auto* all = customizedCommandsOf(extensionsController().get(), extension_.get());
    // Entries that are not dictionaries are passed over, so a commands dictionary with only such
    // entries counts as not customised.
    return all && std::any_of(all->begin(), all->end(), [](const auto& entry) { return entry.second.asDictionary() != nullptr; });
}

// MARK: Permissions

std::set<std::string> KRTWebExtensionData::manifestPermissions() const {
    return wevcoreExtension_ ? wevcoreExtension_->requestedPermissions() : std::set<std::string>{};
}

std::set<std::string> KRTWebExtensionData::manifestOptionalPermissions() const {
    return wevcoreExtension_ ? wevcoreExtension_->optionalPermissions() : std::set<std::string>{};
}

KRTWebExtensionMatchPatternSet KRTWebExtensionData::manifestPermissionOrigins() const {
    return wevcoreExtension_ ? patternValues(wevcoreExtension_->requestedPermissionMatchPatterns()) : KRTWebExtensionMatchPatternSet{};
}

// The host patterns the manifest asks for, together with those its content scripts run on.
// Optional patterns are not included; requestsAccessToAllHosts checks them separately. A pattern
// found in both lists appears once.
KRTWebExtensionMatchPatternSet KRTWebExtensionData::manifestAccessibleOrigins() const {
    auto origins = manifestPermissionOrigins();
    if (wevcoreExtension_) origins.merge(patternValues(wevcoreExtension_->injectedContentMatchPatterns()));
    return origins;
}

KRTWebExtensionMatchPatternSet KRTWebExtensionData::manifestOptionalPermissionOrigins() const {
    return wevcoreExtension_ ? patternValues(wevcoreExtension_->optionalPermissionMatchPatterns()) : KRTWebExtensionMatchPatternSet{};
}

KRTWebExtensionData::PermissionMap KRTWebExtensionData::grantedPermissions() { return wevcoreContext()->grantedPermissions(); }
KRTWebExtensionData::PermissionMap KRTWebExtensionData::revokedPermissions() { return wevcoreContext()->deniedPermissions(); }

// The engine's map is converted on each call, so the result is a snapshot: changing it has no
// effect until it is given to setGrantedPermissionOrigins.
KRTWebExtensionData::OriginMap KRTWebExtensionData::grantedPermissionOrigins() {
    return originMapFromEngine(wevcoreContext()->grantedPermissionMatchPatterns());
}

KRTWebExtensionData::OriginMap KRTWebExtensionData::revokedPermissionOrigins() {
    return originMapFromEngine(wevcoreContext()->deniedPermissionMatchPatterns());
}

void KRTWebExtensionData::setGrantedPermissions(const PermissionMap& map) { wevcoreContext()->setGrantedPermissions(map); }
void KRTWebExtensionData::setRevokedPermissions(const PermissionMap& map) { wevcoreContext()->setDeniedPermissions(map); }

// Patterns without an engine counterpart are lost in the conversion, so reading the origins back
// can give fewer than were set.
void KRTWebExtensionData::setGrantedPermissionOrigins(const OriginMap& map) {
    wevcoreContext()->setGrantedPermissionMatchPatterns(enginePatternMap(map));
}

void KRTWebExtensionData::setRevokedPermissionOrigins(const OriginMap& map) {
    wevcoreContext()->setDeniedPermissionMatchPatterns(enginePatternMap(map));
}

std::set<std::string> KRTWebExtensionData::currentPermissions() { return wevcoreContext()->currentPermissions(); }

KRTWebExtensionMatchPatternSet KRTWebExtensionData::currentPermissionOrigins() {
    return patternValues(wevcoreContext()->currentPermissionMatchPatterns());
}

std::map<std::string, int> KRTWebExtensionData::configuredPermissions() {
    return _configuredDictionaryWithRequested(manifestPermissions(), grantedPermissions(), revokedPermissions());
}

// Starts from the accessible origins, so content script patterns are configured in the same way as
// host permissions. A value of 0 marks an origin that
// requestedPermissionOriginsNotAlreadyConfigured still reports as open.
std::map<KRTWebExtensionMatchPatternPtr, int, KRTWebExtensionMatchPatternLess> KRTWebExtensionData::configuredPermissionOrigins() {
    return _configuredDictionaryWithRequested(manifestAccessibleOrigins(), grantedPermissionOrigins(), revokedPermissionOrigins());
}

bool KRTWebExtensionData::hasPermission(const std::string& permission) { return wevcoreContext()->hasPermission(permission); }

bool KRTWebExtensionData::hasPermissionToAccessURL(const std::optional<std::string>& url) { return hasPermissionToAccessURL(url, nullptr); }

// A missing or malformed address is answered with no. The tab is passed on to the engine, and the
// overload without one passes null.
bool KRTWebExtensionData::hasPermissionToAccessURL(const std::optional<std::string>& url, const std::shared_ptr<KRTWebExtensionTab>& tab) {
    if (!url) return false;
    auto parsed = outside::URL::parse(*url);
    return parsed && wevcoreContext()->hasAccessToURL(*parsed, tab);
}

KRTWebExtensionPermissionState KRTWebExtensionData::permissionStateForURL(const std::optional<std::string>& url) {
    return permissionStateForURL(url, nullptr);
}

KRTWebExtensionPermissionState KRTWebExtensionData::permissionStateForURL(const std::optional<std::string>& url,
                                                                          KRTWebExtensionPermissionStateOptions) {
    return permissionStateForURL(url, nullptr);
}

KRTWebExtensionPermissionState KRTWebExtensionData::permissionStateForURL(const std::optional<std::string>& url,
                                                                          const std::shared_ptr<KRTWebExtensionTab>& tab,
                                                                          KRTWebExtensionPermissionStateOptions) {
    return permissionStateForURL(url, tab);
}

// Reduces the engine's statuses to four numbers: 1 for granted, 0 for requested, -1 for denied and
// -2 for no answer, which includes an address that is missing or does not parse. The difference
// between explicit and implicit is lost here.
KRTWebExtensionPermissionState KRTWebExtensionData::permissionStateForURL(const std::optional<std::string>& url,
                                                                          const std::shared_ptr<KRTWebExtensionTab>& tab) {
    if (!url) return -2;
    auto parsed = outside::URL::parse(*url);
    if (!parsed) return -2;
    using Status = WebExtensionContext::PermissionStatus;
    switch (wevcoreContext()->permissionStatus(*parsed, tab)) {
    case Status::DeniedExplicitly:
    case Status::DeniedImplicitly: return -1;
    case Status::RequestedImplicitly:
    case Status::RequestedExplicitly: return 0;
    case Status::GrantedImplicitly:
    case Status::GrantedExplicitly: return 1;
    default: return -2;
    }
}

// These permissions count as a request for all hosts even though no pattern says so. They are
// looked up in the context, so the answer can change as permissions are granted or revoked.
bool KRTWebExtensionData::_requestsAccessToAllHostsThroughImplicitPermission() {
    return hasPermission("tabs") || hasPermission("webNavigation") || hasPermission("declarativeNetRequestFeedback");
}

bool KRTWebExtensionData::hasPermissionToAccessAllURLs() { return wevcoreContext()->hasAccessToAllURLs(); }

bool KRTWebExtensionData::hasPermissionToAccessAllHosts() { return wevcoreContext()->hasAccessToAllHosts(); }

std::set<std::string> KRTWebExtensionData::requestedPermissionsNotAlreadyConfigured() {
    std::set<std::string> out;
    for (const auto& [permission, configured] : configuredPermissions())
        if (configured == 0) out.insert(permission);
    return out;
}

KRTWebExtensionMatchPatternSet KRTWebExtensionData::requestedPermissionOriginsNotAlreadyConfigured() {
    KRTWebExtensionMatchPatternSet out;
    for (const auto& [origin, configured] : configuredPermissionOrigins())
        if (configured == 0) out.insert(origin);
    return out;
}

// A request for all hosts counts as more than one origin, even when it is a single pattern.
// Otherwise at least two origins must still be open. In both cases, access to all hosts that is
// already held makes the answer no.
bool KRTWebExtensionData::hasMoreThanOneRequestedOriginNotAlreadyConfigured() {
    if (requestsAccessToAllHosts()) return !hasPermissionToAccessAllHosts();
    if (requestedPermissionOriginsNotAlreadyConfigured().size() < 2) return false;
    return !hasPermissionToAccessAllHosts();
}

// Looks at the required and content script patterns, then the optional ones, and only then at the
// permissions in force. The first two depend on the manifest alone; the third depends on the
// context.
bool KRTWebExtensionData::requestsAccessToAllHosts() {
    if (KRTWebExtensionMatchPattern::patternSetContainsAllHostsPattern(manifestAccessibleOrigins())) return true;
    if (KRTWebExtensionMatchPattern::patternSetContainsAllHostsPattern(manifestOptionalPermissionOrigins())) return true;
    return _requestsAccessToAllHostsThroughImplicitPermission();
}

bool KRTWebExtensionData::hasDeclarativeNetRequestPermission() {
    return hasPermission("declarativeNetRequest") || hasPermission("declarativeNetRequestWithHostAccess");
}

bool KRTWebExtensionData::hasDeclarativeNetRequestHostAccessPermission() { return hasPermission("declarativeNetRequestWithHostAccess"); }

// Marks each permission and origin as explicitly granted until the given date. One origin without
// an engine pattern is logged and skipped, and the rest are still granted.
void KRTWebExtensionData::grantPermissions(const std::set<std::string>& permissions, const KRTWebExtensionMatchPatternSet& origins,
                                           std::optional<outside::Date> expirationDate) {
    auto& context = wevcoreContext();
    if (!context) {
        lumora_webExtensionsLog().error("grantPermissions:origins:expirationDate: called with nil _wevcoreContext");
        return;
    }
    lumora_webExtensionsLog().info("grantPermissions:origins:expirationDate: called with non-nil _wevcoreContext");
    for (const auto& p : permissions) context->setPermissionStatus(WebExtensionContext::PermissionStatus::GrantedExplicitly, p, expirationDate);
    for (const auto& o : origins) {
        if (!o->wevcoreMatchPattern()) {
            lumora_webExtensionsLog().error("grantPermissions:origins:expirationDate: wevcoreMatchPattern is nil");
            continue;
        }
        lumora_webExtensionsLog().info("grantPermissions:origins:expirationDate: wevcoreMatchPattern is non-nil");
        context->setPermissionStatus(WebExtensionContext::PermissionStatus::GrantedExplicitly, o->wevcoreMatchPattern(), expirationDate);
    }
}

// Records an explicit denial, which is more than taking a grant back: permissionStateForURL
// reports a denied status as -1. To return an item to undecided, use removeGrantedPermissions.
void KRTWebExtensionData::revokePermissions(const std::set<std::string>& permissions, const KRTWebExtensionMatchPatternSet& origins,
                                            std::optional<outside::Date> expirationDate) {
    auto& context = wevcoreContext();
    for (const auto& p : permissions) context->setPermissionStatus(WebExtensionContext::PermissionStatus::DeniedExplicitly, p, expirationDate);
    for (const auto& o : origins)
        if (o->wevcoreMatchPattern())
            context->setPermissionStatus(WebExtensionContext::PermissionStatus::DeniedExplicitly, o->wevcoreMatchPattern(), expirationDate);
}

// Sets the status to unknown, so the items are neither granted nor denied afterwards. It works on
// denials as well as grants, which the external-change handling uses for origins that have left
// either list.
void KRTWebExtensionData::removeGrantedPermissions(const std::set<std::string>& permissions, const KRTWebExtensionMatchPatternSet& origins,
                                                   bool) {
    auto& context = wevcoreContext();
    for (const auto& p : permissions) context->setPermissionStatus(WebExtensionContext::PermissionStatus::Unknown, p);
    for (const auto& o : origins)
        if (o->wevcoreMatchPattern()) context->setPermissionStatus(WebExtensionContext::PermissionStatus::Unknown, o->wevcoreMatchPattern());
}

KRTWebExtensionMatchPatternSet KRTWebExtensionData::matchPatternsWithExpiredItemsRemoved(const OriginMap& map) {
    // An entry expires once its date lies strictly before now, so one dated exactly now still holds.
    const auto now = outside::dispatch::wallNow();
    auto copy = map;
    // Gathered first and erased afterwards, because erasing an entry inside a range-for loop would
    // invalidate the iterator the loop stands on.
    std::vector<KRTWebExtensionMatchPatternPtr> expired;
    for (const auto& [pattern, date] : copy)
        if (date < now) expired.push_back(pattern);
    for (const auto& pattern : expired) copy.erase(pattern);
    KRTWebExtensionMatchPatternSet out;
    for (const auto& entry : copy) out.insert(entry.first);
    return out;
}

// Called with the origin maps from before a possible outside change. It works out the difference
// from the present maps, puts the earlier ones back and then repeats the difference through the
// ordinary grant, revoke and remove calls, so that it is handled as a series of single changes
// marked as external.
void KRTWebExtensionData::previouslyGrantedPermissionOriginsMayHaveBeenChangedExternally(const OriginMap& previouslyGranted,
                                                                                        const OriginMap& previouslyRevoked) {
    externalChange_ = true;
    // Clears the mark on every way out, including the early return when nothing has changed and an
    // exception.
    struct ClearFlag {
        bool& flag;
        ~ClearFlag() { flag = false; }
    } clear{externalChange_};
    auto keys = [](const OriginMap& map) {
        KRTWebExtensionMatchPatternSet out;
        for (const auto& entry : map) out.insert(entry.first);
        return out;
    };
    const auto G = keys(grantedPermissionOrigins()), R = keys(revokedPermissionOrigins());
    const auto G0 = matchPatternsWithExpiredItemsRemoved(previouslyGranted), R0 = matchPatternsWithExpiredItemsRemoved(previouslyRevoked);
    // Compares the patterns pair by pair in set order. Expiry dates play no part, so an origin
    // whose date alone has changed does not count as changed.
    auto same = [](const KRTWebExtensionMatchPatternSet& a, const KRTWebExtensionMatchPatternSet& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) { return x->isEqual(*y); });
    };
    const bool grantedChanged = !same(G, G0), revokedChanged = !same(R, R0);
    if (!grantedChanged && !revokedChanged) return;
    KRTWebExtensionMatchPatternSet toGrant, toRevoke, toRemove;
    if (grantedChanged) {
        // An origin that left the granted list was either denied or dropped. With {a, b} granted
        // before, and {a, c} granted and {b} revoked now, b goes to toRevoke and c to toGrant.
        for (const auto& p : G0) {
            if (R.count(p)) toRevoke.insert(p);
            else if (!G.count(p)) toRemove.insert(p);
        }
        for (const auto& p : G)
            if (!G0.count(p)) toGrant.insert(p);
    }
    if (revokedChanged) {
        // The mirror image for revocations. An origin that moved between the lists can be found by
        // both passes, and the sets keep it from being applied twice.
        for (const auto& p : R0) {
            if (G.count(p)) toGrant.insert(p);
            else if (!R.count(p)) toRemove.insert(p);
        }
        for (const auto& p : R)
            if (!R0.count(p)) toRevoke.insert(p);
    }
    // The earlier maps go back before the difference is applied. Otherwise the calls below would
    // start from a state that already contains the change. A list that did not change is left
    // alone.
    if (grantedChanged) setGrantedPermissionOrigins(previouslyGranted);
    if (revokedChanged) setRevokedPermissionOrigins(previouslyRevoked);
    if (!toGrant.empty()) grantPermissions({}, toGrant, kWebExtensionDataDistantFuture);
    if (!toRevoke.empty()) revokePermissions({}, toRevoke, kWebExtensionDataDistantFuture);
    if (!toRemove.empty()) removeGrantedPermissions({}, toRemove, true);
}
