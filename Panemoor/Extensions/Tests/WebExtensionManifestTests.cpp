// What the browser reads from a web extension's folder: the manifest's supported keys and
// browser version range, the localised messages, and that no file outside the folder is read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <set>

#include "Outside/Base/Coding.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/UUID.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"
#include "Outside/WebEngine/WebExtension.h"
#include "Panemoor/Extensions/KRTExtensionConstants.h"
#include "Panemoor/Extensions/KRTExtensionsController.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionLocalization.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"

using outside::Value;

namespace {

// The lines written to the web extensions log while it lives.
struct WebExtensionsLogLines {
    // Messages in the order they were logged. A test clears this between steps when it wants to
    // compare only what the next call writes.
    std::vector<std::string> lines;
    WebExtensionsLogLines() {
        // The sink captures this object's address, so the object has to stay where it is while the
        // sink is set; that is why copying is deleted below, which rules out moving too. Records
        // of other categories are dropped, so unrelated logging cannot upset an exact comparison
        // of the lines.
        outside::log::setSinkForTesting([this](const outside::log::Record& record) {
            if (record.category == "WebExtensions") lines.push_back(record.message);
        });
    }
    // Clears the sink rather than putting back an earlier one, so two of these must not overlap:
    // the first to end would silence the other.
    ~WebExtensionsLogLines() { outside::log::setSinkForTesting(nullptr); }
    WebExtensionsLogLines(const WebExtensionsLogLines&) = delete;
    WebExtensionsLogLines& operator=(const WebExtensionsLogLines&) = delete;
};

// Decodes a test's manifest text. Text that is no JSON object marks the test as failed, showing
// the text, and yields an empty dictionary so that the caller can run on without a null check.
Value::Dictionary manifestFromJSON(std::string_view text) {
    auto parsed = outside::json::decode(text);
    EXPECT_TRUE(parsed && parsed->asDictionary()) << text;
    return parsed && parsed->asDictionary() ? *parsed->asDictionary() : Value::Dictionary{};
}

// Runs the key check as a browser of version 16.4 would, against the feature table of the
// manifest's own version, and returns the rejected names sorted.
std::vector<std::string> unsupportedKeys(std::string_view json) {
    auto manifest = manifestFromJSON(json);
    // The text must hold "manifest_version", since the lookup's result is used at once. A value
    // that is no unsigned integer counts as 0.
    auto version = manifest.find("manifest_version")->second.asUInt64().value_or(0);
    auto keys = KRTWebExtensionData::unsupportedManifestKeysInDictionary(
        manifest, KRTWebExtensionData::supportedWebExtensionFeaturesForManifestVersion(version), "16.4");
    // Sorting frees the expected lists from the order in which the check meets the keys: callers
    // write theirs alphabetically, as in "action", "preferred_environment", "world".
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Creates the missing parent folders first, as an output stream creates only the file. An existing
// file is replaced, which the size loop further down relies on. The stream is a temporary, so the
// text is flushed and the file closed before the next statement reads it.
void writeManifestTestFile(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(WebExtensionManifest, ReportsKeysTheBrowserDoesNotSupport) {
    using Keys = std::vector<std::string>;
    // "<all_urls>" is a permission in version 2 and a host permission in version 3.
    EXPECT_EQ(unsupportedKeys(R"({"manifest_version": 3, "name": "a", "version": "1", "permissions": ["<all_urls>"]})"), Keys{"<all_urls>"});
    // The same text as above but for the manifest version, so the differing verdict can only come
    // from the table picked for version 2.
    EXPECT_EQ(unsupportedKeys(R"({"manifest_version": 2, "name": "a", "version": "1", "permissions": ["<all_urls>"]})"), Keys{});
    // Host patterns get no verdict; known permissions do.
    EXPECT_EQ(unsupportedKeys(R"({"manifest_version": 2, "name": "a", "version": "1", "permissions": ["https://*/*", "tabs", "bogus"]})"),
              Keys{"bogus"});
    // A misspelt key is reported once; ignored keys never are; the count key never is.
    EXPECT_EQ(unsupportedKeys(R"({"manifest_version": 3, "name": "a", "version": "1", "descripton": "x", "key": "k",
                                  "browser_specific_settings": {"lumora": {}}})"),
              Keys{"descripton"});
    // Features newer than the running browser, nested keys, values of the wrong type.
    EXPECT_EQ(unsupportedKeys(R"({"manifest_version": 3, "name": "a", "version": "1", "background": {"preferred_environment": ["document"],
                                  "service_worker": "b.js"}, "content_scripts": [{"matches": ["<all_urls>"], "js": ["c.js"], "world": "MAIN"}],
                                  "action": "not an object"})"),
              (Keys{"action", "preferred_environment", "world"}));

    // Two names here are unknown, the key "frobnicate" and the permission "nope", which gives the
    // count of 2. The dictionary is used again below without a table.
    auto manifest = manifestFromJSON(R"({"manifest_version": 3, "name": "a", "frobnicate": 1, "permissions": ["tabs", "nope"]})");
    // The full verdict behind the list of unsupported names: a dictionary with an entry per name
    // and the number of unknown ones under "unknownKeyCount".
    auto support = KRTWebExtensionData::_manifestKeySupportForDictionary(
        manifest, KRTWebExtensionData::supportedWebExtensionFeaturesForManifestVersion(3), "16.4");
    EXPECT_EQ(support["unknownKeyCount"].asUInt64(), 2u);
    // Without a table every key is unknown.
    EXPECT_FALSE(KRTWebExtensionData::supportedWebExtensionFeaturesForManifestVersion(1));
    // The four are the top-level keys manifest_version, name, frobnicate and permissions. The two
    // permissions inside the list are not counted on top of them.
    EXPECT_EQ(KRTWebExtensionData::unsupportedManifestKeysInDictionary(manifest, std::nullopt, "16.4").size(), 4u);
    // The entry test compares characters, as the two-digit tables need.
    EXPECT_FALSE(KRTWebExtensionData::_isShortVersionSupportedInLumoraVersion("9.0", "15.0"));
    // The word stands where a table entry would hold a version, and it passes even for browser
    // 1.0. In the check before it, the character '9' sorts after '1', so an entry of 9.0 counts as
    // newer than browser 15.0.
    EXPECT_TRUE(KRTWebExtensionData::_isShortVersionSupportedInLumoraVersion("allowedToIgnore", "1.0"));
}

// Builds a manifest for each row, with the bounds the row names, and asks for the verdict of a
// browser at 16.4. The last part goes through the load check instead, to see the verdict turned
// into a message.
TEST(WebExtensionManifest, ChecksTheBrowserVersionRange) {
    using enum KRTWebExtensionVersionSupport;
    // One row of the table. The manifest version is raw JSON text, so it can be a quoted string as
    // well as a number. A null bound leaves its key out of the manifest altogether.
    struct VersionCase {
        const char* manifestVersion;
        const char* minimum;
        const char* maximum;
        KRTWebExtensionVersionSupport expected;
    };
    // A final "*" is allowed in a maximum only: "16.*" admits 16.4 and "15.*" does not, while
    // "16.*" as a minimum is invalid, as is a star inside a part, "1*.0". Parts compare as
    // numbers, so 16.4 lies between 9.2 and 16.10. The manifest version is judged before the
    // bounds: version 1 with a maximum of 1.0 is ManifestVersionTooOld, not BrowserTooNew.
    const std::vector<VersionCase> cases = {
        {"3", "17.0", nullptr, BrowserTooOld}, {"3", "16.4", nullptr, Supported},   {"3", "16.*", nullptr, InvalidVersion},
        {"3", nullptr, "16.*", Supported},     {"3", nullptr, "16.3", BrowserTooNew}, {"3", nullptr, "15.*", BrowserTooNew},
        {"3", nullptr, "16.4.*", Supported},   {"3", nullptr, "1*.0", InvalidVersion}, {"3", nullptr, "*", Supported},
        {"3", "9.2", "16.10", Supported},      {"1", nullptr, "1.0", ManifestVersionTooOld}, {"4", "99", nullptr, ManifestVersionTooNew},
        {"\"three\"", nullptr, nullptr, ManifestVersionUnknown}, {"2", nullptr, "16.4", Supported},
    };
    for (const auto& c : cases) {
        // The text is left open inside the "lumora" object so that the bounds can be added. The
        // row with 9.2 and 16.10 ends as {"strict_min_version": "9.2", "strict_max_version":
        // "16.10"} before the closing braces.
        std::string json = std::string(R"({"name": "a", "version": "1", "manifest_version": )") + c.manifestVersion +
                           R"(, "browser_specific_settings": {"lumora": {)";
        // The comma is written only when a maximum follows, as JSON allows no trailing comma.
        if (c.minimum) json += std::string(R"("strict_min_version": ")") + c.minimum + "\"" + (c.maximum ? ", " : "");
        if (c.maximum) json += std::string(R"("strict_max_version": ")") + c.maximum + "\"";
        // Closes "lumora", "browser_specific_settings" and the manifest itself, in that order.
        json += "}}}";
        auto data = KRTWebExtensionData::initWithManifestDictionary(manifestFromJSON(json), "com.example.a (UNSIGNED)", outside::UUID::random());
        EXPECT_EQ(data->extensionSupportsLumoraShortVersion("16.4"), c.expected) << json;
    }
    // The load check takes no version argument, unlike the call in the loop. A minimum of 99.0
    // puts the bound above the browser it compares with.
    auto tooOld = KRTWebExtensionData::initWithManifestDictionary(
        manifestFromJSON(R"({"name": "a", "version": "1", "manifest_version": 3, "browser_specific_settings": {"lumora": {"strict_min_version": "99.0"}}})"),
        "x", outside::UUID::random());
    std::string reason;
    EXPECT_FALSE(tooOld->canLoadWithErrorString(&reason));
    EXPECT_EQ(reason, "This extension requires Lumora 99.0 or newer.");
}

// Whether an extension loads is the version check alone; the first of its problems is told
// either way, and only a browser outside its range adds a problem of its own.
TEST(WebExtensionManifest, LoadingFollowsTheVersionCheckWhileAPackageWarningIsStillTold) {
    outside::testing::TemporaryDirectory dir;
    // The expected outcome for one package on disk. A null firstProblem means there is a problem
    // whose wording is left open; it must still equal the first error's description. The length of
    // codes is the number of errors expected, and a leading 0 marks an error of the package, whose
    // domain and code are not compared.
    struct LoadCase {
        const char* name;
        const char* extraKeys;
        bool loads;
        const char* firstProblem;  // "" for none
        std::vector<std::int64_t> codes;
    };
    // A script path that climbs out of the extension's folder. The package records it as an error,
    // yet the extension still loads.
    const char* warning = R"("content_scripts": [{"matches": ["https://*/*"], "js": ["../elsewhere.js"]}])";
    // The last row is the odd one: a malformed bound stops the extension from loading but adds no
    // error, so both the problem text and the list stay empty.
    const std::vector<LoadCase> cases = {
        {"plain", "", true, "", {}},
        {"warned", warning, true, nullptr, {0}},
        {"needs newer", R"("browser_specific_settings": {"lumora": {"strict_min_version": "99.0"}})", false,
         "This extension requires Lumora 99.0 or newer.", {4}},
        {"needs older", R"("browser_specific_settings": {"lumora": {"strict_max_version": "1.0"}})", false,
         "This extension requires an older version of Lumora.", {3}},
        {"invalid bound", R"("browser_specific_settings": {"lumora": {"strict_min_version": "16.*"}})", false, "", {}},
    };
    for (const auto& c : cases) {
        const auto folder = dir / c.name;
        // The comma goes in only when the row has keys of its own; for "plain" the object closes
        // right after the version.
        writeManifestTestFile(folder / "manifest.json", std::string(R"({"manifest_version": 3, "name": "a", "version": "1")") +
                                                            (*c.extraKeys ? ", " : "") + c.extraKeys + "}");
        // Made from a folder on disk instead of a dictionary, since the warning is about a file
        // path that the package checks against its folder.
        auto package = outside::webengine::WebExtension::make(folder);
        ASSERT_TRUE(package) << c.name;
        auto data = KRTWebExtensionData::initWithWevcoreExtension(*package, "com.example.a (UNSIGNED)", outside::UUID::random());
        std::string problem;
        EXPECT_EQ(data->canLoadWithErrorString(&problem), c.loads) << c.name;
        // The check has now run twice on one object. The count of errors asserted below therefore
        // also shows that a repeated check does not add the version problem a second time.
        EXPECT_EQ(data->canLoad(), c.loads) << c.name;
        const auto errors = data->manifestErrors();
        // Stops the test on a wrong count, because front() and back() below need a list that is
        // not empty.
        ASSERT_EQ(errors.size(), c.codes.size()) << c.name;
        // Nothing to compare by content in this row; the text handed back must be empty too, and
        // the rest of the round would read a first error that is not there.
        if (errors.empty()) {
            EXPECT_EQ(problem, "") << c.name;
            continue;
        }
        EXPECT_EQ(problem, errors.front().localizedDescription()) << c.name;
        if (c.firstProblem) EXPECT_EQ(problem, c.firstProblem) << c.name;
        // The version problems are of this library's domain, with their own codes.
        if (c.codes.front() != 0) {
            EXPECT_EQ(errors.back().domain, KRTWebExtensionErrorDomain) << c.name;
            EXPECT_EQ(errors.back().code, c.codes.back()) << c.name;
        }
    }
    // A manifest version out of range cannot load and adds no version problem.
    for (const char* version : {"1", "4"}) {
        // Versions 1 and 4 lie on either side of the supported 2 and 3. The refusal is visible in
        // canLoad() alone, so code that shows reasons to the user cannot count on manifestErrors()
        // for these two.
        auto data = KRTWebExtensionData::initWithManifestDictionary(
            manifestFromJSON(std::string(R"({"name": "a", "version": "1", "manifest_version": )") + version + "}"), "x", outside::UUID::random());
        EXPECT_FALSE(data->canLoad()) << version;
        EXPECT_TRUE(data->manifestErrors().empty()) << version;
    }
}

// Whether an extension puts content into a page follows its content scripts' patterns, whatever
// the page's port.
TEST(WebExtensionManifest, InjectedContentIsForThePagesItsContentScriptsMatch) {
    auto data = KRTWebExtensionData::initWithManifestDictionary(
        manifestFromJSON(R"({"manifest_version": 3, "name": "a", "version": "1",
            "content_scripts": [{"matches": ["https://d.example/*"], "js": ["content.js"]}]})"),
        "com.example.a (UNSIGNED)", outside::UUID::random());
    ASSERT_TRUE(data);
    // The pattern names no port, yet it matches the page on 8443 as well as the one on the default
    // port. Another host does not match, and text that is no URL gives false instead of an error.
    for (const auto& [url, injected] : std::vector<std::pair<std::string, bool>>{
             {"https://d.example/page", true}, {"https://d.example:8443/page", true}, {"https://e.example/", false}, {"not a URL", false}})
        EXPECT_EQ(data->hasInjectedContentDataForURL(url), injected) << url;
}

// The background content's page is the worker's script, the manifest's page or the engine's page
// for background scripts, under the base URI; it loads only once the extension is loaded.
TEST(WebExtensionManifest, TheBackgroundPageFollowsTheManifestUnderTheBaseURI) {
    // Each row pairs the background keys with the page expected under the base URI. The leading
    // slash of "/back.html" is dropped before joining. A background of the wrong type, here the
    // number 3, counts as no background at all.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"("background": {"service_worker": "worker.js"})", "worker.js"},
        {R"("background": {"page": "/back.html"})", "back.html"},
        {R"("background": {"scripts": ["a.js"]})", "_generated_background_page.html"},
        {R"("background": 3)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [keys, page] : cases) {
        auto data = KRTWebExtensionData::initWithManifestDictionary(
            manifestFromJSON(std::string(R"({"manifest_version": 3, "name": "a", "version": "1")") + (*keys ? ", " : "") + keys + "}"),
            "com.example.a (UNSIGNED)", outside::UUID::random());
        ASSERT_TRUE(data) << keys;
        EXPECT_EQ(data->backgroundPageURL(), page ? std::optional(data->baseURI() + *page) : std::nullopt) << keys;
        EXPECT_FALSE(data->backgroundWebView());
        // Two layers: the outer optional tells whether the handler has run, the inner one holds
        // the error it was given, if any. Without the outer layer, a handler that was not called
        // would look like a success.
        std::optional<std::optional<outside::Error>> loaded;
        // The result is read in the very next statement, so the handler has to run before the call
        // returns. The context has no loaded identifier yet, and the load is refused with an error
        // in each row, even those without a background page.
        data->loadBackgroundPageIfNecessaryWithCompletionHandler([&](std::optional<outside::Error> error) { loaded = error; });
        ASSERT_TRUE(loaded) << keys;
        EXPECT_TRUE(loaded->has_value()) << "not loaded into the engine";
        // Giving the context an identifier is what makes it count as loaded here; no engine is
        // involved.
        data->wevcoreContext()->setLoadedIdentifier("engine-id");
        // The variable still holds the error of the first call, so the check below would fail if
        // the handler did not run again. Rows with no background page succeed too: having nothing
        // to load is no error.
        data->loadBackgroundPageIfNecessaryWithCompletionHandler([&](std::optional<outside::Error> error) { loaded = error; });
        EXPECT_FALSE(loaded->has_value()) << keys;
    }
}

// The engine's context leads back to its data object, held weakly: a context outlives the
// object without keeping it, and a context no data object made leads nowhere.
TEST(WebExtensionManifest, AContextLeadsBackToItsDataObjectWithoutKeepingIt) {
    auto data = KRTWebExtensionData::initWithManifestDictionary(
        manifestFromJSON(R"({"manifest_version": 3, "name": "a", "version": "1"})"), "com.example.a (UNSIGNED)", outside::UUID::random());
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->identifier()) << "made without an app extension";
    // Held by value, so that the context survives when the data object is released below. The
    // lookup is then made with a live context whose owner is gone.
    auto context = data->wevcoreContext();
    EXPECT_EQ(KRTWebExtensionData::webExtensionForWevcoreExtensionContext(context), data);
    EXPECT_FALSE(KRTWebExtensionData::webExtensionForWevcoreExtensionContext(
        std::make_shared<outside::webengine::WebExtensionContext>(context->webExtension())));
    EXPECT_FALSE(KRTWebExtensionData::webExtensionForWevcoreExtensionContext(nullptr));
    // Drops the test's only reference to the data object. Had the context kept a strong one, the
    // lookup after this would still find the object.
    data.reset();
    EXPECT_FALSE(KRTWebExtensionData::webExtensionForWevcoreExtensionContext(context));
}

// Why the engine could not load an extension joins its errors; each change of them is told with
// the data object as sender, and permission changes of the context are told likewise.
TEST(WebExtensionManifest, TheContextsErrorsAreItsLoadErrorsAndTheirChangesAreTold) {
    auto data = KRTWebExtensionData::initWithManifestDictionary(
        manifestFromJSON(R"({"manifest_version": 3, "name": "a", "version": "1"})"), "com.example.a (UNSIGNED)", outside::UUID::random());
    ASSERT_TRUE(data);
    // Declared before the subscriptions, so it is destroyed after them: their callbacks append to
    // it by reference.
    std::vector<std::string> heard;
    std::vector<outside::Subscription> subscriptions;
    // Observing with the data object as sender means that a notification posted with another
    // sender, or none, would not be heard and the counts below would fall short.
    for (std::string_view name : {KRTWebExtensionErrorsWereUpdatedNotification, KRTWebExtensionPermissionsWereGrantedNotification})
        subscriptions.push_back(outside::NotificationCenter::defaultCenter().addObserver(
            std::string(name), data.get(), nullptr, [&](const outside::Notification& n) { heard.push_back(n.name); }));
    EXPECT_TRUE(data->manifestErrors().empty());

    // The error is set straight on the context, as if the engine had refused the extension. The
    // notification is delivered before the call returns, since the list is read at once.
    data->wevcoreContext()->setLoadError(outside::Error::withDescription("EngineDomain", 5, "The engine refused it."));
    EXPECT_EQ(heard, std::vector<std::string>{"webExtensionErrorsWereUpdated"});
    ASSERT_EQ(data->manifestErrors().size(), 1u);
    std::string problem;
    EXPECT_TRUE(data->canLoadWithErrorString(&problem));  // told, yet not a reason to refuse a new try
    EXPECT_EQ(problem, "The engine refused it.");

    // A load that succeeds clears it and says so; clearing nothing says nothing.
    data->wevcoreContext()->setLoadError(std::nullopt);
    // This second clearing finds no error to remove. The total stays at 2: one notification for
    // setting the error and one for the clearing just before.
    data->wevcoreContext()->setLoadError(std::nullopt);
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_TRUE(data->manifestErrors().empty());

    // One permission and no sites, with an expiry that is never reached in practice. Only the last
    // name heard is checked, so the test does not fix how many notifications a grant may cause.
    data->grantPermissions({"storage"}, {}, outside::webengine::WebExtensionContext::distantFuture());
    EXPECT_EQ(heard.back(), "webExtensionPermissionsWereGranted");
}

// An extension can put content into pages through a developer tools page, the sites a version 2
// manifest asks for or "activeTab" there, the "scripting" permission, or its content scripts.
TEST(WebExtensionManifest, TheAbilityToInjectContentComesFromEachWayOfDoingIt) {
    // The keys are raw JSON members and include the manifest version, because the same key can
    // count in version 2 and not in version 3. The granted names are handed to the context before
    // the question is asked.
    struct InjectCase {
        const char* keys;
        std::set<std::string> granted;
        bool injects;
    };
    // Asking and being granted differ by key. "activeTab" and "scripting" count only once granted,
    // as the rows with an empty set show. A site pattern in a version 2 manifest counts without a
    // grant, even when it is optional, whereas "host_permissions" in version 3 alone does not
    // count.
    const std::vector<InjectCase> cases = {
        {R"("manifest_version": 3)", {}, false},
        {R"("manifest_version": 3, "devtools_page": "tools.html")", {}, true},
        {R"("manifest_version": 2, "permissions": ["https://a.example/*"])", {}, true},
        {R"("manifest_version": 2, "optional_permissions": ["https://a.example/*"])", {}, true},
        {R"("manifest_version": 2, "permissions": ["activeTab"])", {"activeTab"}, true},
        {R"("manifest_version": 2, "permissions": ["activeTab"])", {}, false},
        {R"("manifest_version": 3, "permissions": ["activeTab"])", {"activeTab"}, false},
        {R"("manifest_version": 3, "host_permissions": ["https://a.example/*"])", {}, false},
        {R"("manifest_version": 3, "permissions": ["scripting"])", {"scripting"}, true},
        {R"("manifest_version": 3, "permissions": ["scripting"])", {}, false},
        {R"("manifest_version": 3, "content_scripts": [{"matches": ["https://a.example/*"], "js": ["c.js"]}])", {}, true},
    };
    for (const auto& c : cases) {
        auto data = KRTWebExtensionData::initWithManifestDictionary(
            manifestFromJSON(std::string(R"({"name": "a", "version": "1", )") + c.keys + "}"), "x", outside::UUID::random());
        // Rows without grants skip the call, so they test a context that was not touched since it
        // was made.
        if (!c.granted.empty()) data->grantPermissions(c.granted, {}, std::nullopt);
        EXPECT_EQ(data->hasAbilityToInjectContentIntoWebpages(), c.injects) << c.keys << " granted " << c.granted.size();
    }
}

// What the log says of a manifest version out of range, and of a grant: the version as the
// manifest wrote it, and each step of the grant.
TEST(WebExtensionManifest, TheLogNamesTheManifestVersionAsWrittenAndEachStepOfAGrant) {
    // Comes before the first data object so that nothing logged from here on is missed; the sink
    // is released when the test ends.
    WebExtensionsLogLines log;
    auto& lines = log.lines;
    // The written version goes into the JSON unquoted. "1.5" is there to show that the number is
    // logged with its fraction and not cut to 1, although both are refused as too old.
    struct VersionCase {
        const char* written;
        const char* logged;
    };
    for (auto [written, logged] : std::vector<VersionCase>{{"1", "Manifest version is too old for extension with identifier <private>. Version specified: 1"},
                                                          {"1.5", "Manifest version is too old for extension with identifier <private>. Version specified: 1.5"},
                                                          {"4", "Manifest version is too new for extension with identifier <private>. Version specified: 4"}}) {
        lines.clear();
        auto data = KRTWebExtensionData::initWithManifestDictionary(
            manifestFromJSON(std::string(R"({"name": "a", "version": "1", "manifest_version": )") + written + "}"), "x", outside::UUID::random());
        // Cleared again after construction: only the lines of the check itself are compared, which
        // must be exactly one. The identifier "x" is replaced by <private> in the expected text.
        lines.clear();
        data->extensionSupportsLumoraShortVersion("16.4");
        EXPECT_EQ(lines, std::vector<std::string>{logged}) << written;
    }

    auto data = KRTWebExtensionData::initWithManifestDictionary(manifestFromJSON(R"({"name": "a", "version": "1", "manifest_version": 3})"), "x",
                                                                outside::UUID::random());
    lines.clear();
    // One permission and one site give two lines, the first for the call as a whole and the second
    // for the match pattern. The comparison is exact, so an extra log line in the grant would fail
    // this test.
    data->grantPermissions({"tabs"}, {KRTWebExtensionMatchPattern::matchPatternWithString("https://a.example/*")}, std::nullopt);
    EXPECT_EQ(lines, (std::vector<std::string>{"grantPermissions:origins:expirationDate: called with non-nil _wevcoreContext",
                                               "grantPermissions:origins:expirationDate: wevcoreMatchPattern is non-nil"}));
}

// The key check hands its whole verdict to the process's analytics logger.
TEST(WebExtensionManifest, TheKeyCheckIsToldToTheAnalyticsLogger) {
    // Keeps a copy of each verdict it is given, in order. The other event is overridden with an
    // empty body because the key check does not concern it.
    struct KeySupportLogger : KRTAnalyticsLogger {
        void reportVorerodidActionEvent(std::int64_t, bool, std::int64_t, std::int64_t) override {}
        void didConvertExtensionWithKeySupport(const Value::Dictionary& keySupport) override { told.push_back(keySupport); }
        std::vector<Value::Dictionary> told;
    };
    auto logger = std::make_shared<KeySupportLogger>();
    // The shared logger belongs to the whole process, so from here until it is reset, the key
    // check of this process reports to this object.
    KRTAnalyticsLogger::setSharedLogger(logger);
    EXPECT_EQ(unsupportedKeys(R"({"manifest_version": 3, "name": "a", "version": "1", "frobnicate": 1})"), std::vector<std::string>{"frobnicate"});
    // Reset before the ASSERT below, which could leave the test early. Only an EXPECT lies between
    // setting and resetting, and that does not return, so later tests do not inherit this logger.
    KRTAnalyticsLogger::setSharedLogger(nullptr);
    ASSERT_EQ(logger->told.size(), 1u);
    // Each name maps to a plain true or false, with the number of unknown names beside them in the
    // same dictionary. An unsupported name is thus present with false, not left out.
    EXPECT_EQ(logger->told[0]["frobnicate"], Value(false));
    EXPECT_EQ(logger->told[0]["name"], Value(true));
    EXPECT_EQ(logger->told[0]["unknownKeyCount"].asUInt64(), 1u);
}

TEST(WebExtensionManifest, ParseErrorsCarryTheirCause) {
    std::string text = "{ not json";
    // The function takes raw bytes, passed as a pointer and a length into the string. Here the
    // text is cut off and cannot be parsed, so the error wraps the parser's own.
    auto bad = KRTWebExtensionData::unlocalizedManifestDictionaryFromData({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, "x");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, 2);
    EXPECT_TRUE(bad.error().localizedDescription().starts_with("Unable to parse manifest: "));
    EXPECT_TRUE(bad.error().underlyingError());
    text = "[1]";
    // Well-formed JSON that is no object takes a different path: nothing was thrown up by the
    // parser, and the wording differs from that of broken text.
    auto array = KRTWebExtensionData::unlocalizedManifestDictionaryFromData({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, "x");
    EXPECT_EQ(array.error().localizedDescription(), "Unable to parse manifest because of an unexpected format.");
    EXPECT_EQ(KRTWebExtensionData::createWebExtensionError(3).localizedDescription(), "This extension requires an older version of Lumora.");
    // A code with no message of its own gets the general text, so createWebExtensionError gives a
    // description for it as well.
    EXPECT_EQ(KRTWebExtensionData::createWebExtensionError(9).localizedDescription(), "An unknown error has occurred.");
}

// Each way manifest bytes can fail to be an object is logged under the extension's identifier,
// and a parser error is described by its debug description.
TEST(WebExtensionManifest, ManifestBytesThatAreNoObjectAreLoggedWithTheirCause) {
    WebExtensionsLogLines log;
    auto& lines = log.lines;
    // The expected log line is compared by its start only, as a parser error continues with
    // details that are not fixed here. The flag says whether an underlying error should come with
    // the result.
    struct Case {
        const char* bytes;
        const char* logStart;
        bool parserError;
    };
    for (const auto& c : {Case{"{ not json", "Unable to parse manifest.json for extension with identifier <private>. Error: ", true},
                          Case{"[1]", "Format for manifest.json was not expected for extension with identifier <private>.", false},
                          Case{"\"text\"", "Format for manifest.json was not expected for extension with identifier <private>.", false}}) {
        lines.clear();
        // Turned into a string to have the byte count; the constant itself carries no length.
        const std::string text = c.bytes;
        // The identifier has a telling word in it, so that the check on the log line can prove
        // that the line was written without it.
        auto result = KRTWebExtensionData::unlocalizedManifestDictionaryFromData(
            {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, "com.example.Secret (T1)");
        ASSERT_FALSE(result) << c.bytes;
        EXPECT_EQ(result.error().code, 2) << c.bytes;
        // Exactly one line per failure; the assertion also guards the reads of lines[0] that
        // follow.
        ASSERT_EQ(lines.size(), 1u) << c.bytes;
        EXPECT_TRUE(lines[0].starts_with(c.logStart)) << lines[0];
        EXPECT_EQ(lines[0].find("Secret"), std::string::npos) << lines[0];
        // With "[1]" and "\"text\"" the parser succeeded and only the shape was wrong, so there is
        // no cause to attach and nothing further to compare.
        if (!c.parserError) {
            EXPECT_FALSE(result.error().underlyingError()) << c.bytes;
            continue;
        }
        ASSERT_TRUE(result.error().underlyingError());
        EXPECT_EQ(result.error().localizedDescription(), "Unable to parse manifest: " + result.error().underlyingError()->debugDescription());
    }
}

// A manifest version the browser cannot run is told when loading is checked, not again on
// every read of the permission summary or of the Private Browsing allowance.
TEST(WebExtensionManifest, ABadManifestVersionIsToldOnlyByTheLoadCheck) {
    WebExtensionsLogLines log;
    auto& lines = log.lines;
    auto data = KRTWebExtensionData::initWithManifestDictionary(manifestFromJSON(R"({"name": "a", "version": "1", "manifest_version": 1})"), "x",
                                                                outside::UUID::random());
    ASSERT_TRUE(data);
    // The streamed lines.front() is evaluated only when the expectation fails, and then the list
    // has at least one line. This also shows that construction alone does not log the bad version.
    EXPECT_TRUE(lines.empty()) << lines.front();
    // Several rounds, as a single read could not tell a warning logged on every call from one
    // logged once. With manifest version 1 the permission summary is empty.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(data->userVisiblePermissions().empty());
        data->readAllowedInPrivateBrowsingValueFromDisk();
    }
    EXPECT_TRUE(lines.empty()) << lines.front();
    EXPECT_FALSE(data->canLoad());
    // The comparison is with the full list, so it proves both that the load check speaks and that
    // nothing before it did.
    EXPECT_EQ(lines, std::vector<std::string>{"Manifest version is too old for extension with identifier <private>. Version specified: 1"});
}

// A data object without a controller belongs to no profile: setting its Private Browsing
// allowance changes nothing; the getter tells what the context has now.
TEST(WebExtensionManifest, WithoutAControllerThePrivateBrowsingAllowanceOnlyFollowsTheContext) {
    auto data = KRTWebExtensionData::initWithManifestDictionary(manifestFromJSON(R"({"name": "a", "version": "1", "manifest_version": 3})"), "x",
                                                                outside::UUID::random());
    ASSERT_TRUE(data);
    const auto& context = data->wevcoreContext();
    // The starting value is read, not assumed. Setting its opposite is then sure to ask for a real
    // change, whatever the default is.
    const bool initial = context->hasAccessToPrivateData();
    int posts = 0;
    // Listens for any sender on the distributed centre, so a post from anywhere in the process's
    // handling of the call below would be counted.
    auto subscription = Velloway::lumora_distributedNotificationCenter().addObserver(
        std::string(KRTWebExtensionDidChangeEnabledStateInPrivateBrowsingNotification), nullptr, nullptr,
        [&](const outside::Notification&) { ++posts; });
    // Without a controller there is no profile to store the choice for, so neither the context's
    // access nor the number of notifications may move.
    data->setAllowedInPrivateBrowsing(!initial);
    EXPECT_EQ(context->hasAccessToPrivateData(), initial);
    EXPECT_EQ(posts, 0);

    // Now the context itself is changed, past the data object. The getter follows, which shows
    // that it does not answer from a value remembered earlier.
    context->setHasAccessToPrivateData(!initial);
    EXPECT_EQ(data->allowedInPrivateBrowsing(), !initial);
    EXPECT_TRUE(data->isAllowedInPrivateBrowsingValuePopulated());
}

// Sets up a package surrounded by things it must not reach, then tries each way of reading: by
// resource name, by an open folder, by asking whether a file is held, and finally by loading a
// folder whose manifest is a link.
TEST(WebExtensionManifest, ReadsOnlyInsideTheExtensionFolder) {
    outside::testing::TemporaryDirectory dir;
    writeManifestTestFile(dir / "secret.txt", "outside");
    // Names three files that lie outside: one by climbing up, one through the link made below, one
    // by absolute path. "ok.js" is the only one inside, which gives the three errors counted
    // later.
    writeManifestTestFile(dir / "ext/manifest.json", R"({"manifest_version": 3, "name": "E", "version": "1",
        "content_scripts": [{"matches": ["https://*/*"], "js": ["../secret.txt", "link.js", "ok.js"]}],
        "background": {"service_worker": "/etc/passwd"}})");
    writeManifestTestFile(dir / "ext/ok.js", "1");
    std::filesystem::create_symlink(dir / "secret.txt", dir / "ext/link.js");
    // The link's target contains ".." but ends inside the folder. It resolves only once "sub"
    // exists, which the next line creates.
    std::filesystem::create_symlink("sub/../ok.js", dir / "ext/inner.js");
    std::filesystem::create_directories(dir / "ext/sub");

    auto package = outside::webengine::WebExtension::make(dir / "ext");
    ASSERT_TRUE(package) << package.error().debugDescription();
    // Different routes out: climbing at once, a link, an absolute path, and climbing after first
    // going down into a folder that exists. The empty path names no file and is refused as well.
    for (const char* path : {"../secret.txt", "link.js", "/etc/passwd", "sub/../../secret.txt", ""})
        EXPECT_FALSE((*package)->readResource(path, 1024)) << path;
    EXPECT_TRUE((*package)->readResource("ok.js", 1024));
    // A link that stays inside the folder is fine.
    EXPECT_TRUE((*package)->readResource("inner.js", 1024));
    // The limit is a byte count, and this file has one byte, so a limit of 0 refuses it. An empty
    // file passes with the same limit, as the size loop below shows.
    EXPECT_FALSE((*package)->readResource("ok.js", 0));
    // The three files the manifest names outside the folder are its errors.
    EXPECT_EQ((*package)->errors().size(), 3u);

    // A file the package may leave out (a locale's messages): none at the path is no error,
    // one that is there is checked and read like any other.
    {
        using outside::webengine::WebExtension;
        // The folder is opened once and the reads are made relative to the descriptor. O_DIRECTORY
        // makes the open fail on anything but a folder, and O_CLOEXEC keeps the descriptor from
        // programs started later.
        const outside::OwnedFd folder(::open((dir / "ext").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(folder);
        for (const char* path : {"missing.js", "nowhere/missing.js"}) {
            // The result has two layers: the outer says whether the check went well, the inner
            // whether there was a file. Absence is a success with nothing in it, even when the
            // parent folder is absent too.
            auto absent = WebExtension::readFileInsideIfPresent(folder, dir / "ext", path, 1024);
            ASSERT_TRUE(absent) << path << ": " << absent.error().debugDescription();
            EXPECT_FALSE(*absent) << path;
        }
        auto present = WebExtension::readFileInsideIfPresent(folder, dir / "ext", "ok.js", 1024);
        ASSERT_TRUE(present && *present);
        EXPECT_EQ(std::string((*present)->begin(), (*present)->end()), "1");
        // These fail in the outer layer, so a caller can tell a forbidden path from a missing
        // file. "sub" exists but is a folder, and that is an error rather than an absence.
        for (const char* path : {"../secret.txt", "link.js", "/etc/passwd", "sub/../../secret.txt", "", "sub"})
            EXPECT_FALSE(WebExtension::readFileInsideIfPresent(folder, dir / "ext", path, 1024)) << path;
        EXPECT_FALSE(WebExtension::readFileInsideIfPresent(folder, dir / "ext", "ok.js", 0));
        // A descriptor that is not open fails although the path beside it is right: the read goes
        // through the descriptor and does not fall back to the path.
        EXPECT_FALSE(WebExtension::readFileInsideIfPresent(outside::OwnedFd(), dir / "ext", "ok.js", 1024));
    }

    // What counts as a file of the package: a regular file inside the folder that may be read,
    // found without following a link out of it; a named pipe is refused without waiting on it.
    std::filesystem::create_directories(dir / "ext/sub/deeper");
    writeManifestTestFile(dir / "ext/sub/deeper/nested.js", "1");
    writeManifestTestFile(dir / "ext/unreadable.js", "1");
    // With no permission bits the file cannot be opened by an ordinary user, but root passes over
    // the bits. The row for this file below therefore expects whatever the effective user ID
    // allows.
    std::filesystem::permissions(dir / "ext/unreadable.js", std::filesystem::perms::none);
    std::filesystem::create_symlink(dir / "secret.txt", dir / "ext/sub/link.js");
    // Links on the way to a file count like links at its end: this one stays inside, so files
    // beneath it are held, while "out" leads to the parent folder and makes "out/secret.txt"
    // unreachable.
    std::filesystem::create_symlink("sub", dir / "ext/linkedsub");
    std::filesystem::create_symlink(dir.path(), dir / "ext/out");
    // Opening a named pipe for reading normally waits until a writer appears. There is no writer
    // here, so a plain blocking open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "ext/pipe.js").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "ext/sub/pipe.js").c_str(), 0600), 0);
    struct Case {
        const char* path;
        bool held;
    };
    // A path asked for with ".." is not held even if it would end inside, so "sub/../ok.js" is
    // false where "./ok.js" is true. The rule is for the path as asked: "inner.js" has ".." in its
    // link target and is held. Folders are not files, whether reached directly or by a link.
    for (const Case& c : {Case{"ok.js", true}, Case{"inner.js", true}, Case{"sub/deeper/nested.js", true},
                          Case{"linkedsub/deeper/nested.js", true}, Case{"link.js", false}, Case{"sub/link.js", false},
                          Case{"out/secret.txt", false}, Case{"sub", false}, Case{"linkedsub", false}, Case{"pipe.js", false},
                          Case{"sub/pipe.js", false}, Case{"missing.js", false}, Case{"sub/../ok.js", false},
                          Case{"./ok.js", true}, Case{"unreadable.js", ::geteuid() == 0}})
        EXPECT_EQ((*package)->hasResource(c.path), c.held) << c.path;

    // Files are read whole whatever their size against the read buffer, up to the limit.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{16383}, std::size_t{16384}, std::size_t{16385}, std::size_t{40000}}) {
        std::string bytes(size, 'a');
        // Letters repeat every 26 bytes, which does not divide 16384: byte 16384 is 'e' where byte
        // 0 is 'a'. A block read twice or put in the wrong place therefore changes the text, which
        // a run of one letter would hide.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
        writeManifestTestFile(dir / "ext/sized.bin", bytes);
        // The limit is inclusive, since the largest size is exactly 40000.
        auto read = (*package)->readResource("sized.bin", 40000);
        ASSERT_TRUE(read) << size;
        EXPECT_EQ(std::string(read->begin(), read->end()), bytes) << size;
        EXPECT_EQ(bool((*package)->readResource("sized.bin", size)), true) << size;
        // One byte less than the size must refuse the file, not cut it short. Size 0 is left out
        // because subtracting one from an unsigned 0 would wrap to the largest value.
        if (size > 0) EXPECT_FALSE((*package)->readResource("sized.bin", size - 1)) << size;
    }

    // A manifest that is itself a link out of the folder is not read.
    std::filesystem::create_directories(dir / "linked");
    // The target is the manifest that loaded well above, so the refusal here is due to the link
    // and not to the contents.
    std::filesystem::create_symlink(dir / "ext/manifest.json", dir / "linked/manifest.json");
    EXPECT_FALSE(outside::webengine::WebExtension::make(dir / "linked"));
    // Valid JSON, but an array and not an object, so no package comes of it.
    writeManifestTestFile(dir / "array/manifest.json", "[]");
    EXPECT_FALSE(outside::webengine::WebExtension::make(dir / "array"));
}

TEST(WebExtensionLocalization, SubstitutionsThatHoldTheirOwnTokenStopBeforeTheTextOutgrowsItsBound) {
    // Each round of these doubles the text: 64 rounds would need more memory than there is.
    // The messages and the values come from the extension and its scripts.
    auto entry = [](std::string message, Value::Dictionary placeholders = {}) {
        // Builds one message in the shape of messages.json: the text under "message" and, only if
        // there are any, the definitions under "placeholders".
        Value::Dictionary d{{"message", Value(std::move(message))}};
        if (!placeholders.empty()) d.emplace("placeholders", Value(std::move(placeholders)));
        return Value(std::move(d));
    };
    // Each message brings its own token back: a positional value, a named placeholder whose
    // content holds the name twice, as names match without regard to case, and a message that
    // refers to itself twice.
    Value::Dictionary messages{
        {"positional", entry("$1")},
        {"named", entry("$a$", {{"a", Value(Value::Dictionary{{"content", Value("$a$$A$")}})}})},
        {"nested", entry("__MSG_nested__ __MSG_nested__")},
    };
    auto localization = KRTWebExtensionLocalization::initWithRegionalLocalization(std::nullopt, std::nullopt, messages, std::string("en"),
                                                                                   outside::UUID::random());
    struct Case {
        const char* what;
        std::optional<std::string> text;
    };
    // The substitutions run here, while the table is built. In the positional row "$1" becomes
    // "$1$1", then "$1$1$1$1": 2 bytes doubled 19 times are already 1,048,576.
    const Case cases[] = {
        {"positional", localization->localizedStringForKey("positional", std::vector<std::string>{"$1$1"})},
        {"named", localization->localizedStringForKey("named")},
        {"nested", localization->localizedStringForString("__MSG_nested__")},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.text) << c.what;
        EXPECT_FALSE(c.text->empty()) << c.what;
        // The bound is 1,048,576 bytes. The exact text is left open; what is fixed is that some
        // text comes back and that it stays within the bound.
        EXPECT_LE(c.text->size(), std::size_t{1} << 20) << c.what;
    }
}

// A folder of message files for four locales, laid out as a package has them. A fresh fixture is
// built for each test, so a test may add files to the folder without another seeing them.
struct LocalizationFixture : ::testing::Test {
    LocalizationFixture() {
        // The "en" messages include the hard cases: numbered and named tokens in one text, a
        // message that refers to itself, an empty message, and an attempt to redefine the
        // predefined "@@extension_id".
        writeManifestTestFile(dir / "_locales/en/messages.json", R"({
            "AppName": {"message": "Colour Picker"},
            "greeting": {"message": "Hello $USER$, you have $1 of $2 ($3) $$5 $$1 $1", "placeholders": {"user": {"content": "$1!"}}},
            "onlyEn": {"message": "English only"},
            "@@extension_id": {"message": "forged"},
            "loop": {"message": "__MSG_loop__ again"},
            "Empty": {"message": ""}})");
        // The key is lower case here and "AppName" in "en", so finding it shows that names are
        // matched without regard to case. The raw string has a delimiter because the text contains
        // a closing parenthesis followed by a quote, which would end a plain one.
        writeManifestTestFile(dir / "_locales/en_GB/messages.json", R"j({"appname": {"message": "Colour Picker (GB)"}})j");
        writeManifestTestFile(dir / "_locales/ar/messages.json", R"({"x": {"message": "y"}})");
        // Not valid JSON on purpose: the folder exists, but the locale cannot be used.
        writeManifestTestFile(dir / "_locales/de/messages.json", "{ broken");
    }
    outside::testing::TemporaryDirectory dir;
    // Passed to each localization as its identifier, and the value "@@extension_id" has to give
    // back.
    outside::UUID id = outside::UUID::random();
};

TEST_F(LocalizationFixture, ResolvesMessagesForTheUsersLocale) {
    auto gb = KRTWebExtensionLocalization::initWithBundleURL(dir.path(), "en", id, "x", "en_GB");
    EXPECT_EQ(gb->localeString(), "en_GB");
    // One string drawing on two files: the regional text wins where there is one, and "onlyEn",
    // which en_GB lacks, comes from "en".
    EXPECT_EQ(gb->localizedStringForString("__MSG_AppName__ / __MSG_onlyEn__"), "Colour Picker (GB) / English only");
    // The predefined value wins over the "forged" message in the "en" file, so an extension cannot
    // pass off another identifier as its own.
    EXPECT_EQ(gb->localizedStringForKey("@@extension_id"), id.uuidString());
    EXPECT_EQ(gb->localizedStringForKey("@@bidi_dir"), "ltr");
    EXPECT_EQ(gb->localizedStringForKey("missing"), "");
    EXPECT_EQ(gb->localizedStringForKey("Empty"), "");
    // With "a" and "b": $USER$ gives its content "$1!", which gives "a!"; $3 has no value and
    // leaves "()"; "$$5" comes out as "$5". "$$1" turns into "$a" because a standalone $1 stands
    // beside it and its replacement reaches both.
    EXPECT_EQ(gb->localizedStringForKey("greeting", std::vector<std::string>{"a", "b"}), "Hello a!, you have a of b () $5 $a a");
    // Ten substitutions are refused with no string at all, unlike an unknown key, which gives an
    // empty one.
    EXPECT_FALSE(gb->localizedStringForKey("greeting", std::vector<std::string>(10, "v")));
    // A message that refers to itself ends rather than spinning.
    EXPECT_NE(gb->localizedStringForString("__MSG_loop__"), "");

    // Replacement goes down through arrays and nested dictionaries, and the number is left as it
    // is. The three spellings of the name's token in this test all find the one message.
    auto localized = gb->localizedDictionaryForDictionary(manifestFromJSON(R"({"name": "__MSG_appname__", "n": 3,
        "list": ["__MSG_onlyEn__", {"deep": "__MSG_APPNAME__"}]})"));
    EXPECT_EQ(*localized["name"].asString(), "Colour Picker (GB)");
    EXPECT_EQ(*(*localized["list"].asArray())[0].asString(), "English only");
    EXPECT_EQ(*(*localized["list"].asArray())[1].find("deep")->asString(), "Colour Picker (GB)");
    EXPECT_EQ(localized["n"].asInt64(), 3);

    // Right to left, and a locale whose file does not parse falls back to the default.
    auto ar = KRTWebExtensionLocalization::initWithBundleURL(dir.path(), "en", id, "x", "ar_EG");
    // There is no folder for ar_EG, so the language alone is chosen.
    EXPECT_EQ(ar->localeString(), "ar");
    EXPECT_EQ(ar->localizedStringForKey("@@bidi_start_edge"), "right");
    auto de = KRTWebExtensionLocalization::initWithBundleURL(dir.path(), "en", id, "x", "de_DE");
    // The "de" folder is there but its file is broken, so the locale reported is the default that
    // was really read, not the one asked for.
    EXPECT_EQ(de->localeString(), "en");
    // The user's language or language with region as the default locale: read once, and still
    // the locale chosen.
    auto en = KRTWebExtensionLocalization::initWithBundleURL(dir.path(), "en", id, "x", "en");
    EXPECT_EQ(en->localeString(), "en");
    EXPECT_EQ(en->localizedStringForString("__MSG_AppName__"), "Colour Picker");
    auto gbDefault = KRTWebExtensionLocalization::initWithBundleURL(dir.path(), "en_GB", id, "x", "en_GB");
    EXPECT_EQ(gbDefault->localeString(), "en_GB");
    // Even with en_GB as the default, "onlyEn" is found: the plain language "en" is still read
    // between the region and the default.
    EXPECT_EQ(gbDefault->localizedStringForString("__MSG_AppName__ / __MSG_onlyEn__"), "Colour Picker (GB) / English only");
    // Read from the folder open already, the same; a folder that is not open reads nothing.
    const outside::OwnedFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    auto opened = KRTWebExtensionLocalization::initWithBundleFolder(folder, dir.path(), "en", id, "x", "en_GB");
    EXPECT_EQ(opened->localeString(), "en_GB");
    EXPECT_EQ(opened->localizedStringForString("__MSG_AppName__ / __MSG_onlyEn__"), "Colour Picker (GB) / English only");
    // The path given is correct, but the descriptor is not open. No locale is chosen and messages
    // come out empty, so the path serves as no second way in.
    auto closed = KRTWebExtensionLocalization::initWithBundleFolder(outside::OwnedFd(), dir.path(), "en", id, "x", "en_GB");
    EXPECT_FALSE(closed->localeString());
    EXPECT_EQ(closed->localizedStringForString("__MSG_AppName__"), "");
    // No default locale: only the predefined messages.
    auto none = KRTWebExtensionLocalization::initWithBundleURL(dir.path(), "", id, "x", "en_GB");
    // Only the text direction has a value here. The locale is empty because none was chosen, and
    // an unknown message is replaced by nothing, which leaves the two separators side by side.
    EXPECT_EQ(none->localizedStringForString("__MSG_@@bidi_dir__|__MSG_@@ui_locale__|__MSG_AppName__"), "ltr||");
    // A default locale that climbs out of the folder reads nothing.
    auto escaping = KRTWebExtensionLocalization::initWithBundleURL(dir.path() / "_locales", "../_locales/en", id, "x", "fr_FR");
    EXPECT_FALSE(escaping->localeString());

    // Archived securely: the messages, the locale and the identifier come back; an archive
    // with anything but dictionaries, arrays and strings among the messages, or without an
    // identifier, does not.
    KRTWebExtensionLocalization::registerForCoding();
    // Sends an object through an archive and back, allowing only the one class to be created. It
    // takes the base type so that the forged archives below go the same way as a real one.
    auto decode = [](const outside::SecureCoding& archived) {
        auto bytes = outside::KeyedArchiver::archivedData(archived);
        EXPECT_TRUE(bytes);
        return outside::KeyedUnarchiver::unarchivedObjectOfClasses<KRTWebExtensionLocalization>(*bytes, {"KRTWebExtensionLocalization"});
    };
    auto decoded = decode(*gb);
    ASSERT_TRUE(decoded) << decoded.error().debugDescription();
    // Asked for in lower case and still found, so the decoded messages are matched as before
    // archiving.
    EXPECT_EQ((*decoded)->localizedStringForString("__MSG_appname__"), "Colour Picker (GB)");
    EXPECT_EQ((*decoded)->localeString(), gb->localeString());
    EXPECT_EQ((*decoded)->uniqueIdentifier(), gb->uniqueIdentifier());
    // Writes an archive under the real class's name and keys, but with whatever messages the test
    // puts in. The decoder cannot tell it from a real one by name, so its checks on the contents
    // must decide.
    struct Forged : outside::SecureCoding {
        Value messages;
        bool withIdentifier = true;
        std::string_view archiveClassName() const override { return "KRTWebExtensionLocalization"; }
        void encodeWithCoder(outside::KeyedArchiver& coder) const override {
            coder.encodeValue("localizationDictionary", messages);
            // Left out on request. No locale is written in either case, and the last archive below
            // decodes all the same, so a missing locale is not a reason to refuse.
            if (withIdentifier) coder.encodeString("uniqueIdentifier", outside::UUID::random().uuidString());
        }
    };
    Forged number;
    // The number sits two levels down, in the place of a message's text, so the check on types has
    // to look inside nested dictionaries.
    number.messages = Value(Value::Dictionary{{"a", Value(Value::Dictionary{{"message", Value(3)}})}});
    EXPECT_FALSE(decode(number));
    Forged noIdentifier;
    noIdentifier.messages = Value(Value::Dictionary{{"a", Value(Value::Dictionary{{"message", Value("text")}})}});
    noIdentifier.withIdentifier = false;
    EXPECT_FALSE(decode(noIdentifier));
    Forged fine;
    // The same messages as the archive refused just before, now with an identifier. That it
    // decodes shows that the refusals came from the number and the missing identifier, not from
    // the archive being forged.
    fine.messages = noIdentifier.messages;
    EXPECT_TRUE(decode(fine));
}

TEST(WebExtensionLocalizationPlaceholders, ReplaceTokensAsWritten) {
    // The placeholder has the manifest's shape, a dictionary with the text under "content", and
    // not a bare string.
    Value::Dictionary placeholders{{"name", Value(Value::Dictionary{{"content", Value(std::string("Ann"))}})}};
    // The name matches in either case. "$other$" is not defined and is replaced by nothing, which
    // leaves the space at the end of the expected text.
    EXPECT_EQ(KRTWebExtensionLocalization::_stringByReplacingNamedPlaceholdersInString("Hi $NAME$ and $name$, $other$", placeholders),
              "Hi Ann and Ann, ");
    // Counting starts at 1, so $1 is "a" and $2 is "b". $3 is past the end and $0 is before the
    // start; both leave nothing between the dashes.
    EXPECT_EQ(KRTWebExtensionLocalization::_stringByReplacingPositionalPlaceholdersInString("$1-$2-$3-$0", {"a", "b"}), "a-b--");
    // A doubled "$" before a digit is no token by itself, but the standalone token's
    // replacement reaches every occurrence.
    EXPECT_EQ(KRTWebExtensionLocalization::_stringByReplacingPositionalPlaceholdersInString("$$1", {"a"}), "$$1");
    // The second token is standalone and is replaced by "a" wherever "$1" occurs. In "$$1" that
    // leaves the first dollar sign, hence "$a a".
    EXPECT_EQ(KRTWebExtensionLocalization::_stringByReplacingPositionalPlaceholdersInString("$$1 $1", {"a"}), "$a a");
    // A value holding its own token ends.
    EXPECT_FALSE(KRTWebExtensionLocalization::_stringByReplacingPositionalPlaceholdersInString("$1", {"x$1"}).empty());
}

}  // namespace

namespace {

TEST_F(LocalizationFixture, TheExtensionsNameIsLocalised) {
    // Added to the fixture's folder before the package is made. "default_locale" names the "en"
    // messages, and the description mixes an ordinary message with a predefined one.
    writeManifestTestFile(dir / "manifest.json", R"j({"manifest_version": 3, "name": "__MSG_AppName__", "version": "1",
        "default_locale": "en", "description": "__MSG_onlyEn__ (__MSG_@@bidi_dir__)"})j");
    auto package = outside::webengine::WebExtension::make(dir.path());
    ASSERT_TRUE(package);
    auto data = KRTWebExtensionData::initWithWevcoreExtension(*package, "com.example.Loc (UNSIGNED)", id);
    // The user's locale here is the test environment's; the default locale's text is the floor.
    EXPECT_TRUE(data->displayName() == "Colour Picker" || data->displayName() == "Colour Picker (GB)") << *data->displayName();
    // Compared exactly, unlike the name: the message exists in "en" only, so the regional file
    // does not change it.
    EXPECT_EQ(data->displayDescription(), "English only (ltr)");
}

}  // namespace

namespace {

// A host whose profile has a title, and which says whether the person named profiles.
class NamedProfileController : public KRTWebExtensionsController {
public:
    using KRTWebExtensionsController::KRTWebExtensionsController;
    // With no value the profile keeps the title its record already has.
    std::optional<std::string> title;
    bool named = false;
    // Changes the title on the record it returns and then hands that on. When no record is found
    // the result is empty, whatever title is set.
    std::optional<QNProfile> profile() override {
        auto record = profileNamedByServerID();
        if (record && title) record->title = *title;
        return record;
    }
    bool hasNamedProfiles() const override { return named; }
};

TEST(WebExtensionDisplay, NamesVersionsAndTitlesFollowTheManifestAndTheProfile) {
    // The manifest and profile of one extension, with the four texts expected from them.
    struct Case {
        const char* manifest;
        std::optional<std::string> profileName;
        bool hasNamedProfiles;
        std::string shortName, version, processName, inspectionTitle;
    };
    // "short_name" and "version_name" win over "name" and "version" where they are present. The
    // profile's title enters the process name and the inspection title in the rows with named
    // profiles; those inspection titles also end in a space, which the exact comparison requires.
    // The last word depends on whether the background is a service worker or scripts.
    const Case cases[] = {
        {R"({"manifest_version": 3, "name": "Colors Deluxe", "version": "1.2", "background": {"service_worker": "w.js"}})", {}, false,
         "Colors Deluxe", "1.2", "Colors Deluxe Lumora Web Extension", "Colors Deluxe \u2014 Extension Service Worker"},
        {R"({"manifest_version": 2, "name": "Colors Deluxe", "short_name": "Colors", "version": "1.2", "version_name": "1.2 beta",
             "background": {"scripts": ["b.js"]}})",
         "Work", true, "Colors", "1.2 beta", "Colors (Work) Lumora Web Extension", "Colors \u2014 Work \u2014 Extension Background Page "},
        {R"({"manifest_version": 3, "name": "Colors", "version": "1", "background": {"service_worker": "w.js"}})", "Work", true, "Colors", "1",
         "Colors (Work) Lumora Web Extension", "Colors \u2014 Work \u2014 Extension Service Worker "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        // Kept in a local variable for the whole round, as the title and the flag are set on it
        // before the data object asks for them.
        auto controller = KRTWebExtensionsController::make<NamedProfileController>(std::string(KRTExtensionsController::kDefaultProfileServerID), nullptr);
        controller->title = c.profileName;
        controller->named = c.hasNamedProfiles;
        // Made only to get the engine's extension from the manifest. The object under test is
        // built from that, with the controller this one lacks.
        auto parsed = KRTWebExtensionData::initWithManifestDictionary(manifestFromJSON(c.manifest), "com.example.Colors", outside::UUID::random());
        ASSERT_TRUE(parsed);
        auto data = std::make_shared<KRTWebExtensionData>(nullptr, controller, parsed->wevcoreExtension(), "com.example.Colors",
                                                          "com.example.Colors (T1)", outside::UUID::random(), outside::UUID::random(),
                                                          std::filesystem::path());
        EXPECT_EQ(data->displayShortName(), c.shortName);
        EXPECT_EQ(data->displayVersion(), c.version);
        EXPECT_EQ(data->processDisplayName(), c.processName);
        EXPECT_EQ(data->_remoteInspectionMenuTitle(), c.inspectionTitle);
        // The engine's context carries the same title, so what the engine shows for inspection
        // agrees with the menu.
        EXPECT_EQ(data->wevcoreContext()->inspectionName(), c.inspectionTitle);
    }
}

TEST(WebExtensionDisplay, ANamelessExtensionIsCalledByTheLastPartOfItsIdentifier) {
    // The manifest has no "name" key at all, which is why the dictionary is written by hand with
    // just the two other keys.
    auto parsed = KRTWebExtensionData::initWithManifestDictionary({{"manifest_version", Value(3)}, {"version", Value(std::string("1"))}},
                                                                  "com.example.Nameless (T1)", outside::UUID::random());
    ASSERT_TRUE(parsed);
    // The plain identifier and the composed one with "(T1)" are separate arguments. The expected
    // name "Nameless" has no trace of the suffix. The empty weak pointer stands for no controller.
    auto data = std::make_shared<KRTWebExtensionData>(nullptr, std::weak_ptr<KRTWebExtensionsController>(), parsed->wevcoreExtension(),
                                                      "com.example.Nameless", "com.example.Nameless (T1)", outside::UUID::random(),
                                                      outside::UUID::random(), std::filesystem::path());
    EXPECT_EQ(data->displayName(), "Nameless");
    EXPECT_EQ(data->displayShortName(), "Nameless");
}

TEST(WebExtensionDisplay, EachExtensionKeepsItsPlatterColour) {
    // Fixed values: the colour must be the same in every launch, not merely within one.
    const std::pair<const char*, KRTWebExtensionPlatterColor> cases[] = {
        {"com.example.A (T1)", KRTWebExtensionPlatterColor::Orange},
        {"com.example.B (T1)", KRTWebExtensionPlatterColor::Yellow},
        {"com.example.Colors (T1)", KRTWebExtensionPlatterColor::Teal},
    };
    // The manifest is the same in each round and the UUID is random, so the composed identifier is
    // the only thing that can lead to the expected colour.
    for (const auto& [composed, expected] : cases) {
        auto parsed = KRTWebExtensionData::initWithManifestDictionary(manifestFromJSON(R"({"manifest_version": 3, "name": "a", "version": "1"})"),
                                                                      composed, outside::UUID::random());
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->_stableSymbolPlatterColor(), expected) << composed;
    }
}

// An unpacked extension drawn without an icon of its own stands on its platter: each of the ten
// platter colours is the system colour of that name. A packaged one has no platter: its symbol
// stands alone.
TEST(WebExtensionDisplay, ThePlatterIsDrawnInItsNamedColour) {
    // Must outlive the unpacked extension made from it, as the folder's contents are what the
    // extension refers to.
    outside::testing::TemporaryDirectory folder;
    std::ofstream(folder / "manifest.json") << R"({"manifest_version": 3, "name": "a", "version": "1"})";
    // This object, passed to the data objects below, is what makes them count as unpacked. It is
    // shared by all ten, since the colour comes from the identifier.
    auto unpacked = KRTExtensionsController::unpackedExtensionAtURL(folder.path());
    ASSERT_TRUE(unpacked && KRTExtensionsController::isUnpackedExtension(*unpacked));
    using Colour = KRTWebExtensionPlatterColor;
    using RGBA = std::array<int, 4>;
    const std::pair<Colour, RGBA> cases[] = {
        {Colour::Red, {255, 59, 48, 255}},    {Colour::Orange, {255, 148, 0, 255}}, {Colour::Yellow, {255, 204, 0, 255}},
        {Colour::Green, {51, 199, 89, 255}},  {Colour::Teal, {48, 176, 199, 255}},  {Colour::Blue, {0, 122, 255, 255}},
        {Colour::Indigo, {89, 87, 214, 255}}, {Colour::Pink, {255, 46, 84, 255}},   {Colour::Purple, {176, 82, 222, 255}},
        {Colour::Brown, {163, 133, 94, 255}},
    };
    // One data object for each colour, filled by the search below. A map keyed by colour makes it
    // plain when all ten are there.
    std::map<Colour, std::shared_ptr<KRTWebExtensionData>> byColour;
    // The colour cannot be set from outside, so identifiers are tried one after another until each
    // colour has turned up. The limit of 1000 ends the search if one does not; the assertion in
    // the last loop then names the missing colour.
    for (int i = 0; byColour.size() < std::size(cases) && i < 1000; ++i) {
        const std::string identifier = "com.example.Platter" + std::to_string(i);
        const std::string composed = identifier + " (T1)";
        auto parsed = KRTWebExtensionData::initWithManifestDictionary(manifestFromJSON(R"({"manifest_version": 3, "name": "a", "version": "1"})"),
                                                                      composed, outside::UUID::random());
        ASSERT_TRUE(parsed);
        if (byColour.count(parsed->_stableSymbolPlatterColor())) continue;
        // Built with the same composed identifier as the object whose colour was just read; with
        // another one the platter could differ from the map's key.
        byColour[parsed->_stableSymbolPlatterColor()] = std::make_shared<KRTWebExtensionData>(
            unpacked, std::weak_ptr<KRTWebExtensionsController>(), parsed->wevcoreExtension(), identifier, composed, outside::UUID::random(),
            outside::UUID::random(), std::filesystem::path());
    }
    {
        auto parsed = KRTWebExtensionData::initWithManifestDictionary(manifestFromJSON(R"({"manifest_version": 3, "name": "a", "version": "1"})"),
                                                                      "com.example.Packaged (T1)", outside::UUID::random());
        ASSERT_TRUE(parsed);
        // The null first argument means there is no app extension behind it, and the data object
        // then draws its symbol without a platter.
        KRTWebExtensionData packaged(nullptr, std::weak_ptr<KRTWebExtensionsController>(), parsed->wevcoreExtension(), "com.example.Packaged",
                                     "com.example.Packaged (T1)", outside::UUID::random(), outside::UUID::random(), std::filesystem::path());
        auto icon = packaged.icon();
        // The pointer leads into the icon, so the icon is kept in a variable for as long as the
        // pixels are read.
        const auto* bitmap = icon ? icon->decodedBitmap() : nullptr;
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->width, 64);
        // The symbol alone, in black: nothing of a platter's colour anywhere.
        int drawn = 0, coloured = 0;
        for (int y = 0; y < bitmap->height; ++y)
            for (int x = 0; x < bitmap->width; ++x) {
                const std::uint8_t* p = bitmap->pixel(x, y);
                // Fully transparent pixels are skipped: nothing is visible there, so their colour
                // values do not matter.
                if (p[3] == 0) continue;
                ++drawn;
                // The margin of 40 allows for slight variations from pure black. It is far below
                // any platter: even the darkest one in the table, brown, has a channel of 163.
                if (p[0] > 40 || p[1] > 40 || p[2] > 40) ++coloured;
            }
        EXPECT_GT(drawn, 0) << "the symbol itself";
        // A platter would fill much of the picture, but the test asks only that some pixel is left
        // clear.
        EXPECT_LT(drawn, bitmap->width * bitmap->height) << "no platter behind a packaged extension's symbol";
        EXPECT_EQ(coloured, 0) << "no platter behind a packaged extension's symbol";
    }
    for (const auto& [colour, expected] : cases) {
        // Checked before the lookup by index, which would otherwise insert an empty pointer for a
        // colour the search did not find.
        ASSERT_TRUE(byColour.count(colour)) << int(colour);
        auto icon = byColour[colour]->icon();
        const auto* bitmap = icon ? icon->decodedBitmap() : nullptr;
        ASSERT_TRUE(bitmap) << int(colour);
        // The enclosure's edge, between its rounded corners and above the symbol.
        const std::uint8_t* edge = bitmap->pixel(bitmap->width / 2, 2);
        // The middle of the third row from the top must match exactly, alpha included, so the
        // platter is opaque there and not blended with the background.
        EXPECT_EQ((RGBA{edge[0], edge[1], edge[2], edge[3]}), expected) << int(colour);
    }
}

}  // namespace
