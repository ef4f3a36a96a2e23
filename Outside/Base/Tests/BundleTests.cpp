/*
 * Checks how bundles are found, how their resources and localised strings are looked up, and how
 * the preferred languages are derived. The fixture writes a small bundle to a temporary directory,
 * and its tests choose languages through a process-wide override. The remaining tests steer the
 * same code through environment variables, which a guard restores. Because both the override and
 * the environment outlast a test, a test that changes them has to put them back, or later tests
 * would see other languages.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/BundleError.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/StringTable.h"
#include "Outside/Testing/TemporaryDirectory.h"

using outside::Bundle;
using outside::BundleErrorCode;
using outside::Data;
using outside::Notification;
using outside::NotificationCenter;
namespace fs = std::filesystem;

namespace {

// Compares the domain as well as the number, since the same code in another domain is a different
// error.
bool isCode(const outside::Error& e, BundleErrorCode code) {
    return e.is(outside::kBundleErrorDomain, static_cast<std::int64_t>(code));
}

void write(const fs::path& path, std::string_view contents) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is flushed and closed by the end of this statement
    // and can be read at once.
    std::ofstream(path, std::fstream::binary) << contents;
}

// Sets environment variables for one test and puts the old values back.
class EnvironmentGuard {
public:
    // An empty optional means the variable is to be unset during the test, which is different from
    // setting it to an empty text.
    explicit EnvironmentGuard(std::map<std::string, std::optional<std::string>> values) {
        for (auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            // Copies the old value before set runs, because the pointer from getenv may stop being
            // valid once the variable is changed.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            set(name, value);
        }
    }
    ~EnvironmentGuard() {
        for (auto& [name, value] : saved_) set(name, value);
    }

private:
    // Changes the environment of the whole process, so a guard must not be created or destroyed
    // while another thread reads the environment.
    static void set(const std::string& name, const std::optional<std::string>& value) {
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

// A bundle with English, German, Brazilian Portuguese and Portuguese tables, plus resources.
class BundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path r = dir / "Resources";
        write(r / "en.lproj/Localizable.json", R"({
            "Cancel": "Cancel", "Only English": "Only English",
            "%lu Items": {"one": "%lu Item", "other": "%lu Items"},
            "%lu Files": {"zero": "No Files", "one": "%lu File", "other": "%lu Files"}})");
        write(r / "de.lproj/Localizable.json", R"({"Cancel": "Abbrechen",
            "%lu Items": {"one": "%lu Objekt", "other": "%lu Objekte"}})");
        write(r / "de.lproj/Errors.json", R"({"Failed": "Fehlgeschlagen"})");
        write(r / "pt.lproj/Localizable.json", R"({"Cancel": "Cancelar", "Only Portuguese": "Só português"})");
        // The raw string needs its own delimiter because the text contains a closing parenthesis
        // followed by a quote, which would end a plain R"( literal.
        write(r / "pt_BR.lproj/Localizable.json", R"j({"Cancel": "Cancelar (BR)"})j");
        write(r / "ru.lproj/Localizable.json",
              R"({"%lu Items": {"one": "%lu предмет", "few": "%lu предмета", "many": "%lu предметов", "other": "%lu предмета"}})");
        write(r / "fr.lproj/Localizable.json", R"({"Cancel": "Annuler", )");  // cut short
        // Passed as a C string, so its length is counted up to the first zero byte; test data with
        // a zero inside would be cut there.
        write(r / "data.bin", "\x01\x02\x03");
        write(r / "Docs/guide.md", "# Guide");
        write(r / "Folder/inner.txt", "x");
        write(r / "de.lproj/Only German.txt", "nur deutsch");
        auto opened = Bundle::atPath(dir.path());
        // A fatal failure in SetUp makes the framework skip the test body, so the tests can
        // dereference bundle without checking it.
        ASSERT_TRUE(opened.ok());
        bundle = *opened;
    }
    // Drops the language override, which is static and would otherwise carry over into the tests
    // that expect the environment to decide.
    void TearDown() override { Bundle::setPreferredLanguages(std::nullopt); }

    void prefer(std::vector<std::string> languages) { Bundle::setPreferredLanguages(std::move(languages)); }

    // Declared before bundle so that the directory is removed only after the bundle has been
    // destroyed.
    outside::testing::TemporaryDirectory dir;
    std::optional<Bundle> bundle;
};

}  // namespace

TEST_F(BundleTest, LookupFollowsTheFallbackChain) {
    struct Case {
        std::vector<std::string> languages;
        std::string key;
        std::string value;
        std::string expected;
    };
    // The order matters where several folders hold the key. For pt-BR, "Cancel" is in pt_BR, pt
    // and en, and the region's text wins; "Only Portuguese" is missing from pt_BR, so the search
    // goes on to pt.
    const Case cases[] = {
        {{"de"}, "Cancel", "", "Abbrechen"},
        {{"de-AT"}, "Cancel", "", "Abbrechen"},               // region falls back to the base language
        {{"pt-BR"}, "Cancel", "", "Cancelar (BR)"},           // region folder first
        {{"pt-BR"}, "Only Portuguese", "", "Só português"},   // then its base language
        {{"de"}, "Only English", "", "Only English"},         // then English
        {{"ja", "de"}, "Cancel", "", "Abbrechen"},            // a language without a folder is skipped
        {{"de"}, "Nowhere", "Development text", "Development text"},
        {{"de"}, "Nowhere", "", "Nowhere"},
        {{}, "Cancel", "", "Cancel"},
        {{"fr"}, "Cancel", "", "Cancel"},                      // a broken table is skipped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " " + (c.languages.empty() ? "" : c.languages[0]));
        prefer(c.languages);
        EXPECT_EQ(bundle->localizedString(c.key, c.value), c.expected);
    }
}

TEST_F(BundleTest, OtherTablesAndMissingTables) {
    prefer({"de"});
    EXPECT_EQ(bundle->localizedString("Failed", "", "Errors"), "Fehlgeschlagen");
    // A table that does not exist is no error for localizedString: it answers the given
    // development text. The stringTable calls below report the same situation as an error.
    EXPECT_EQ(bundle->localizedString("Failed", "Failed!", "NoSuchTable"), "Failed!");
    // The German Localizable table does have "Cancel", so getting the key back instead of
    // "Abbrechen" shows that a missing table is not replaced by the default one.
    EXPECT_EQ(bundle->localizedString("Cancel", "", "NoSuchTable"), "Cancel");

    auto missing = bundle->stringTable("NoSuchTable", "de");
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(isCode(missing.error(), BundleErrorCode::stringTableNotFound));
    auto noFolder = bundle->stringTable("Localizable", "ja");
    ASSERT_FALSE(noFolder.ok());
    EXPECT_TRUE(isCode(noFolder.error(), BundleErrorCode::stringTableNotFound));
    // Seen from de.lproj this path leads to a file that exists, so the refusal must come from
    // checking the name, not from a failed lookup.
    auto escaping = bundle->stringTable("../en.lproj/Localizable", "de");
    ASSERT_FALSE(escaping.ok());
    EXPECT_TRUE(isCode(escaping.error(), BundleErrorCode::invalidName));

    auto table = bundle->stringTable("", "de");
    ASSERT_TRUE(table.ok());
    // Two entries, "Cancel" and the plural "%lu Items", identify the German Localizable table;
    // Errors has only one.
    EXPECT_EQ((*table)->size(), 2u);
}

TEST_F(BundleTest, MalformedTableIsReportedWithItsFile) {
    auto table = bundle->stringTable("Localizable", "fr");
    ASSERT_FALSE(table.ok());
    EXPECT_TRUE(isCode(table.error(), BundleErrorCode::malformedStringTable));
    // The parser knows the file only through the origin it is given, so finding the path in the
    // message shows that the bundle passes it on.
    EXPECT_NE(table.error().localizedDescription().find("fr.lproj/Localizable.json"), std::string::npos)
        << table.error().localizedDescription();
}

TEST_F(BundleTest, PluralFormsFollowTheTablesLanguage) {
    struct Case {
        std::string language;
        std::string key;
        std::uint64_t count;
        std::string expected;
    };
    // The results keep their %lu, as the call picks a form and does not insert the number. Russian
    // exercises the rules most: 1 and 21 take "one", 3 takes "few" and 5 takes "many". The German
    // "%lu Files" has no entry of its own, so the English one supplies "No Files".
    const Case cases[] = {
        {"en", "%lu Items", 0, "%lu Items"},
        {"en", "%lu Items", 1, "%lu Item"},
        {"en", "%lu Items", 2, "%lu Items"},
        {"en", "%lu Files", 0, "No Files"},  // an explicit zero form wins for 0
        {"en", "%lu Files", 1, "%lu File"},
        {"de", "%lu Items", 1, "%lu Objekt"},
        {"de", "%lu Items", 7, "%lu Objekte"},
        {"de", "%lu Files", 0, "No Files"},  // falls back to the English entry and its rules
        {"ru", "%lu Items", 1, "%lu предмет"},
        {"ru", "%lu Items", 3, "%lu предмета"},
        {"ru", "%lu Items", 5, "%lu предметов"},
        {"ru", "%lu Items", 21, "%lu предмет"},
        {"de", "Cancel", 3, "Abbrechen"},  // a plain text serves every count
        {"de", "Nowhere %lu", 3, "Nowhere %lu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language + " " + c.key + " " + std::to_string(c.count));
        prefer({c.language});
        EXPECT_EQ(bundle->localizedPluralString(c.key, c.count), c.expected);
    }
}

TEST_F(BundleTest, FindsResourcesAndRefusesEscapes) {
    prefer({"de"});
    // Expected paths start from the bundle's own resource path instead of dir, so the comparison
    // does not depend on how the temporary directory is spelled.
    const fs::path r = bundle->resourcePath();
    EXPECT_EQ(bundle->pathForResource("data", "bin"), r / "data.bin");
    // The extension may be given with or without its leading dot.
    EXPECT_EQ(bundle->pathForResource("data", ".bin"), r / "data.bin");
    EXPECT_EQ(bundle->pathForResource("data.bin"), r / "data.bin");
    EXPECT_EQ(bundle->pathForResource("guide", "md", "Docs"), r / "Docs/guide.md");
    EXPECT_EQ(bundle->pathForResource("Folder"), r / "Folder");  // a folder without extension
    // The file lies only in de.lproj, so it is found because German is preferred; with English
    // preferred below, the same request finds nothing.
    EXPECT_EQ(bundle->pathForResource("Only German", "txt"), r / "de.lproj/Only German.txt");
    EXPECT_EQ(bundle->pathForResource("data", "txt"), std::nullopt);

    auto url = bundle->urlForResource("guide", "md", "Docs");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->filePath(), r / "Docs/guide.md");
    auto folderURL = bundle->urlForResource("Folder");
    ASSERT_TRUE(folderURL.has_value());
    // A folder's URL ends in a slash, which lets relative references resolve inside the folder.
    EXPECT_TRUE(folderURL->absoluteString().ends_with("/Folder/"));

    prefer({"en"});
    EXPECT_EQ(bundle->pathForResource("Only German", "txt"), std::nullopt);

    // The name, the extension and the subdirectory are each tried as the way out, with parent
    // steps, absolute paths and separators. "Docs/../.." begins in a real folder and then climbs
    // above the resources.
    const std::tuple<const char*, const char*, const char*> escapes[] = {
        {"..", "", ""},           {"../outside", "txt", ""}, {"data", "bin", ".."},
        {"data", "bin", "/etc"},  {"data", "/bin", ""},      {"", "bin", ""},
        {"guide", "md", "Docs/../.."},
    };
    for (const auto& [name, extension, subdirectory] : escapes) {
        SCOPED_TRACE(std::string(name) + "|" + extension + "|" + subdirectory);
        EXPECT_EQ(bundle->pathForResource(name, extension, subdirectory), std::nullopt);
        EXPECT_EQ(bundle->urlForResource(name, extension, subdirectory), std::nullopt);
        auto data = bundle->dataForResource(name, extension, subdirectory);
        ASSERT_FALSE(data.ok());
        // Either code is accepted: what matters here is that no bytes are returned, not which
        // check turns the request down.
        EXPECT_TRUE(isCode(data.error(), BundleErrorCode::invalidName) ||
                    isCode(data.error(), BundleErrorCode::resourceNotFound));
    }
}

TEST_F(BundleTest, ReadsResourceBytes) {
    auto data = bundle->dataForResource("data", "bin");
    ASSERT_TRUE(data.ok());
    EXPECT_EQ(*data, (Data{1, 2, 3}));
    auto missing = bundle->dataForResource("absent", "bin");
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(isCode(missing.error(), BundleErrorCode::resourceNotFound));
    auto folder = bundle->dataForResource("Folder");
    ASSERT_FALSE(folder.ok());
    // The folder exists, so the error is a failed read and not a missing resource.
    EXPECT_TRUE(isCode(folder.error(), BundleErrorCode::readFailed));
}

TEST_F(BundleTest, ListsLocalizations) {
    // The list is sorted and written with hyphens, so the folder pt_BR appears as "pt-BR". French
    // is listed although its table cannot be parsed, because the folder alone counts.
    EXPECT_EQ(bundle->localizations(), (std::vector<std::string>{"de", "en", "fr", "pt", "pt-BR", "ru"}));
}

TEST(BundleLanguages, ReadFromTheEnvironment) {
    struct Case {
        std::optional<std::string> language, lcAll, lcMessages, lang;
        std::vector<std::string> expected;
    };
    // LC_ALL beats LC_MESSAGES, which beats LANG, and LANGUAGE puts its own list in front of the
    // winner. So "pt_BR:es" with LANG de_DE.UTF-8 gives pt-BR, es, de-DE. Codeset and modifier are
    // cut off, turning "fr_FR.UTF-8@euro" into fr-FR, and a repeated language is kept once.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, "de_DE.UTF-8", {"de-DE"}},
        {std::nullopt, "fr_FR.UTF-8@euro", "it_IT", "de_DE", {"fr-FR"}},
        {std::nullopt, std::nullopt, "it_IT.UTF-8", "de_DE", {"it-IT"}},
        {"pt_BR:es", std::nullopt, std::nullopt, "de_DE.UTF-8", {"pt-BR", "es", "de-DE"}},
        {"de:de", std::nullopt, std::nullopt, "de", {"de"}},
        // The plain C locale ignores LANGUAGE, as the C library's message lookup does; C with a
        // codeset takes it, and its own language is English.
        {"fr", "C", std::nullopt, std::nullopt, {"en"}},
        {"es:en", std::nullopt, std::nullopt, "C.UTF-8", {"es", "en"}},
        {"fr", "C.UTF-8", std::nullopt, std::nullopt, {"fr", "en"}},
        {std::nullopt, std::nullopt, std::nullopt, "C.UTF-8", {"en"}},
        {std::nullopt, std::nullopt, std::nullopt, "POSIX", {"en"}},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
        {"../../etc", std::nullopt, std::nullopt, std::nullopt, {}},  // not a language
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang.value_or("-"));
        // Sets or unsets the four variables in each case, so settings of the machine running the
        // test cannot change the result.
        EnvironmentGuard env({{"LANGUAGE", c.language}, {"LC_ALL", c.lcAll}, {"LC_MESSAGES", c.lcMessages},
                              {"LANG", c.lang}});
        EXPECT_EQ(Bundle::preferredLanguages(), c.expected);
    }
}

TEST(BundleLanguages, TheFormattingLocaleIsTheNumericCategorys) {
    struct Case {
        std::optional<std::string> lcAll, lcNumeric, lang;
        std::optional<std::string> expected;
    };
    // LC_ALL comes first, then LC_NUMERIC, then LANG. A C locale in LC_NUMERIC still decides: it
    // gives no locale at all instead of passing on to the German LANG.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "de_DE.UTF-8", "de-DE"},
        {std::nullopt, "fa_IR.UTF-8", "de_DE.UTF-8", "fa-IR"},
        {"en_US", "fa_IR", "de_DE", "en-US"},
        {std::nullopt, "C.UTF-8", "de_DE.UTF-8", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.value_or("-"));
        EnvironmentGuard env({{"LC_ALL", c.lcAll}, {"LC_NUMERIC", c.lcNumeric}, {"LANG", c.lang}});
        EXPECT_EQ(Bundle::formattingLocale(), c.expected);
    }
}

TEST(BundleLanguages, LookupOrderAddsBaseLanguagesAndEnglish) {
    Bundle::setPreferredLanguages(std::vector<std::string>{"pt-BR", "de_AT", "pt"});
    // A base language follows directly after its region: pt-BR brings in pt, and de_AT becomes
    // de-AT followed by de. The pt given last is already listed and is not repeated, and English
    // closes the list.
    EXPECT_EQ(Bundle::lookupLanguages(), (std::vector<std::string>{"pt-BR", "pt", "de-AT", "de", "en"}));
    // An empty list is still an override and leaves only English, whereas nullopt removes the
    // override.
    Bundle::setPreferredLanguages(std::vector<std::string>{});
    EXPECT_EQ(Bundle::lookupLanguages(), (std::vector<std::string>{"en"}));
    Bundle::setPreferredLanguages(std::nullopt);
}

// A language setting that changes the answer is the platform's locale change, posted once; one
// that changes nothing is not posted.
TEST(BundleLanguages, AChangedAnswerPostsTheLocaleChange) {
    // Fixes a known starting language before the observer exists, so this first change is not
    // counted and the step to French is a real change.
    Bundle::setPreferredLanguages(std::vector<std::string>{"de"});
    int posted = 0;
    auto observation = NotificationCenter::defaultCenter().addObserver(std::string(Bundle::kCurrentLocaleDidChangeNotification), nullptr,
                                                                       nullptr, [&](const Notification&) { ++posted; });
    Bundle::setPreferredLanguages(std::vector<std::string>{"fr"});
    EXPECT_EQ(posted, 1);
    Bundle::setPreferredLanguages(std::vector<std::string>{"fr"});
    EXPECT_EQ(posted, 1);
    // May post once more, which does no harm as the count has already been checked.
    Bundle::setPreferredLanguages(std::nullopt);
}

TEST(BundleRegistry, FindsBundlesByName) {
    // Copied into <build>/share/lumora by lumora_bundle_resources(), found beside the library.
    {
        // Unsets the resources variable, so a value from outside cannot redirect the search away
        // from the installed bundle.
        EnvironmentGuard env({{Bundle::kResourcesDirVariable, std::nullopt}});
        auto installed = Bundle::named("OutsideBaseTestBundle");
        ASSERT_TRUE(installed.ok()) << installed.error().localizedDescription();
        auto greeting = installed->dataForResource("greeting", "txt");
        ASSERT_TRUE(greeting.ok());
        EXPECT_EQ(std::string(greeting->begin(), greeting->end()), "hello");
        Bundle::setPreferredLanguages(std::vector<std::string>{"de"});
        EXPECT_EQ(installed->localizedString("Cancel"), "Abbrechen");
        // This test has no fixture to reset the override. Only a non-fatal check stands between
        // setting and clearing it, so this line is reached even if that check fails.
        Bundle::setPreferredLanguages(std::nullopt);
    }

    outside::testing::TemporaryDirectory resources;
    fs::create_directories(resources / "FromEnvironment" / "Resources");
    {
        // The variable names the directory that holds the bundles, not a bundle itself; the
        // bundle's name is looked up below it.
        EnvironmentGuard env({{Bundle::kResourcesDirVariable, resources.path().string()}});
        auto found = Bundle::named("FromEnvironment");
        ASSERT_TRUE(found.ok());
        // Bundle paths come back canonical, so the expected path is resolved too; otherwise a
        // symbolic link in the temporary path would make them differ.
        EXPECT_EQ(found->bundlePath(), fs::canonical(resources / "FromEnvironment"));

        auto absent = Bundle::named("NoSuchBundle");
        ASSERT_FALSE(absent.ok());
        EXPECT_TRUE(isCode(absent.error(), BundleErrorCode::bundleNotFound));
        // The message has to name the directory searched, so that a wrong setting can be spotted
        // from the error alone.
        EXPECT_NE(absent.error().localizedDescription().find(resources.path().string()), std::string::npos);
    }

    fs::create_directories(resources / "Elsewhere");
    // The folder's name differs from the registered one, so the bundle can only be found through
    // the registration. The folder has no Resources inside, which does not prevent registering it.
    ASSERT_TRUE(Bundle::registerNamed("RegisteredBundle", resources / "Elsewhere").ok());
    auto registered = Bundle::named("RegisteredBundle");
    ASSERT_TRUE(registered.ok());
    EXPECT_EQ(registered->bundlePath(), fs::canonical(resources / "Elsewhere"));
    EXPECT_FALSE(Bundle::registerNamed("Missing", resources / "missing").ok());

    // A bundle name must be a single plain path component. The last one points at a folder that
    // exists beside others, yet fails as a name and not as a missing bundle.
    for (const char* bad : {"", ".", "..", "a/b", "../FromEnvironment"}) {
        SCOPED_TRACE(bad);
        auto named = Bundle::named(bad);
        ASSERT_FALSE(named.ok());
        EXPECT_TRUE(isCode(named.error(), BundleErrorCode::invalidName));
    }
}

TEST(BundleInfo, TheShortVersionIsTheInfoFilesAndTheMainBundleIsTheProgramsOwn) {
    outside::testing::TemporaryDirectory dir;
    // Only a text under "ShortVersion" in a top-level object counts. The number 17 is not
    // converted, and an array or a cut-short file gives no version, while opening the bundle still
    // succeeds.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {R"({"ShortVersion": "17.10", "Other": 1})", "17.10"},
        {R"({"ShortVersion": 17})", std::nullopt},
        {R"(["17.10"])", std::nullopt},
        {R"({"ShortVersion": )", std::nullopt},
    };
    int n = 0;
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        // A new folder for each case (b0, b1 and so on) keeps one case's Info.json from being seen
        // by the next.
        const auto path = dir / ("b" + std::to_string(n++));
        fs::create_directories(path);
        std::ofstream(path / "Info.json") << text;
        auto bundle = Bundle::atPath(path);
        ASSERT_TRUE(bundle.ok());
        EXPECT_EQ(bundle->shortVersion(), expected);
    }
    fs::create_directories(dir / "plain");
    EXPECT_EQ(Bundle::atPath(dir / "plain")->shortVersion(), std::nullopt) << "no Info.json";

    // The running program's bundle is the one named like its file.
    const auto program = fs::read_symlink("/proc/self/exe").filename().string();
    {
        EnvironmentGuard unset({{Bundle::kResourcesDirVariable, std::nullopt}});
        EXPECT_FALSE(Bundle::main().ok()) << "a test program ships no bundle";
    }
    // An empty folder with the program's file name is enough to serve as its main bundle.
    fs::create_directories(dir / "programs" / program);
    // Declared after dir, so the variable is restored before the directory it points to is
    // removed.
    EnvironmentGuard env({{Bundle::kResourcesDirVariable, (dir / "programs").string()}});
    auto main = Bundle::main();
    ASSERT_TRUE(main.ok()) << main.error().localizedDescription();
    EXPECT_EQ(main->bundlePath(), fs::canonical(dir / "programs" / program));
}
