// The clustering inspector of `lumora-browser --window --tab-clusters`: twenty pages on three
// topics visited into a profile, the inspector's picture saved by the browser once they are
// clustered, and what a person reads in it (OCR): the status rows, the three topic names on
// the tabs' badges and as the rows of the Clusters section.
// Needs an X server and tesseract (skipped without them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Hosts/Browser/BrowserHistory.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Imaging/TextRecognizer.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

std::string browserProgram;

TEST(BrowserTabClustersWindow, TwentyPagesOnThreeTopicsShowAsThreeNamedClustersInTheInspector) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server";
    if (!outside::imaging::TextRecognizer::shared()->isAvailable()) GTEST_SKIP() << "no OCR program (tesseract)";
    outside::testing::TemporaryDirectory dir;
    {
        auto history = lumora::browser::openBrowserHistory(dir / "profile");
        ASSERT_TRUE(history.ok());
        const std::vector<std::pair<std::string, std::vector<std::string>>> topics{
            {"kayak", {"Kayak paddling river trips", "River kayak paddling safety", "Kayak paddling strokes", "Sea kayak paddling gear",
                       "Kayak paddling for beginners", "Whitewater kayak paddling", "Kayak paddling camping"}},
            {"coffee", {"Coffee brewing ratio", "Pour over coffee brewing", "Cold coffee brewing at home", "Coffee brewing grind size",
                        "Espresso coffee brewing basics", "Coffee brewing water temperature", "French press coffee brewing"}},
            {"stars", {"Telescope astronomy for beginners", "Astronomy telescope eyepieces", "Planets through an astronomy telescope",
                       "Astronomy telescope mounts", "Backyard astronomy telescope", "Astronomy telescope night sky"}},
        };
        int n = 0;
        for (const auto& [host, titles] : topics) {
            for (const auto& title : titles) {
                ASSERT_TRUE(lumora::browser::recordFinishedVisit(**history, "https://" + host + ".example/" + std::to_string(n++), title).ok());
            }
        }
    }
    const auto picture = dir / "inspector.png";
    const std::string command = "QT_SCALE_FACTOR=1 timeout 120 '" + browserProgram + "' --profile '" + (dir / "profile").string() +
                                "' --window --tab-clusters --screenshot '" + picture.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    if (const char* keep = std::getenv("LUMORA_TAB_CLUSTERS_SCREENSHOT")) std::filesystem::copy_file(picture, keep, std::filesystem::copy_options::overwrite_existing);
    std::ifstream file(picture, std::ofstream::binary);
    const std::string png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto bitmap = outside::imaging::decodeBitmap(outside::Data(png.begin(), png.end()));
    ASSERT_TRUE(bitmap);
    // OCR reads a capital K as a small one now and then: letters are compared in lower case.
    auto lowered = [](std::string s) {
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // What a person reads, here at a given enlargement: the small identifier lines beside the
    // names then do not run into them, whatever their digits.
    auto readAt = [&](int factor) {
        auto scaled = outside::imaging::encodePNG(
            outside::imaging::unpremultiplied(outside::imaging::drawScaled(*bitmap, bitmap->width * factor, bitmap->height * factor)));
        std::string text;
        if (!scaled) return text;
        auto lines = outside::imaging::TextRecognizer::shared()->recognize(*scaled, outside::imaging::TextRecognitionLevel::Accurate);
        if (!lines.ok()) return text;
        for (const auto& line : *lines)
            if (!line.topCandidates.empty()) text += line.topCandidates.front() + "\n";
        return text;
    };
    // The failures of one reading, none when everything expected was read.
    auto missing = [&](const std::string& text) {
        std::vector<std::string> failures;
        const std::string read = lowered(text);
        for (const auto* expected : {"Kayak Paddling", "Brewing Coffee", "Astronomy Telescope", "Clusters immediately:", "Embeddings:"})
            if (read.find(lowered(expected)) == std::string::npos) failures.push_back(std::string(expected) + " not read");
        // The embeddings line in full (OCR reads the spaces around the slash or not).
        std::string squeezed = read;
        std::erase(squeezed, ' ');
        if (squeezed.find("20/20tabs") == std::string::npos) failures.push_back("the embeddings line not read whole");
        // The Clusters section, below the tabs, holds one row per topic, each under its name.
        const auto section = read.find("\nclusters\n");
        if (section == std::string::npos) {
            failures.push_back("no Clusters section");
        } else {
            const std::string clusters = read.substr(section);
            for (const auto* name : {"Kayak Paddling", "Brewing Coffee", "Astronomy Telescope"})
                if (clusters.find(lowered(name)) == std::string::npos) failures.push_back(std::string(name) + " not read in the Clusters section");
        }
        if (read.find("seconds ago") == std::string::npos) failures.push_back("no Last loaded time");
        return failures;
    };
    // A glyph misread at one size is rarely misread at another: each thing expected must be read
    // at one of two enlargements, and a failure says what both of them missed.
    const std::string twice = readAt(2);
    auto failures = missing(twice);
    if (!failures.empty()) {
        const std::string thrice = readAt(3);
        const auto alsoMissing = missing(thrice);
        std::erase_if(failures, [&](const std::string& failure) { return std::find(alsoMissing.begin(), alsoMissing.end(), failure) == alsoMissing.end(); });
        std::string report;
        for (const auto& failure : failures) report += failure + "; ";
        EXPECT_TRUE(failures.empty()) << report << "at 2x in:\n" << twice << "\nat 3x in:\n" << thrice;
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LUMORA-BROWSER\n", argv[0]);
        return 2;
    }
    browserProgram = argv[1];
    return RUN_ALL_TESTS();
}
