// Every symbol name the views in the tree use is in the one symbol table, and every table
// entry names an icon the installed freedesktop theme has. A name the table lacks would draw
// as the fallback mark; this test fails first.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "Outside/UI/Qt/Symbols.h"
#include "Outside/UI/Qt/Tests/ScreenCheck.h"

using namespace outside::ui::qt;
using namespace outside::ui::qt::testing;

namespace {

// The directories holding views, and the string literals in them that name a symbol: the
// argument of Image(...), the last argument of Label(...), a value given to something named
// like a symbol or image, and dotted lower-case names (a symbol's shape) anywhere.
std::set<std::string> symbolNamesInTree() {
    const std::filesystem::path root = LUMORA_SOURCE_DIR;
    const QRegularExpression image(R"(\bImage\(\s*"([^"]+)\")");
    const QRegularExpression label(R"(\bLabel\((?:[^()]|\((?:[^()]|\([^()]*\))*\))*?,\s*"([^"]+)\"\s*\))");
    const QRegularExpression named(R"((?:[sS]ymbol\w*|\bimage|[iI]mage\b)\s*(?:=|\{|\()\s*([^;{}()]*))");
    const QRegularExpression call(R"(\b(?:tile|page)\((?:\s*"[^"]*"\s*,){0,2}\s*"([a-z][a-z0-9.]*)\")");
    const QRegularExpression dotted(R"("([a-z][a-z0-9]*(?:\.[a-z0-9]+)+)\")");
    const QRegularExpression literal(R"("([^"]*)\")");
    std::set<std::string> names;
    for (const char* dir : {"Lockwell", "KeystileViews", "Outside/UI", "Hosts"}) {
        if (!std::filesystem::exists(root / dir)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / dir)) {
            const std::string path = entry.path().string();
            if (!entry.is_regular_file() || path.find("/Tests/") != std::string::npos || path.find("/Fuzz/") != std::string::npos) continue;
            if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            const std::string s = text.str();
            const QString source = QString::fromStdString(s);
            auto collect = [&](const QRegularExpression& re, bool literalsInside) {
                for (auto it = re.globalMatch(source); it.hasNext();) {
                    const QString found = it.next().captured(1);
                    if (!literalsInside) {
                        names.insert(found.toStdString());
                        continue;
                    }
                    for (auto l = literal.globalMatch(found); l.hasNext();) names.insert(l.next().captured(1).toStdString());
                }
            };
            collect(image, false);
            collect(label, false);
            collect(call, false);
            collect(named, true);
            collect(dotted, false);
        }
    }
    // Not symbols: the prefixes of pictures found at run time, identifiers (of bundles, services and
    // cloud features), domains, files, shared libraries, the key paths of layer animations and
    // the alphabets of generated passwords and the signpost names that the patterns above also meet.
    const QRegularExpression notSymbol(R"(^(?:$|^(app|file|type):.*|^(com|org|me|net|vxui|mail|transform)\..*|.*\.(com|org|net|json|zip|example|invalid)$|^lib.*\.so(\.[0-9]+)*$|^ann\.smith$|.*[A-Z0-9]{5,}.*|^[a-z]{10,}[0-9]*$|^[^a-z].*)$)");
    const QRegularExpression shape(R"(^[a-z][a-z0-9]*(\.[a-z0-9]+)*$)");
    std::set<std::string> symbols;
    for (const auto& n : names)
        if (!notSymbol.match(QString::fromStdString(n)).hasMatch() && shape.match(QString::fromStdString(n)).hasMatch()) symbols.insert(n);
    return symbols;
}

TEST(SymbolTableTest, EverySymbolNameTheViewsUseIsInTheTable) {
    const auto used = symbolNamesInTree();
    // The patterns find the names the views are known to use (a sanity floor, not a count).
    for (const char* known : {"key.fill", "lock", "wifi", "trash.fill", "doc.on.doc", "checkmark", "person.2.fill"})
        EXPECT_TRUE(used.count(known)) << known << " was not found: the search patterns are broken";
    const auto& table = symbolTable();
    for (const auto& name : used) EXPECT_TRUE(table.count(name)) << "\"" << name << "\" is used by a view but has no icon in the symbol table";
}

TEST(SymbolTableTest, EveryTableEntryIsAnIconOfTheInstalledTheme) {
    application();
    if (!std::filesystem::exists("/usr/share/icons/Adwaita")) GTEST_SKIP() << "the Adwaita icon theme is not installed";
    iconForSymbol("key");  // sets the theme up
    for (const auto& [symbol, icon] : symbolTable())
        EXPECT_TRUE(QIcon::hasThemeIcon(QString::fromStdString(icon)) || QIcon::hasThemeIcon(QString::fromStdString(icon + "-symbolic")))
            << symbol << " -> " << icon;
}

// A view colours its symbols, so each must come as the theme's single-colour (symbolic) shape:
// a full-colour icon painted in one colour is a solid block (the sync arrows were a square).
TEST(SymbolTableTest, EveryTableEntryIsASingleColourShapeThatDrawsSomething) {
    application();
    if (!std::filesystem::exists("/usr/share/icons/Adwaita")) GTEST_SKIP() << "the Adwaita icon theme is not installed";
    for (const auto& [symbol, icon] : symbolTable()) {
        const QIcon drawn = iconForSymbol(symbol);
        EXPECT_TRUE(drawn.name().endsWith("-symbolic")) << symbol << " -> " << drawn.name().toStdString() << " is not a single-colour shape";
        const QImage image = drawn.pixmap(32, 32).toImage();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 40;
        EXPECT_GT(inked, 20) << symbol << " -> " << icon << " draws nothing";
    }
}

// Nothing draws as an empty box: unknown names, missing files and applications without a
// theme icon get a drawn mark; only the empty name is no icon.
TEST(SymbolTableTest, EveryNameDrawsSomething) {
    application();
    struct Case {
        const char* name;
        bool drawn;
    };
    for (const Case& c : {Case{"key.fill", true}, Case{"no.such.symbol", true}, Case{"app:com.zantic.NoSuchApp", true},
                          Case{"file:/nonexistent/icon.png", true}, Case{"type:com.zantic.Settings", true}, Case{"", false}}) {
        const QIcon icon = iconForSymbol(c.name);
        EXPECT_EQ(!icon.isNull(), c.drawn) << c.name;
        if (!c.drawn) continue;
        const QImage image = icon.pixmap(32, 32).toImage();
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(opaque, 20) << c.name << " draws nothing";
    }
}

// A view finds the symbols of the system's library that the views' table lacks; the ones the
// library keeps internal only where it asks for internal symbols too, else the fallback mark.
TEST(SymbolTableTest, TheLibrarysSymbolsAreDrawnAndItsInternalOnesOnlyWhereAViewAsksForThem) {
    auto picture = [](const QIcon& icon) { return icon.pixmap(QSize(32, 32)).toImage(); };
    const std::string internal = "text.justify.leading.badge.sparkles";
    ASSERT_FALSE(symbolTable().count(internal));
    EXPECT_EQ(picture(iconForSymbol(internal)), picture(iconForSymbol("t.no.such.symbol"))) << "not found by a public lookup";
    EXPECT_NE(picture(iconForSymbol(internal, true)), picture(iconForSymbol("t.no.such.symbol"))) << "drawn from the theme";
    ASSERT_FALSE(symbolTable().count("wand.and.stars"));
    EXPECT_NE(picture(iconForSymbol("wand.and.stars")), picture(iconForSymbol("w.no.such.symbol"))) << "a public symbol of the library";
}

}  // namespace
