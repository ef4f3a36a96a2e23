/*
 * Runs the service against a temporary directory and checks what lands on disk, with which modes,
 * and what reaches the log. The fixture routes log records into a vector, keeping only the
 * feedback subsystem's messages, and builds subjects that differ in their generated item. The
 * tests then read the written JSON back and compare its values, or confirm that a failed report
 * leaves one error line.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <mutex>

#include "Outside/Base/Coding.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Feedback/FeedbackService.h"
#include "Outside/Log/Log.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace feedback_service_tests {

namespace fs = std::filesystem;
using namespace outside::feedback;

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    // Keeps the permission bits only, as st_mode also holds the file type.
    return st.st_mode & 0777;
}

outside::Value readReport(const fs::path& file) {
    // The 16 MiB limit leaves room for a full report: 8 MiB of inlined files grow to about 10.7
    // MiB in Base64.
    auto bytes = outside::readFile(file, 1 << 24);
    EXPECT_TRUE(bytes);
    auto value = outside::json::decode(std::string(bytes->begin(), bytes->end()));
    EXPECT_TRUE(value);
    return value ? *value : outside::Value();
}

class FeedbackServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink captures the fixture, so it has to be removed in TearDown before the fixture is
        // destroyed. The mutex covers records logged from another thread.
        outside::log::setSinkForTesting([this](const outside::log::Record& record) {
            std::lock_guard lock(mutex);
            if (record.subsystem == "com.zantic.outside.feedback") lines.push_back(record.message);
        });
    }
    void TearDown() override { outside::log::setSinkForTesting(nullptr); }

    // Only the generated item varies. The wording of the original item matters, since the log
    // check searches for a word from it.
    Subject subject(Item generated) {
        Subject made;
        made.featureDomain = "skipEnum";
        made.originalContent = {std::string("Paint the headings red"), "Request", "The request.", "extension_prompt.txt"};
        made.generatedContent = std::move(generated);
        made.prefillQuestions = {{"title", {"A concern"}}};
        return made;
    }

    outside::testing::TemporaryDirectory dir;
    std::mutex mutex;
    std::vector<std::string> lines;
};

TEST_F(FeedbackServiceTest, AReportIsKeptPrivatelyWithTheFolderItCarriesAndTheLogLineHoldsNoneOfItsText) {
    const auto made = dir / "made";
    fs::create_directories(made / "icons");
    std::ofstream(made / "manifest.json", std::ofstream::binary) << R"({"name": "Red headings"})";
    // The length is given because the bytes contain a NUL: without it the string would end after 4
    // of its 6 bytes.
    std::ofstream(made / "icons" / "icon.png", std::ofstream::binary) << std::string("\x89PNG\0\x01", 6);
    // If links were followed or listed, this one would show up as a third file in the report.
    fs::create_symlink("/etc/passwd", made / "elsewhere");

    FeedbackService service(dir / "profile" / "Feedback");
    auto kept = service.report(Kind::concern, subject({made, "Created Extension", "Extension details.", "generated_extension.txt"}), false);
    ASSERT_TRUE(kept) << kept.error().localizedDescription();

    EXPECT_EQ(kept->parent_path(), service.folder());
    EXPECT_EQ(modeOf(service.folder()), 0700u);
    EXPECT_EQ(modeOf(*kept), 0600u);
    auto report = readReport(*kept);
    EXPECT_EQ(*report["kind"].asString(), "concern");
    EXPECT_EQ(report["associateWithAccount"].asBool(), std::optional<bool>(false));
    EXPECT_EQ(*report["originalContent"]["text"].asString(), "Paint the headings red");
    auto* files = report["generatedContent"]["files"].asArray();
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 2u) << "the link is not followed";
    // The order is certain because the service sorts the paths: "icons" comes before
    // "manifest.json".
    EXPECT_EQ(*(*files)[0]["path"].asString(), "icons/icon.png");
    EXPECT_EQ(*(*files)[0]["base64"].asString(), outside::base64Encode(std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0, 1}));
    EXPECT_EQ(*(*files)[1]["path"].asString(), "manifest.json");

    std::lock_guard lock(mutex);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("concern"), std::string::npos);
    // "headings" occurs in both the request and the manifest, and "Red" in the manifest, so these
    // two searches cover the text item and the inlined file.
    EXPECT_EQ(lines[0].find("headings"), std::string::npos);
    EXPECT_EQ(lines[0].find("Red"), std::string::npos);
}

TEST_F(FeedbackServiceTest, AnOpenFolderIsClosedAndEachReportGetsAFileOfItsOwn) {
    const auto folder = dir / "Feedback";
    fs::create_directories(folder);
    // Set explicitly, because the umask may narrow the mode of a newly created folder and leave
    // nothing to close.
    fs::permissions(folder, fs::perms::all);
    FeedbackService service(folder);
    auto first = service.report(Kind::like, subject({std::string("The model service could not be reached"), "Error Details", "", "error_message.txt"}));
    auto second = service.report(Kind::dislike, subject({std::string("x"), "Error Details", "", "error_message.txt"}));
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(modeOf(folder), 0700u);
    auto report = readReport(*first);
    EXPECT_EQ(*report["kind"].asString(), "like");
    // The flag was not passed, so the key is absent and asBool() gives an empty optional; a stored
    // false would fail here.
    EXPECT_FALSE(report["associateWithAccount"].asBool()) << "only a concern carries the account flag";
    EXPECT_EQ(*report["generatedContent"]["text"].asString(), "The model service could not be reached");
}

TEST_F(FeedbackServiceTest, AFolderThatIsAFileKeepsNothingAndSaysSo) {
    // An empty regular file stands where the folder should be, so report() fails at its folder
    // step, before anything is encoded or written.
    std::ofstream(dir / "Feedback") << "";
    FeedbackService service(dir / "Feedback");
    EXPECT_FALSE(service.report(Kind::like, subject({std::string("x"), "", "", ""})));
    std::lock_guard lock(mutex);
    // Exactly one line: the failure is logged once, and the notice for a kept report is not
    // reached.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Could not keep"), std::string::npos);
}

}  // namespace feedback_service_tests
