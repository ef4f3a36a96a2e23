/*
 * Finds bundle directories by path or by name and reads resources, string tables and localized
 * texts from them. All handles on one directory share a State, found by its canonical path, whose
 * mutex guards the tables read so far. Localized lookups walk the languages of lookupLanguages()
 * in order and take the first hit. The registry and the language override each have their own
 * non-recursive mutex, which must be released before calling a function that locks it again.
 */
#include "Outside/Base/Bundle.h"
#include "Outside/Base/InstallationPrefix.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>

#include "Outside/Base/BundleError.h"
#include "Outside/Base/BundleRegistry.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/PseudoLocale.h"
#include "Outside/Base/StringTable.h"
#include "Outside/Log/Log.h"

namespace fs = std::filesystem;

namespace outside {

namespace {

// A single path component that stays where it is put.
bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// A relative path of plain components ("", "docs", "docs/en").
std::optional<fs::path> relativeSubdirectory(std::string_view subdirectory) {
    fs::path result;
    // Without this test the loop would skip the empty part before the slash and take "/docs" for
    // "docs".
    if (subdirectory.starts_with('/')) return std::nullopt;
    while (!subdirectory.empty()) {
        const auto slash = subdirectory.find('/');
        const auto part = subdirectory.substr(0, slash);
        // Empty parts are skipped, so "docs//en/" gives docs/en, while "docs/../en" is refused.
        if (!part.empty()) {
            if (!isPlainName(part) || part == ".") return std::nullopt;
            result /= std::string(part);
        }
        if (slash == std::string_view::npos) break;
        subdirectory.remove_prefix(slash + 1);
    }
    return result;
}

// Tags become folder names and parts of cache keys, so the accepted characters leave out '/' and
// '.'.
bool isLanguageTag(std::string_view tag) {
    return !tag.empty() && tag.size() <= 35 && std::all_of(tag.begin(), tag.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// "de_DE.UTF-8@euro" -> "de-DE"; nothing for what is not a language.
std::optional<std::string> tagFromLocale(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    // "C" passes as a tag here, so callers test a locale variable with isPosixLocale before they
    // convert it.
    if (!isLanguageTag(locale)) return std::nullopt;
    std::string tag(locale);
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

// The C locale under any codeset ("C", "C.UTF-8", "POSIX"): its language is the development
// language.
bool isPosixLocale(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    return locale == "C" || locale == "POSIX";
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset, so an empty LC_ALL lets the next variable
    // decide.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::mutex& languagesMutex() {
    static std::mutex mutex;
    return mutex;
}
// Guarded by languagesMutex(). No value means that the environment decides; an empty list is an
// override too, and leaves lookups with the development language alone.
std::optional<std::vector<std::string>>& languagesOverride() {
    static std::optional<std::vector<std::string>> languages;
    return languages;
}

const log::Handle& bundleLog() {
    static const log::Handle handle("com.zantic.outside", "Bundle");
    return handle;
}

// Bundled files are read whole; these caps only stop a damaged installation from exhausting
// memory.
constexpr std::size_t kMaxResourceBytes = std::size_t{256} << 20;
constexpr std::size_t kMaxTableBytes = std::size_t{16} << 20;

// Gives every failed read the same bundle error code and keeps the file system's own error beneath
// it.
Result<Data> readBundleFile(const fs::path& path, std::size_t maxBytes) {
    auto bytes = readFile(path, maxBytes);
    if (!bytes) {
        return makeBundleError(BundleErrorCode::readFailed, "Could not read " + path.string())
            .setUnderlyingError(bytes.error());
    }
    return bytes;
}

// The directory above the one holding `file` (<prefix> for <prefix>/lib/x.so or <prefix>/bin/x).
std::optional<fs::path> prefixOf(const fs::path& file) {
    std::error_code ec;
    // Links are resolved before going up two levels, so a link in /usr/bin to /opt/app/bin/x gives
    // /opt/app. This also makes /proc/self/exe lead to the program's real file.
    auto canonical = fs::canonical(file, ec);
    if (ec) return std::nullopt;
    return canonical.parent_path().parent_path();
}

}  // namespace

std::vector<fs::path> installationPrefixes() {
    std::vector<fs::path> prefixes;
    Dl_info info{};
    // The address of this very function tells which library or program file holds this code. Its
    // prefix comes first, ahead of the running program's.
    if (dladdr(reinterpret_cast<const void*>(&installationPrefixes), &info) != 0 && info.dli_fname != nullptr)
        if (auto prefix = prefixOf(info.dli_fname)) prefixes.push_back(*prefix);
    // Both prefixes are the same when this code is linked into the program or installed beside it;
    // it is then listed once.
    if (auto prefix = prefixOf("/proc/self/exe"); prefix && std::find(prefixes.begin(), prefixes.end(), *prefix) == prefixes.end())
        prefixes.push_back(*prefix);
    return prefixes;
}

// The path is set once, before the state is handed out, and can be read without the mutex; the
// tables cannot.
struct Bundle::State {
    fs::path path;
    std::mutex mutex;
    // Tables read so far, by "<language>/<table>", including the failures, so that a missing
    // or broken file is looked at once.
    std::map<std::string, Result<std::shared_ptr<const StringTable>>, std::less<>> tables;

    // The language folder for `language`, if the bundle has one.
    std::optional<fs::path> languageFolder(std::string_view language) const {
        if (!isLanguageTag(language)) return std::nullopt;
        std::string tag(language);
        std::error_code ec;
        // The folder is tried as the tag is written, then with underscores: "de-DE.lproj" before
        // "de_DE.lproj".
        for (int spelling = 0; spelling < 2; ++spelling) {
            auto folder = path / "Resources" / (tag + ".lproj");
            if (fs::is_directory(folder, ec)) return folder;
            std::replace(tag.begin(), tag.end(), '-', '_');
        }
        return std::nullopt;
    }
};

namespace {

// Guards the registered names and also the map of open bundles in stateFor.
std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}
// Guarded by registryMutex().
std::map<std::string, fs::path, std::less<>>& registeredNames() {
    static std::map<std::string, fs::path, std::less<>> names;
    return names;
}
std::atomic<std::uint64_t> registrations{0};

}  // namespace

// A changed number means that a name was registered since. The count goes up after the map has
// changed and under the same lock, so whoever sees the new number and then looks the name up finds
// the new entry.
std::uint64_t bundleRegistrationGeneration() { return registrations.load(std::memory_order_acquire); }

Result<Bundle> Bundle::atPath(const fs::path& path) {
    std::error_code ec;
    // Links and ".." are resolved so that different spellings of one directory reach the same
    // State.
    auto canonical = fs::canonical(path, ec);
    if (ec || !fs::is_directory(canonical, ec))
        return makeBundleError(BundleErrorCode::bundleNotFound, "No bundle directory at " + path.string());
    return Bundle(stateFor(canonical));
}

std::shared_ptr<Bundle::State> Bundle::stateFor(const fs::path& canonicalPath) {
    // Bundles opened so far, so that every handle on one directory shares one table cache.
    static std::map<fs::path, std::shared_ptr<State>> open;
    std::lock_guard lock(registryMutex());
    // The first request for a path creates a null entry, which is filled below. Entries are not
    // removed, so a table once read stays cached until the program ends, even if its file changes.
    auto& state = open[canonicalPath];
    if (!state) {
        state = std::make_shared<State>();
        state->path = canonicalPath;
    }
    return state;
}

Result<Bundle> Bundle::named(std::string_view name) {
    if (!isPlainName(name))
        return makeBundleError(BundleErrorCode::invalidName, "\"" + std::string(name) + "\" is not a bundle name");
    // The path is copied out and the lock dropped, because atPath takes the same mutex again in
    // stateFor.
    std::optional<fs::path> registered;
    {
        std::lock_guard lock(registryMutex());
        if (auto it = registeredNames().find(name); it != registeredNames().end()) registered = it->second;
    }
    // A registered name is final: if its directory has gone since, the answer is an error and not
    // a search elsewhere.
    if (registered) return atPath(*registered);
    std::vector<fs::path> candidates;
    // The directory from the environment goes before the installed ones, since the first candidate
    // that exists wins.
    if (auto dir = environment(kResourcesDirVariable)) candidates.push_back(fs::path(*dir) / std::string(name));
    for (const auto& prefix : installationPrefixes())
        candidates.push_back(prefix / "share" / "lumora" / std::string(name));

    std::string searched;
    for (const auto& candidate : candidates) {
        std::error_code ec;
        if (fs::is_directory(candidate, ec)) return atPath(candidate);
        searched += (searched.empty() ? "" : ", ") + candidate.string();
    }
    return makeBundleError(BundleErrorCode::bundleNotFound,
                           "No bundle named \"" + std::string(name) + "\" (searched " + searched + ")");
}

Result<Bundle> Bundle::main() {
    std::error_code ec;
    const auto executable = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return makeBundleError(BundleErrorCode::bundleNotFound, "The running program's file is unknown: " + ec.message());
    // The bundle has the name of the program's file: /usr/bin/editor looks for "editor".
    return named(executable.filename().string());
}

// Reads the file anew on each call. A failed read, broken JSON, a top level that is no dictionary
// and a version that is no string all give no version.
std::optional<std::string> Bundle::shortVersion() const {
    constexpr std::size_t kMaxInfoBytes = 64 * 1024;
    auto data = readBundleFile(state_->path / "Info.json", kMaxInfoBytes);
    if (!data.ok()) return std::nullopt;
    auto info = json::decode(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    const auto* dictionary = info.ok() ? info->asDictionary() : nullptr;
    if (!dictionary) return std::nullopt;
    auto version = dictionary->find("ShortVersion");
    if (version == dictionary->end() || !version->second.asString()) return std::nullopt;
    return *version->second.asString();
}

Status Bundle::registerNamed(std::string_view name, const fs::path& path) {
    if (!isPlainName(name))
        return makeBundleError(BundleErrorCode::invalidName, "\"" + std::string(name) + "\" is not a bundle name");
    std::error_code ec;
    if (!fs::is_directory(path, ec))
        return makeBundleError(BundleErrorCode::bundleNotFound, "No bundle directory at " + path.string());
    std::lock_guard lock(registryMutex());
    // A later registration of the same name replaces the earlier one. The path is stored as given
    // and resolved at lookup, so a relative one depends on the working directory at that time.
    registeredNames().insert_or_assign(std::string(name), path);
    registrations.fetch_add(1, std::memory_order_acq_rel);
    return {};
}

const fs::path& Bundle::bundlePath() const { return state_->path; }

fs::path Bundle::resourcePath() const { return state_->path / "Resources"; }

std::vector<std::string> Bundle::localizations() const {
    std::vector<std::string> result;
    std::error_code ec;
    // Errors go to ec instead of being thrown: a bundle without a Resources folder has an empty
    // list.
    for (fs::directory_iterator it(resourcePath(), ec), end; !ec && it != end; it.increment(ec)) {
        const auto file = it->path().filename().string();
        if (file.ends_with(".lproj") && it->is_directory(ec)) {
            // Cuts the six characters of ".lproj", so "de_DE.lproj" is listed as "de-DE".
            std::string tag = file.substr(0, file.size() - 6);
            std::replace(tag.begin(), tag.end(), '_', '-');
            result.push_back(std::move(tag));
        }
    }
    // Directory order is unspecified; sorting makes the list repeatable.
    std::sort(result.begin(), result.end());
    return result;
}

std::optional<URL> Bundle::urlForResource(std::string_view name, std::string_view extension,
                                          std::string_view subdirectory) const {
    auto path = pathForResource(name, extension, subdirectory);
    if (!path) return std::nullopt;
    std::error_code ec;
    return URL::fileURL(*path, fs::is_directory(*path, ec));
}

std::optional<fs::path> Bundle::pathForResource(std::string_view name, std::string_view extension,
                                               std::string_view subdirectory) const {
    // One leading dot is dropped, so "png" and ".png" both ask for "logo.png".
    if (extension.starts_with('.')) extension.remove_prefix(1);
    std::string file(name);
    if (!extension.empty()) file += "." + std::string(extension);
    const auto relative = relativeSubdirectory(subdirectory);
    // The joined file name is checked as well, because the extension could bring in a slash.
    if (!isPlainName(name) || !relative || !isPlainName(file)) return std::nullopt;

    std::error_code ec;
    // A file directly under Resources wins over any localized copy. Only without one are the
    // language folders tried, most preferred first.
    if (auto found = resourcePath() / *relative / file; fs::exists(found, ec)) return found;
    for (const auto& language : lookupLanguages()) {
        if (auto folder = state_->languageFolder(language)) {
            if (auto found = *folder / *relative / file; fs::exists(found, ec)) return found;
        }
    }
    return std::nullopt;
}

Result<Data> Bundle::dataForResource(std::string_view name, std::string_view extension,
                                     std::string_view subdirectory) const {
    // pathForResource returns nothing both for a bad name and for a missing file; testing here
    // first lets the two be reported as different errors.
    if (!isPlainName(name) || !relativeSubdirectory(subdirectory) || extension.find('/') != std::string_view::npos)
        return makeBundleError(BundleErrorCode::invalidName, "\"" + std::string(name) + "\" is not a resource name");
    auto path = pathForResource(name, extension, subdirectory);
    if (!path)
        return makeBundleError(BundleErrorCode::resourceNotFound,
                               "No resource \"" + std::string(name) + (extension.empty() ? "" : ".") +
                                   std::string(extension) + "\" in " + state_->path.string());
    return readBundleFile(*path, kMaxResourceBytes);
}

Result<std::shared_ptr<const StringTable>> Bundle::stringTable(std::string_view table, std::string_view language) const {
    if (table.empty()) table = kDefaultTable;
    if (!isPlainName(table) || !isLanguageTag(language))
        return makeBundleError(BundleErrorCode::invalidName,
                               "\"" + std::string(table) + "\" in \"" + std::string(language) + "\" is not a table name");
    // Neither part can contain a slash, so two different pairs never share a key. Bad names have
    // returned above and are not cached.
    std::string cacheKey = std::string(language) + "/" + std::string(table);
    // Held while the file is read and parsed, so threads asking for the same table read it once.
    // Other table lookups in this bundle wait meanwhile.
    std::lock_guard lock(state_->mutex);
    if (auto it = state_->tables.find(cacheKey); it != state_->tables.end()) return it->second;

    // The lambda gathers every early return into one result, so failures reach the cache below
    // just as tables do.
    Result<std::shared_ptr<const StringTable>> result = [&]() -> Result<std::shared_ptr<const StringTable>> {
        const auto folder = state_->languageFolder(language);
        const fs::path file = folder ? *folder / (std::string(table) + ".json") : fs::path();
        std::error_code ec;
        if (!folder || !fs::is_regular_file(file, ec))
            return makeBundleError(BundleErrorCode::stringTableNotFound,
                                   "No string table \"" + std::string(table) + "\" for \"" + std::string(language) +
                                       "\" in " + state_->path.string());
        auto bytes = readBundleFile(file, kMaxTableBytes);
        if (!bytes) return std::move(bytes).error();
        auto parsed = StringTable::parse(*bytes, std::string(language), file.string());
        if (!parsed) {
            // Said once per table (failures are cached): lookups skip the table silently.
            bundleLog().error("Skipping a string table: {}", {log::Pub(parsed.error().localizedDescription())});
            return std::move(parsed).error();
        }
        return std::make_shared<const StringTable>(std::move(*parsed));
    }();
    state_->tables.emplace(std::move(cacheKey), result);
    return result;
}

std::string Bundle::localizedString(std::string_view key, std::string_view value, std::string_view table) const {
    for (const auto& language : lookupLanguages()) {
        auto strings = stringTable(table, language);
        // A missing or broken table only passes the search on. The fallback works per key: a text
        // absent from the "de-AT" table can still come from "de".
        if (!strings) continue;
        if (auto text = (*strings)->text(key)) return pseudoLocalizedIfOn(*text);
    }
    // With no translation the caller's value is shown, or the key itself when the value is empty.
    return pseudoLocalizedIfOn(std::string(value.empty() ? key : value));
}

std::string Bundle::localizedPluralString(std::string_view key, std::uint64_t count, std::string_view table) const {
    for (const auto& language : lookupLanguages()) {
        auto strings = stringTable(table, language);
        if (!strings) continue;
        // The table that has the key also picks the form for the count, so the plural form matches
        // the language of the text.
        if (auto text = (*strings)->pluralText(key, count)) return pseudoLocalizedIfOn(*text);
    }
    return pseudoLocalizedIfOn(std::string(key));
}

std::optional<std::string> Bundle::formattingLocale() {
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        // The first variable that is set decides, even when it names no language: LC_ALL "C.UTF-8"
        // with LANG "de_DE.UTF-8" gives nothing, not "de-DE".
        if (auto locale = environment(name)) return isPosixLocale(*locale) ? std::nullopt : tagFromLocale(*locale);
    }
    return std::nullopt;
}

std::vector<std::string> Bundle::preferredLanguages() {
    {
        std::lock_guard lock(languagesMutex());
        if (languagesOverride()) return *languagesOverride();
    }
    std::optional<std::string> locale = environment("LC_ALL");
    if (!locale) locale = environment("LC_MESSAGES");
    if (!locale) locale = environment("LANG");
    // As the C library's message lookup has it: the plain C locale ignores LANGUAGE; C with a
    // codeset (C.UTF-8) takes it.
    if (locale && (*locale == "C" || *locale == "POSIX")) return {std::string(kDevelopmentLanguage)};

    std::vector<std::string> languages;
    auto add = [&](std::string_view entry) {
        if (auto tag = tagFromLocale(entry); tag && std::find(languages.begin(), languages.end(), *tag) == languages.end())
            languages.push_back(std::move(*tag));
    };
    // LANGUAGE ranks before the locale: "de_AT:de" with LANG "fr_FR.UTF-8" gives de-AT, de, fr-FR.
    // Empty entries, as in "de::fr", are refused by add.
    if (auto list = environment("LANGUAGE")) {
        std::string_view rest = *list;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            add(rest.substr(0, colon));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    // A C locale with a codeset stands for the development language, placed after the LANGUAGE
    // entries; adding it as it is would yield the tag "C".
    if (locale && isPosixLocale(*locale)) {
        if (std::find(languages.begin(), languages.end(), kDevelopmentLanguage) == languages.end())
            languages.emplace_back(kDevelopmentLanguage);
    } else if (locale) {
        add(*locale);
    }
    return languages;
}

void Bundle::setPreferredLanguages(std::optional<std::vector<std::string>> languages) {
    // Read outside the lock below, since preferredLanguages takes the same mutex.
    const auto before = preferredLanguages();
    {
        std::lock_guard lock(languagesMutex());
        languagesOverride() = std::move(languages);
    }
    // Compares the lists in effect, so an override equal to what the environment already gives
    // posts nothing. No lock is held here, so observers may ask for the languages again.
    if (preferredLanguages() != before) NotificationCenter::defaultCenter().post(std::string(kCurrentLocaleDidChangeNotification));
}

std::vector<std::string> Bundle::lookupLanguages() {
    std::vector<std::string> order;
    auto add = [&](std::string tag) {
        // Tags from an override are first checked here; malformed ones and repeats are dropped.
        if (isLanguageTag(tag) && std::find(order.begin(), order.end(), tag) == order.end()) order.push_back(std::move(tag));
    };
    for (auto& language : preferredLanguages()) {
        std::replace(language.begin(), language.end(), '_', '-');
        // The cut is at the first dash, so "zh-Hant-TW" is followed by "zh" and not by "zh-Hant".
        const auto dash = language.find('-');
        add(language);
        // The bare language comes right after its regional form, ahead of the next preference:
        // de-AT, fr becomes de-AT, de, fr.
        if (dash != std::string::npos) add(language.substr(0, dash));
    }
    // Comes last unless it is listed already, so a lookup has a language to try even when the
    // environment names none.
    add(std::string(kDevelopmentLanguage));
    return order;
}

}  // namespace outside
