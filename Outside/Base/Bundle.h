// A bundle: a directory of read-only resources shipped with a library or program, and its
// localised string tables.
//
// Layout on disk:
//
//     <bundle>/Resources/<file>                         resources for every language
//     <bundle>/Resources/<lang>.lproj/<file>            resources for one language
//     <bundle>/Resources/<lang>.lproj/<Table>.json      string tables (see StringTable.h)
//     <bundle>/Info.json                                what the bundle says of itself:
//                                                       {"ShortVersion": "1.2"}
//
// <lang> is a language tag such as "en", "de", "pt-BR" ("pt_BR" is accepted too). The
// default table is "Localizable". Named bundles are found by Bundle::named().
//
// Texts are looked up in the preferred languages (each tag, then its base language: "pt-BR",
// then "pt"), then in English ("en"), then the caller's default value, then the key itself:
// a lookup never fails and never answers an empty text for a non-empty key. A table that
// cannot be parsed is skipped as if absent; stringTable() reports why.
//
// A Bundle is a cheap handle; copies share one state, and tables are read once and kept.
// Every member may be called from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"

namespace outside {

class StringTable;

class Bundle {
public:
    static constexpr std::string_view kDefaultTable = "Localizable";
    static constexpr std::string_view kDevelopmentLanguage = "en";
    // Names a directory whose sub-directories are bundles, searched first by named().
    static constexpr const char* kResourcesDirVariable = "LUMORA_RESOURCES_DIR";

    // The bundle at `path`. Fails with bundleNotFound when `path` is not a directory.
    static Result<Bundle> atPath(const std::filesystem::path& path);

    // The bundle called `name` ("Lockwell"), the first found of:
    //   1. a directory registered with registerNamed();
    //   2. $LUMORA_RESOURCES_DIR/<name>;
    //   3. <prefix>/share/lumora/<name>, where <prefix> is the directory above the one holding
    //      this library (an installation: <prefix>/lib), then above the running program
    //      (<prefix>/bin). The build tree has the same shape: lumora_bundle_resources() in
    //      CMake copies a bundle's resources to <build>/share/lumora/<name>/Resources.
    // Fails with invalidName for a name that is empty or holds '/' or "..", and with
    // bundleNotFound (listing the places searched) when none exists.
    static Result<Bundle> named(std::string_view name);
    // Makes named(name) answer the bundle at `path` from now on (for hosts and tests).
    static Status registerNamed(std::string_view name, const std::filesystem::path& path);
    // The bundle of the running program: the one named like its executable file
    // ("lumora-browser"), found as named() finds any. Fails as named() does when the program
    // ships none.
    static Result<Bundle> main();

    // The version the bundle shows people, "ShortVersion" in its Info.json; nothing when the
    // bundle has no such file, the file is not a JSON object or names no version as a string.
    std::optional<std::string> shortVersion() const;

    const std::filesystem::path& bundlePath() const;
    // <bundle>/Resources.
    std::filesystem::path resourcePath() const;
    // The language tags the bundle has folders for, sorted.
    std::vector<std::string> localizations() const;

    // The file (or directory) <name>.<extension> (just <name> when `extension` is empty; a
    // leading dot on it is ignored) in Resources/<subdirectory>, else in the same place inside
    // the language folders, in lookup order. Nothing when absent or when a part would leave
    // the bundle ("..", an absolute path, '/' in the name).
    std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view extension = {},
                                                         std::string_view subdirectory = {}) const;
    // The same as a "file:" URL (ending in "/" for a directory).
    std::optional<URL> urlForResource(std::string_view name, std::string_view extension = {},
                                      std::string_view subdirectory = {}) const;
    // The bytes of that resource; resourceNotFound, invalidName or readFailed (with the system
    // error underneath; also for a directory or a file over 256 MiB) otherwise.
    Result<Data> dataForResource(std::string_view name, std::string_view extension = {},
                                 std::string_view subdirectory = {}) const;

    // The parsed table <table>.json of one language folder (the default table for an empty
    // name). Fails with stringTableNotFound or malformedStringTable (naming file and key).
    Result<std::shared_ptr<const StringTable>> stringTable(std::string_view table, std::string_view language) const;

    // The text under `key` in `table`, along the lookup order above; `value` is the
    // development-language text answered when no table has the key (the key itself when
    // `value` is empty). For a plural entry, its "other" form.
    std::string localizedString(std::string_view key, std::string_view value = {}, std::string_view table = {}) const;

    // The form under `key` for `count`, chosen with the plural rules of the language whose
    // table has the key (see StringTable::pluralText); `key` itself when no table has it.
    // Fill the result with formatLocalized() (LocalizedFormat.h).
    std::string localizedPluralString(std::string_view key, std::uint64_t count, std::string_view table = {}) const;

    // The user's languages, most preferred first: the entries of LANGUAGE (colon-separated),
    // then the first set of LC_ALL, LC_MESSAGES, LANG ("de_DE.UTF-8" becomes "de-DE"). A "C"
    // or "POSIX" locale means English and makes LANGUAGE ignored. Empty when nothing is set.
    static std::vector<std::string> preferredLanguages();
    // The locale the user's numbers are written in (formatLocalized(), LocalizedNumber.h): the
    // first set of LC_ALL, LC_NUMERIC, LANG as a tag ("de_DE.UTF-8" becomes "de-DE"); nothing
    // for the C locale or when none is set, which writes plain digits.
    static std::optional<std::string> formattingLocale();
    // Replaces the environment's answer (for tests and hosts with a language setting);
    // nothing restores it. When the answer changes, kCurrentLocaleDidChangeNotification is
    // posted on the default notification centre, on the calling thread, with no object.
    static void setPreferredLanguages(std::optional<std::vector<std::string>> languages);
    static constexpr std::string_view kCurrentLocaleDidChangeNotification = "OutsideCurrentLocaleDidChangeNotification";
    // The order tables are consulted in: preferred languages, each followed by its base
    // language, then "en"; without duplicates.
    static std::vector<std::string> lookupLanguages();

private:
    struct State;
    static std::shared_ptr<State> stateFor(const std::filesystem::path& canonicalPath);
    explicit Bundle(std::shared_ptr<State> state) : state_(std::move(state)) {}
    // Never null.
    std::shared_ptr<State> state_;
};

}  // namespace outside
