// The clustering inspector of `lumora-browser --window --tab-clusters`: twenty pages on three
// topics visited into a profile, the inspector's picture saved by the browser once they are
// clustered, and what a person reads in it (OCR): the status rows, the three topic names on
// the tabs' badges and as the rows of the Clusters section.
// Needs an X server and tesseract (skipped without them).
#include <gtest/gtest.h>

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
    // Read at twice the size: the small identifier lines beside the names then do not run into
    // them, whatever their digits.
    auto bitmap = outside::imaging::decodeBitmap(outside::Data(png.begin(), png.end()));
    ASSERT_TRUE(bitmap);
    auto doubled = outside::imaging::encodePNG(outside::imaging::unpremultiplied(outside::imaging::drawScaled(*bitmap, bitmap->width * 2, bitmap->height * 2)));
    ASSERT_TRUE(doubled);
    auto lines = outside::imaging::TextRecognizer::shared()->recognize(*doubled, outside::imaging::TextRecognitionLevel::Accurate);
    ASSERT_TRUE(lines.ok());
    std::string text;
    for (const auto& line : *lines)
        if (!line.topCandidates.empty()) text += line.topCandidates.front() + "\n";
    // OCR reads a capital K as a small one now and then: letters are compared in lower case.
    auto lowered = [](std::string s) {
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string read = lowered(text);
    for (const auto* expected : {"Kayak Paddling", "Brewing Coffee", "Astronomy Telescope", "Clusters immediately:", "Embeddings:"}) {
        EXPECT_NE(read.find(lowered(expected)), std::string::npos) << expected << " not read in:\n" << text;
    }
    // The embeddings line in full (OCR reads the spaces around the slash or not).
    std::string squeezed = read;
    std::erase(squeezed, ' ');
    EXPECT_NE(squeezed.find("20/20tabs"), std::string::npos) << "the embeddings line not read whole in:\n" << text;
    // The Clusters section, below the tabs, holds one row per topic, each under its name.
    const auto section = read.find("\nclusters\n");
    ASSERT_NE(section, std::string::npos) << "no Clusters section in:\n" << text;
    const std::string clusters = read.substr(section);
    for (const auto* name : {"Kayak Paddling", "Brewing Coffee", "Astronomy Telescope"}) {
        EXPECT_NE(clusters.find(lowered(name)), std::string::npos) << name << " not read in the Clusters section:\n" << clusters;
    }
    EXPECT_NE(read.find("seconds ago"), std::string::npos) << "no Last loaded time in:\n" << text;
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
