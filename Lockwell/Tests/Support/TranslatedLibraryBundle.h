// The library's bundle with one more language for one test: a copy of the "Lockwell" bundle
// whose string table in `language` holds `entries` (key to text) and `pluralEntries` (key to
// the forms by plural category, "one", "other" ...), registered in the bundle's
// place and made the preferred language while the value lives. A look-up that reads a text
// under another key than the one given shows the English text instead of the translation.
//
// Test thread only; make it before the views or texts under test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "Outside/Base/Bundle.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace lockwell::testing {

class TranslatedLibraryBundle {
public:
    TranslatedLibraryBundle(const std::string& language, const std::map<std::string, std::string>& entries,
                            const std::map<std::string, std::map<std::string, std::string>>& pluralEntries = {}) {
        auto original = outside::Bundle::named("Lockwell");
        EXPECT_TRUE(original) << "the library's bundle is built beside the tests";
        if (!original) return;
        originalPath_ = original->bundlePath();
        const auto copy = dir_.path() / "Lockwell";
        std::filesystem::copy(originalPath_, copy, std::filesystem::copy_options::recursive);
        const auto folder = copy / "Resources" / (language + ".lproj");
        std::filesystem::create_directories(folder);
        std::ofstream table(folder / "Localizable.json");
        table << "{";
        const char* separator = "";
        for (const auto& [key, text] : entries) {
            table << separator << quoted(key) << ": " << quoted(text);
            separator = ", ";
        }
        for (const auto& [key, forms] : pluralEntries) {
            table << separator << quoted(key) << ": {";
            const char* formSeparator = "";
            for (const auto& [category, form] : forms) {
                table << formSeparator << quoted(category) << ": " << quoted(form);
                formSeparator = ", ";
            }
            table << "}";
            separator = ", ";
        }
        table << "}";
        table.close();
        EXPECT_TRUE(outside::Bundle::registerNamed("Lockwell", copy));
        outside::Bundle::setPreferredLanguages(std::vector<std::string>{language});
    }
    ~TranslatedLibraryBundle() {
        outside::Bundle::setPreferredLanguages(std::nullopt);
        if (!originalPath_.empty()) EXPECT_TRUE(outside::Bundle::registerNamed("Lockwell", originalPath_));
    }
    TranslatedLibraryBundle(const TranslatedLibraryBundle&) = delete;
    TranslatedLibraryBundle& operator=(const TranslatedLibraryBundle&) = delete;

private:
    // Keys and texts here are plain: no quote, backslash or control character to escape.
    static std::string quoted(const std::string& text) { return "\"" + text + "\""; }

    outside::testing::TemporaryDirectory dir_;
    std::filesystem::path originalPath_;
};

}  // namespace lockwell::testing
