// Every style hint the views in the tree set is either drawn by the Qt renderer or listed in
// Outside/UI/DESIGN.md as left aside, with the reason; a new hint that is neither fails here.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "Outside/UI/Qt/Renderer.h"

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// `.style("name", ...)` and the named forms Element offers for some hints.
std::set<std::string> hintsUsedInTree() {
    const std::filesystem::path root = LUMORA_SOURCE_DIR;
    const QRegularExpression styled(R"re(\.style\(\s*"([A-Za-z]+)")re");
    const QRegularExpression named(R"(\.(formStyle|listStyle|buttonStyle|textSelection|animation|fixedSize|listRowInsets|accessibilityTraits)\()");
    std::set<std::string> hints;
    for (const char* dir : {"Lockwell", "KeystileViews", "Outside/UI", "Hosts"}) {
        if (!std::filesystem::exists(root / dir)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / dir)) {
            const std::string path = entry.path().string();
            if (!entry.is_regular_file() || path.find("/Tests/") != std::string::npos) continue;
            if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
            const QString source = QString::fromStdString(readFile(entry.path()));
            for (const QRegularExpression* re : {&styled, &named})
                for (auto it = re->globalMatch(source); it.hasNext();) hints.insert(it.next().captured(1).toStdString());
        }
    }
    return hints;
}

// The names in back-quotes under the heading of hints left aside.
std::set<std::string> hintsLeftAside() {
    const std::string doc = readFile(std::filesystem::path(LUMORA_SOURCE_DIR) / "Outside/UI/DESIGN.md");
    const std::string heading = "#### Style hints the Qt renderer leaves aside";
    const auto start = doc.find(heading);
    if (start == std::string::npos) return {};
    const auto end = doc.find("\n#", start + heading.size());
    const QString section = QString::fromStdString(doc.substr(start, end == std::string::npos ? std::string::npos : end - start));
    std::set<std::string> names;
    const QRegularExpression quoted("`([A-Za-z]+)`");
    for (auto it = quoted.globalMatch(section); it.hasNext();) names.insert(it.next().captured(1).toStdString());
    return names;
}

TEST(StyleHintTest, EveryHintTheViewsSetIsDrawnOrListedAsLeftAside) {
    const auto used = hintsUsedInTree();
    for (const char* known : {"privacySensitive", "interactiveDismissDisabled", "accessibilityTraits", "toolbarPlacement"})
        EXPECT_TRUE(used.count(known)) << known << " was not found: the search patterns are broken";
    const auto aside = hintsLeftAside();
    ASSERT_FALSE(aside.empty()) << "Outside/UI/DESIGN.md has no list of hints left aside";
    const auto& drawn = outside::ui::qt::renderedStyleHints();
    for (const auto& hint : used)
        EXPECT_TRUE(drawn.count(hint) || aside.count(hint)) << "the hint \"" << hint << "\" is neither drawn nor listed as left aside";
    // A hint is one or the other, never both.
    for (const auto& hint : drawn) EXPECT_FALSE(aside.count(hint)) << hint << " is drawn and also listed as left aside";
}

}  // namespace
