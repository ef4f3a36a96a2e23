#include "Outside/Desktop/ApplicationRegistry.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/InstallationPrefix.h"
#include "Outside/Log/Log.h"

namespace outside::desktop {
namespace {

const log::Handle& registryLog() {
    static const log::Handle handle("com.zantic.outside.Desktop", "ApplicationRegistry");
    return handle;
}

constexpr std::size_t kMaxManifestBytes = 1u << 20;

std::optional<std::string> stringField(const Value& object, std::string_view key) {
    const Value* v = object.find(key);
    if (!v || !v->asString()) return std::nullopt;
    return *v->asString();
}

// The text of `key`; none when it is missing, not text or empty.
std::optional<std::string> nonEmptyStringField(const Value& object, std::string_view key) {
    auto text = stringField(object, key);
    if (text && text->empty()) text.reset();
    return text;
}

Value::Dictionary dictionaryField(const Value& object, std::string_view key) {
    const Value* v = object.find(key);
    if (!v || !v->asDictionary()) return {};
    return *v->asDictionary();
}

// "localizedNames": language tag to name; entries that are not non-empty strings are left out.
std::map<std::string, std::string> localizedNamesField(const Value& object) {
    std::map<std::string, std::string> names;
    for (const auto& [language, name] : dictionaryField(object, "localizedNames")) {
        if (name.asString() && !name.asString()->empty()) names.emplace(language, *name.asString());
    }
    return names;
}

std::filesystem::path executablePath(const Value& object, const std::filesystem::path& manifestDir) {
    auto text = stringField(object, "executable");
    if (!text || text->empty()) return {};
    std::filesystem::path p(*text);
    if (p.is_relative()) p = manifestDir / p;
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : canonical;
}

std::filesystem::path canonicalOrSelf(const std::filesystem::path& p) {
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(p, ec);
    return ec ? p : canonical;
}

// "platform" (a number) and "sdkVersion" (text); an extension inherits its app's when silent.
void readBuildFields(const Value& object, BundleRecord& record) {
    if (const Value* p = object.find("platform")) {
        if (auto n = p->asInt64()) record.platform = *n;
    }
    if (auto sdk = stringField(object, "sdkVersion")) record.sdkVersion = *sdk;
    if (auto version = stringField(object, "shortVersion")) record.shortVersion = *version;
    if (auto description = stringField(object, "description")) record.humanReadableDescription = *description;
}

}  // namespace

ApplicationRegistry::ApplicationRegistry(std::vector<std::filesystem::path> directories,
                                         std::filesystem::path electionsFile)
    : electionsFile_(std::move(electionsFile)) {
    for (const auto& dir : directories) {
        std::error_code ec;
        std::vector<std::filesystem::path> files;
        for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() == ".json" && it->is_regular_file(ec)) files.push_back(it->path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& f : files) readManifest(f);
    }
    // A bundle identifier claimed by two manifests belongs to neither: which file is read first
    // must not decide who a program is.
    std::erase_if(records_, [&](const BundleRecord& r) {
        return contested_.count(r.bundleIdentifier) ||
               (r.containingBundleIdentifier && contested_.count(*r.containingBundleIdentifier));
    });
    loadElections();
}

void ApplicationRegistry::readManifest(const std::filesystem::path& file) {
    auto bytes = readFile(file, kMaxManifestBytes);
    if (!bytes) {
        registryLog().error("Skipping unreadable application manifest {}", {log::Pub(file.string())});
        return;
    }
    auto value = json::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    auto bundleID = value ? stringField(*value, "bundleIdentifier") : std::nullopt;
    if (!value || !value->asDictionary() || !bundleID || bundleID->empty()) {
        registryLog().error("Skipping malformed application manifest {}", {log::Pub(file.string())});
        return;
    }
    auto known = [&](const std::string& id) {
        return std::any_of(records_.begin(), records_.end(), [&](const BundleRecord& r) { return r.bundleIdentifier == id; });
    };
    if (known(*bundleID)) {
        registryLog().error("Skipping manifest {}: bundle {} is already registered",
                            {log::Pub(file.string()), log::Pub(*bundleID)});
        contested_.insert(*bundleID);
        return;
    }
    const auto dir = file.parent_path();
    BundleRecord app;
    app.kind = BundleRecordKind::Application;
    app.bundleIdentifier = *bundleID;
    app.teamIdentifier = nonEmptyStringField(*value, "teamIdentifier");
    const auto named = stringField(*value, "localizedName");
    app.localizedName = named.value_or(*bundleID);
    app.hasLocalizedName = named.has_value();
    app.localizedNames = localizedNamesField(*value);
    app.executable = executablePath(*value, dir);
    app.bundleURL = file;
    app.entitlements = dictionaryField(*value, "entitlements");
    if (const Value* p = value->find("isPlaceholder")) app.isPlaceholder = p->asBool().value_or(false);
    if (const Value* w = value->find("isWebApp")) app.isWebApp = w->asBool().value_or(false);
    if (const Value* r = value->find("isRestricted")) app.isRestricted = r->asBool().value_or(false);
    if (const Value* t = value->find("installType")) app.installType = t->asInt64().value_or(0);
    app.storeItemIdentifier = nonEmptyStringField(*value, "storeItemIdentifier");
    if (const Value* b = value->find("isPreReleaseBuild")) app.isPreReleaseBuild = b->asBool().value_or(false);
    app.developerName = nonEmptyStringField(*value, "developerName");
    app.kelvoOSBundleIdentifier = nonEmptyStringField(*value, "kelvoOSBundleIdentifier");
    if (const Value* seal = value->find("codeResources"); seal && seal->asDictionary()) {
        app.codeResources.emplace();
        for (const auto& [path, digest] : *seal->asDictionary())
            if (digest.asString()) app.codeResources->emplace(path, *digest.asString());
    }
    readBuildFields(*value, app);
    if (const Value* domains = value->find("associatedDomains"); domains && domains->asArray()) {
        app.associatedDomains = *domains->asArray();
    }
    records_.push_back(app);

    const Value* extensions = value->find("extensions");
    if (!extensions || !extensions->asArray()) return;
    for (const Value& e : *extensions->asArray()) {
        auto extID = stringField(e, "bundleIdentifier");
        if (!e.asDictionary() || !extID || extID->empty() || known(*extID)) {
            registryLog().error("Skipping an extension of manifest {}", {log::Pub(file.string())});
            if (extID) contested_.insert(*extID);
            continue;
        }
        BundleRecord ext;
        ext.kind = BundleRecordKind::ApplicationExtension;
        ext.bundleIdentifier = *extID;
        ext.teamIdentifier = app.teamIdentifier;
        const auto extensionNamed = stringField(e, "localizedName");
        ext.localizedName = extensionNamed.value_or(*extID);
        ext.hasLocalizedName = extensionNamed.has_value();
        ext.localizedNames = localizedNamesField(e);
        ext.executable = executablePath(e, dir);
        ext.bundleURL = file;
        ext.entitlements = dictionaryField(e, "entitlements");
        ext.containingBundleIdentifier = app.bundleIdentifier;
        ext.extensionPointIdentifier = stringField(e, "extensionPoint");
        ext.attributes = dictionaryField(e, "attributes");
        ext.kelvoOSBundleIdentifier = nonEmptyStringField(e, "kelvoOSBundleIdentifier");
        ext.codeResources = app.codeResources;
        ext.platform = app.platform;
        ext.sdkVersion = app.sdkVersion;
        readBuildFields(e, ext);
        records_.push_back(std::move(ext));
    }
}

void ApplicationRegistry::loadElections() {
    std::lock_guard lock(mutex_);
    reloadElectionsIfChanged();
}

namespace {
std::optional<std::pair<std::int64_t, std::uintmax_t>> fileStamp(const std::filesystem::path& path) {
    std::error_code ec;
    auto time = std::filesystem::last_write_time(path, ec);
    if (ec) return std::nullopt;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    return std::make_pair(static_cast<std::int64_t>(time.time_since_epoch().count()), size);
}
}  // namespace

// Called with mutex_ held.
void ApplicationRegistry::reloadElectionsIfChanged() const {
    auto stamp = fileStamp(electionsFile_);
    if (stamp == electionsStamp_) return;
    electionsStamp_ = stamp;
    elections_.clear();
    if (!stamp) return;
    auto bytes = readFile(electionsFile_, kMaxManifestBytes);
    if (!bytes) return;
    auto value = json::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    const Value* list = value ? value->find("elected") : nullptr;
    if (!list || !list->asArray()) {
        registryLog().error("Ignoring malformed extension elections {}", {log::Pub(electionsFile_.string())});
        return;
    }
    for (const Value& v : *list->asArray()) {
        if (v.asString()) elections_[*v.asString()] = 1;
    }
    if (const Value* map = value->find("elections"); map && map->asDictionary()) {
        for (const auto& [id, v] : *map->asDictionary()) {
            if (auto n = v.asInt64()) elections_[id] = *n;
        }
    }
}

std::shared_ptr<ApplicationRegistry>& sharedSlot() {
    static std::shared_ptr<ApplicationRegistry> slot;
    return slot;
}
std::mutex& applicationsMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<ApplicationRegistry> ApplicationRegistry::shared() {
    std::lock_guard lock(applicationsMutex());
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_shared<ApplicationRegistry>(defaultDirectories(), defaultElectionsFile());
    return slot;
}

void ApplicationRegistry::setShared(std::shared_ptr<ApplicationRegistry> registry) {
    std::lock_guard lock(applicationsMutex());
    sharedSlot() = std::move(registry);
}

std::vector<std::filesystem::path> ApplicationRegistry::defaultDirectories() {
    std::vector<std::filesystem::path> dirs;
    if (const char* env = std::getenv("LUMORA_APPLICATION_REGISTRY"); env && *env) {
        std::string_view rest(env);
        while (!rest.empty()) {
            auto colon = rest.find(':');
            auto part = rest.substr(0, colon);
            if (!part.empty()) dirs.emplace_back(part);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        return dirs;
    }
    // The user's own, then those of the installation this program runs from (where its install
    // put the password manager's record), then the system's. A directory is read once however
    // often it is named: read twice, each of its records would count as claimed by two manifests
    // and be left out.
    std::vector<std::filesystem::path> candidates{xdg::dataHome() / "lumora" / "applications"};
    for (const auto& prefix : installationPrefixes()) candidates.push_back(prefix / "share" / "lumora" / "applications");
    candidates.emplace_back("/usr/share/lumora/applications");
    std::vector<std::filesystem::path> seen;
    for (auto& dir : candidates) {
        std::error_code ec;
        auto key = std::filesystem::weakly_canonical(dir, ec);
        if (ec) key = dir.lexically_normal();
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(std::move(key));
        dirs.push_back(std::move(dir));
    }
    return dirs;
}

std::filesystem::path ApplicationRegistry::defaultElectionsFile() {
    if (const char* env = std::getenv("LUMORA_EXTENSION_ELECTIONS"); env && *env) return env;
    return xdg::dataHome() / "lumora" / "ExtensionElections.json";
}

std::optional<BundleRecord> ApplicationRegistry::recordForBundleIdentifier(std::string_view bundleIdentifier,
                                                                           bool allowPlaceholder) const {
    for (const auto& r : records_) {
        if (r.bundleIdentifier != bundleIdentifier) continue;
        if (r.isPlaceholder && !allowPlaceholder) return std::nullopt;
        return r;
    }
    return std::nullopt;
}

std::optional<BundleRecord> ApplicationRegistry::recordForExecutable(const std::filesystem::path& executable) const {
    if (const BundleRecord* record = recordInPlaceForExecutable(executable)) return *record;
    return std::nullopt;
}

std::optional<BundleRecord> ApplicationRegistry::recordOfRunningProgram() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return shared()->recordForExecutable(executable);
}

const BundleRecord* ApplicationRegistry::recordInPlaceForExecutable(const std::filesystem::path& executable) const {
    if (executable.empty()) return nullptr;
    auto named = [](const BundleRecord& r) { return !r.isPlaceholder && !r.executable.empty(); };
    // Records hold canonical paths, and the kernel names a process's program by one: the path's
    // bytes are compared first (a path comparison splits both into their names), then the paths,
    // and only then is the path resolved.
    for (const auto& r : records_) {
        if (named(r) && r.executable.native() == executable.native()) return &r;
    }
    for (const auto& r : records_) {
        if (named(r) && r.executable == executable) return &r;
    }
    const auto wanted = canonicalOrSelf(executable);
    for (const auto& r : records_) {
        if (named(r) && r.executable == wanted) return &r;
    }
    return nullptr;
}

std::optional<BundleRecord> ApplicationRegistry::containingApplication(const BundleRecord& extension) const {
    if (!extension.containingBundleIdentifier) return std::nullopt;
    auto app = recordForBundleIdentifier(*extension.containingBundleIdentifier);
    if (!app || !app->isApplication()) return std::nullopt;
    return app;
}

std::vector<BundleRecord> ApplicationRegistry::applications() const {
    std::vector<BundleRecord> found;
    for (const auto& r : records_) {
        if (r.isApplication() && !r.isPlaceholder) found.push_back(r);
    }
    return found;
}

std::optional<BundleRecord> ApplicationRegistry::applicationAtBundleURL(const std::filesystem::path& bundleURL) const {
    for (const auto& r : records_) {
        if (r.isApplication() && !r.isPlaceholder && r.bundleURL == bundleURL) return r;
    }
    return std::nullopt;
}

std::optional<BundleRecord> ApplicationRegistry::recordForApplicationIdentifier(std::string_view applicationIdentifier,
                                                                                bool allowPlaceholder) const {
    for (const auto& r : records_) {
        if ((allowPlaceholder || !r.isPlaceholder) && r.applicationIdentifier() == applicationIdentifier) return r;
    }
    return std::nullopt;
}

Result<BundleRecord> ApplicationRegistry::bundleRecordForApplicationIdentifier(std::string_view applicationIdentifier,
                                                                              bool allowPlaceholder) {
    auto registry = shared();
    auto record = registry ? registry->recordForApplicationIdentifier(applicationIdentifier, allowPlaceholder) : std::nullopt;
    if (!record) {
        return Error::withDescription(std::string(kApplicationRegistryErrorDomain), static_cast<std::int64_t>(ApplicationRegistryErrorCode::notFound),
                                      "No application is registered with the identifier \"" + std::string(applicationIdentifier) + "\".");
    }
    return *record;
}

std::vector<BundleRecord> ApplicationRegistry::extensionsForPoint(std::string_view extensionPoint) const {
    std::vector<BundleRecord> found;
    for (const auto* r : extensionRecordsForPoint(extensionPoint)) found.push_back(*r);
    return found;
}

std::vector<const BundleRecord*> ApplicationRegistry::extensionRecordsForPoint(std::string_view extensionPoint) const {
    std::vector<const BundleRecord*> found;
    for (const auto& r : records_) {
        if (r.kind == BundleRecordKind::ApplicationExtension && r.extensionPointIdentifier == extensionPoint) found.push_back(&r);
    }
    return found;
}

namespace {
bool electionIsUse(std::int64_t election) { return (election & ~std::int64_t{0xFF00}) == 1; }
}  // namespace

std::int64_t ApplicationRegistry::extensionElection(std::string_view bundleIdentifier) const {
    std::lock_guard lock(mutex_);
    reloadElectionsIfChanged();
    auto it = elections_.find(bundleIdentifier);
    return it == elections_.end() ? 0 : it->second;
}

bool ApplicationRegistry::isExtensionElected(std::string_view bundleIdentifier) const {
    return electionIsUse(extensionElection(bundleIdentifier));
}

Status ApplicationRegistry::setExtensionElected(std::string_view bundleIdentifier, bool elected) {
    return setExtensionElection(bundleIdentifier, elected ? 1 : 2);
}

Status ApplicationRegistry::setExtensionElection(std::string_view bundleIdentifier, std::int64_t election) {
    std::lock_guard lock(mutex_);
    reloadElectionsIfChanged();
    auto next = elections_;
    next[std::string(bundleIdentifier)] = election;
    // "elected" keeps the plain list of extensions in use for readers that know only it.
    Value::Array list;
    Value::Dictionary values;
    for (const auto& [id, v] : next) {
        if (electionIsUse(v)) list.emplace_back(id);
        values.emplace(id, Value(v));
    }
    Value::Dictionary root;
    root.emplace("elected", Value(std::move(list)));
    root.emplace("elections", Value(std::move(values)));
    auto text = json::encode(Value(std::move(root)), true);
    if (!text) return text.error();
    if (auto made = createDirectories(electionsFile_.parent_path()); !made) return made.error();
    auto written = writeFileAtomically(
        electionsFile_, std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
    if (!written) return written.error();
    elections_ = std::move(next);
    electionsStamp_ = fileStamp(electionsFile_);
    return {};
}

}  // namespace outside::desktop
