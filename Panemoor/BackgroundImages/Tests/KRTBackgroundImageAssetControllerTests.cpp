/*
 * Tests how the asset controller tracks, downloads and installs background images and thumbnails,
 * and how content requests compare. The fixture clears the two image folders around each test and
 * builds controllers on a fake asset service. A download runs from the test through the controller
 * to the fake, whose answer comes back to the test's completion; for thumbnails the test plays the
 * service itself and calls the controller's delegate methods. Recording delegates keep what the
 * controller reports. Queued work runs only when the test drives the scheduler, so most delegate
 * checks come after runUntilIdle.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <utility>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/SystemNotificationCenter.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"
#include "Panemoor/BackgroundImages/KRTBackgroundImageAssetController.h"
#include "Panemoor/BackgroundImages/KRTBackgroundImageContentRequest.h"

namespace fs = std::filesystem;
using namespace Velloway;
using namespace std::chrono_literals;

namespace {

// The URL must be a file URL, as the path is dereferenced unchecked.
fs::path folder(const outside::URL& url) { return *url.filePath(); }

// The content is PNG even where a test names the file .heic; the tests look at names, existence
// and permissions, not at pixels. A failed assertion leaves only this helper, and the calling test
// goes on.
void writePNG(const fs::path& path) {
    fs::create_directories(path.parent_path());
    auto data = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(2, 2, 1, 2, 3));
    ASSERT_TRUE(data && outside::writeFileAtomically(path, *data));
}

// The asset service as the controller sees it: answers downloads with what the test put in.
class FakeAssetService : public KRTTidepackControllerProtocol {
public:
    // Held weakly, so the fake does not keep the controller alive; this gives null once the
    // controller is gone.
    std::shared_ptr<KRTTidepackControllerDelegate> delegate() const override { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<KRTTidepackControllerDelegate> delegate) override { delegate_ = delegate; }
    void downloadTidepackBackgroundImage(const std::string& fileName, DownloadCompletion completion) override {
        // Noted before answering, so an empty list proves that a refused download never got this
        // far.
        requested.push_back(fileName);
        // Without `holdAnswer` the completion runs inside this call, which lets a test check the
        // outcome right after asking. With it the completion waits in `pending`, which has room
        // for one: a second request would replace the first.
        if (holdAnswer) pending = std::move(completion);
        else completion(answer, answerError);
    }
    bool holdAnswer = false;
    DownloadCompletion pending;
    std::weak_ptr<KRTTidepackControllerDelegate> delegate_;
    std::vector<std::string> requested;
    std::optional<KRTTidepackAsset> answer;
    std::optional<outside::Error> answerError;
};

// Keeps the file names in the order they are reported and one word per failure, so a test can
// compare whole sequences.
class RecordingDelegate : public KRTBackgroundImageAssetControllerDelegate {
public:
    void backgroundImageAssetControllerDidInstallBackgroundImageThumbnailAtURL(KRTBackgroundImageAssetController&, const outside::URL& url) override {
        installed.push_back(url.filePath()->filename().string());
    }
    void backgroundImageAssetControllerDidFailCatalogDownload(KRTBackgroundImageAssetController&, const outside::Error&) override { failures.push_back("catalog"); }
    void backgroundImageAssetControllerDidFailDownload(KRTBackgroundImageAssetController&, const outside::Error&) override { failures.push_back("download"); }
    void backgroundImageAssetControllerDidFailLoad(KRTBackgroundImageAssetController&, const outside::Error&) override { failures.push_back("load"); }
    std::vector<std::string> installed, failures;
};

class BackgroundImageAssetController : public ::testing::Test {
protected:
    // The folders lie outside `dir`, so the temporary directory does not clean them up. A leftover
    // image would count as downloaded when the next controller starts.
    void SetUp() override {
        fs::remove_all(folder(lumora_startPageBackgroundImageTidepackFolderURL()));
        fs::remove_all(folder(lumora_startPageBackgroundImageThumbnailTidepackFolderURL()));
    }
    void TearDown() override { SetUp(); }
    // Files that should count from the start must be written before this call, because the
    // controller's first states come from the disk. Running the scheduler lets the queued part of
    // the start finish.
    std::shared_ptr<KRTBackgroundImageAssetController> make() {
        auto controller = KRTBackgroundImageAssetController::initWithTidepackController(service);
        scheduler.runUntilIdle();
        return controller;
    }
    // An installed asset folder holding one file.
    outside::Value::Dictionary asset(const std::string& name, const char* thumbnail = "YES") {
        // The folder bears the file's own name: "Dunes.heic" becomes dir/Dunes.heic/Dunes.heic,
        // and assetURL names the outer one. Passing "NO" for `thumbnail` describes a full-size
        // image.
        writePNG(dir / name / name);
        return {{"FileName", outside::Value(name)}, {"IsBackgroundImageThumbnailV1", outside::Value(thumbnail)}};
    }
    // Creates nothing: a name never passed to asset() gives a folder that does not exist.
    outside::URL assetURL(const std::string& name) { return *outside::URL::fileURL(dir / name, true); }

    // Declared first and so destroyed last, after the directory and the service.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<FakeAssetService> service = std::make_shared<FakeAssetService>();
};

TEST_F(BackgroundImageAssetController, DownloadStatesStartFromTheImagesOnDisk) {
    writePNG(folder(lumora_startPageBackgroundImageTidepackFolderURL()) / "Dunes.heic");
    writePNG(folder(lumora_startPageBackgroundImageThumbnailTidepackFolderURL()) / "Dunes.heic");
    // Placed in both folders just like Dunes.heic, so the leading dot is the only difference
    // between the two images.
    writePNG(folder(lumora_startPageBackgroundImageTidepackFolderURL()) / ".Hidden.heic");
    writePNG(folder(lumora_startPageBackgroundImageThumbnailTidepackFolderURL()) / ".Hidden.heic");
    auto controller = make();
    EXPECT_EQ(controller->downloadStateForFileName("Dunes.heic"), KRTBackgroundImageAssetController::downloaded);
    EXPECT_EQ(controller->downloadStateForFileName(".Hidden.heic"), KRTBackgroundImageAssetController::notDownloaded) << "the start skips hidden files";
    EXPECT_EQ(controller->downloadStateForFileName("Never.heic"), KRTBackgroundImageAssetController::notDownloaded);
    EXPECT_EQ(controller->fileNames(), std::vector<std::string>{"Dunes.heic"});
    EXPECT_EQ(service->delegate().get(), controller.get()) << "it is the asset service's delegate";
    // The names on disk are the folder's whole listing.
    EXPECT_EQ(KRTBackgroundImageAssetController::tidepackBackgroundImageNamesOnDisk(), (std::set<std::string>{".Hidden.heic", "Dunes.heic"}));
}

TEST_F(BackgroundImageAssetController, AnInstallationInAnotherProcessMarksTheImageDownloaded) {
    auto controller = make();
    // What another process's post of the installation looks like when it reaches this one.
    outside::ipc::SystemNotificationCenter::shared().post(std::string(KRTBackgroundImageTidepackDidInstallBackgroundImageNotification),
                                                          R"j({"sender": "another process", "details": {"FileName": "Dunes.heic"}})j");
    // The post arrives in real time, so draining the queue once could be too early; this keeps
    // going until the state changes or 20 seconds pass. No file is written here, so the state must
    // come from the notification alone.
    ASSERT_TRUE(scheduler.runUntilRealtime(
        [&] { return controller->downloadStateForFileName("Dunes.heic") == KRTBackgroundImageAssetController::downloaded; }, 20s));
}

TEST_F(BackgroundImageAssetController, ADownloadInstallsTheImageAndAnnouncesIt) {
    auto controller = make();
    std::vector<std::string> announced;
    auto observation = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTBackgroundImageTidepackDidInstallBackgroundImageNotification), controller.get(), nullptr,
        [&](const outside::Notification& n) { announced.push_back(*n.details.at("FileName").asString()); });

    // The asset is set before the request, because the fake answers at once.
    service->answer = KRTTidepackAsset{asset("Dunes.heic", "NO"), assetURL("Dunes.heic"), 1};
    std::optional<outside::URL> installedAt;
    controller->downloadTidepackBackgroundImage("Dunes.heic", [&](auto url, auto) { installedAt = url; });
    ASSERT_TRUE(installedAt);
    EXPECT_EQ(*installedAt->filePath(), folder(lumora_startPageBackgroundImageTidepackFolderURL()) / "Dunes.heic");
    struct stat info {};
    ASSERT_EQ(::stat(installedAt->filePath()->c_str(), &info), 0);
    // The mask leaves only the permission bits: the owner may read and write, nobody else has
    // access.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(controller->downloadStateForFileName("Dunes.heic"), KRTBackgroundImageAssetController::downloaded);
    EXPECT_EQ(announced, std::vector<std::string>{"Dunes.heic"});

    // The asset folder lacks the file: the replacement fails.
    service->answer = KRTTidepackAsset{{}, assetURL("Empty"), 1};
    // Tells a completion called without a URL from one that was never called.
    bool answered = false;
    controller->downloadTidepackBackgroundImage("Gone.heic", [&](auto url, auto) {
        answered = true;
        EXPECT_FALSE(url);
    });
    EXPECT_TRUE(answered);
    EXPECT_EQ(controller->downloadStateForFileName("Gone.heic"), KRTBackgroundImageAssetController::notDownloaded);
    // Still the one from Dunes.heic: a failed install announces nothing.
    EXPECT_EQ(announced.size(), 1u);
}

TEST_F(BackgroundImageAssetController, ADownloadWithoutAPlainFileNameIsRefusedWithoutChangingState) {
    auto controller = make();
    // One name is missing and the other climbs out of the image folder. Both must be refused with
    // the same domain and code, and neither may leave a download state behind.
    for (const char* name : {"", "../escape.heic"}) {
        std::optional<outside::Error> refused;
        controller->downloadTidepackBackgroundImage(name, [&](auto url, auto error) {
            EXPECT_FALSE(url);
            refused = error;
        });
        // Stops here if the completion did not run at once, since the lines below dereference the
        // error.
        ASSERT_TRUE(refused) << name;
        EXPECT_EQ(refused->domain, KRTBackgroundImageAssetErrorDomain);
        EXPECT_EQ(refused->code, -1);
        EXPECT_EQ(controller->downloadStateForFileName(name), KRTBackgroundImageAssetController::notDownloaded);
    }
    std::optional<outside::Error> empty;
    controller->downloadTidepackBackgroundImage("", [&](auto, auto error) { empty = error; });
    EXPECT_EQ(empty->failureReason(), "No file name provided.");
    EXPECT_TRUE(service->requested.empty());
}

TEST_F(BackgroundImageAssetController, TheMissingNameReasonIsInTheUsersLanguage) {
    auto controller = make();
    // Remembered so that the real bundle can be registered again below.
    const std::filesystem::path original = outside::Bundle::named("Panemoor")->bundlePath();
    outside::testing::TemporaryDirectory bundle;
    std::filesystem::create_directories(bundle / "Resources" / "de.lproj");
    // The stream is a temporary that closes at the end of this statement, so the table is complete
    // on disk before the bundle is registered.
    std::ofstream(bundle / "Resources" / "de.lproj" / "Localizable.json", std::ofstream::binary)
        << R"({"No file name provided.": "Kein Dateiname angegeben."})";
    ASSERT_TRUE(outside::Bundle::registerNamed("Panemoor", bundle.path()).ok());
    outside::Bundle::setPreferredLanguages(std::vector<std::string>{"de"});
    std::optional<outside::Error> empty;
    controller->downloadTidepackBackgroundImage("", [&](auto, auto error) { empty = error; });
    // The language and the bundle are shared by the whole process. They are put back before the
    // assertion on `empty`, which would leave the test early and let later tests run in German.
    outside::Bundle::setPreferredLanguages(std::nullopt);
    EXPECT_TRUE(outside::Bundle::registerNamed("Panemoor", original).ok());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->failureReason(), "Kein Dateiname angegeben.");
}

TEST_F(BackgroundImageAssetController, ADownloadIsAnsweredEvenWhenTheControllerIsReleasedFirst) {
    auto controller = make();
    // Leaves the download open, so that the controller can be released between the request and the
    // answer.
    service->holdAnswer = true;
    service->answer = KRTTidepackAsset{asset("Dunes.heic", "NO"), assetURL("Dunes.heic"), 1};
    std::optional<outside::URL> installedAt;
    controller->downloadTidepackBackgroundImage("Dunes.heic", [&](auto url, auto) { installedAt = url; });
    // Drops the test's only reference while the completion is still waiting in the fake.
    controller.reset();
    ASSERT_TRUE(service->pending);
    // Takes the completion out before calling it, so `pending` is already empty while it runs and
    // whatever it captured is freed when this statement ends. The answer must still install the
    // file, not just reach the caller.
    std::exchange(service->pending, nullptr)(service->answer, std::nullopt);
    ASSERT_TRUE(installedAt);
    EXPECT_EQ(*installedAt->filePath(), folder(lumora_startPageBackgroundImageTidepackFolderURL()) / "Dunes.heic");
}

TEST_F(BackgroundImageAssetController, ADownloadWithoutAnAssetServiceFailsAtOnce) {
    // Does not use make(), which would pass the fixture's service.
    auto controller = KRTBackgroundImageAssetController::initWithTidepackController(nullptr);
    scheduler.runUntilIdle();
    std::optional<outside::Error> failed;
    controller->downloadTidepackBackgroundImage("Dunes.heic", [&](auto url, auto error) {
        EXPECT_FALSE(url);
        failed = error;
    });
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->domain, KRTBackgroundImageAssetErrorDomain);
    EXPECT_EQ(controller->downloadStateForFileName("Dunes.heic"), KRTBackgroundImageAssetController::notDownloaded);
}

TEST_F(BackgroundImageAssetController, ThumbnailsAreInstalledAndReportedToEachNewDelegate) {
    auto controller = make();
    KRTTidepackQuery query;
    controller->tidepackControllerWillPerformQuery(*service, query);
    // Compares the whole map, so any further condition added to the query would fail here.
    EXPECT_EQ(query.conditions, (std::map<std::string, std::string>{{"IsBackgroundImageThumbnailV1", "YES"}}));

    // Sent out of alphabetical order, so that the sorted reports below cannot simply mirror the
    // order of arrival.
    for (const char* name : {"b.heic", "A.heic", "c.heic"}) controller->tidepackControllerDidBecomeAvailable(*service, assetURL(name), asset(name));
    // Has no "FileName" and must be passed over: the counts below stay at three.
    controller->tidepackControllerDidDownload(*service, assetURL("nameless"), {{"IsBackgroundImageThumbnailV1", outside::Value("YES")}});
    scheduler.runUntilIdle();
    EXPECT_TRUE(controller->fileNames().empty()) << "nothing is installed without a delegate";

    auto first = std::make_shared<RecordingDelegate>();
    controller->setDelegate(first);
    scheduler.runUntilIdle();
    // Reported by name, although the assets arrived as b, A, c.
    EXPECT_EQ(first->installed, (std::vector<std::string>{"A.heic", "b.heic", "c.heic"}));
    // The reverse of the install order: A, b and c go in one after another, and the latest stands
    // first.
    EXPECT_EQ(controller->fileNames(), (std::vector<std::string>{"c.heic", "b.heic", "A.heic"}));
    EXPECT_TRUE(fs::exists(folder(lumora_startPageBackgroundImageThumbnailTidepackFolderURL()) / "A.heic"));

    controller->setDelegate(first);
    scheduler.runUntilIdle();
    EXPECT_EQ(first->installed.size(), 3u) << "the same delegate again does nothing";
    // A new delegate hears of all three again, though they are already installed.
    auto second = std::make_shared<RecordingDelegate>();
    controller->setDelegate(second);
    scheduler.runUntilIdle();
    EXPECT_EQ(second->installed.size(), 3u);
    EXPECT_EQ(controller->delegate(), second);
    // An empty pointer is how the delegate is taken away.
    controller->setDelegate(std::weak_ptr<KRTBackgroundImageAssetControllerDelegate>());
    scheduler.runUntilIdle();
    EXPECT_EQ(controller->delegate(), nullptr);
}

TEST_F(BackgroundImageAssetController, EachThumbnailIsListedOnceHoweverOftenItIsInstalled) {
    // Written before make(), so Dunes.heic is already listed when its asset is reported and could
    // end up in the list twice.
    writePNG(folder(lumora_startPageBackgroundImageThumbnailTidepackFolderURL()) / "Dunes.heic");
    auto controller = make();
    for (const char* name : {"Dunes.heic", "Cove.heic"}) controller->tidepackControllerDidBecomeAvailable(*service, assetURL(name), asset(name));
    auto first = std::make_shared<RecordingDelegate>(), second = std::make_shared<RecordingDelegate>();
    controller->setDelegate(first);
    scheduler.runUntilIdle();
    // Not followed by a scheduler run: this report and the change of delegate are handled together
    // below.
    controller->tidepackControllerDidDownload(*service, assetURL("Cove.heic"), asset("Cove.heic"));
    controller->setDelegate(second);
    scheduler.runUntilIdle();
    // Three rounds of two images: the first delegate, the repeated download and the second
    // delegate. The sum is checked because the middle round may go to either delegate.
    EXPECT_EQ(first->installed.size() + second->installed.size(), 6u) << "every report installs all of them again";
    // Each round installs Cove.heic and then Dunes.heic, and the latest install stands first, so
    // Dunes.heic leads even though it was listed before.
    EXPECT_EQ(controller->fileNames(), (std::vector<std::string>{"Dunes.heic", "Cove.heic"}));
}

// A delegate that asks the controller for its delegate from its own callback, which runs on
// the controller's queue.
class AskingDelegate : public RecordingDelegate {
public:
    void backgroundImageAssetControllerDidInstallBackgroundImageThumbnailAtURL(KRTBackgroundImageAssetController& controller, const outside::URL& url) override {
        RecordingDelegate::backgroundImageAssetControllerDidInstallBackgroundImageThumbnailAtURL(controller, url);
        // Were delegate() to wait for the controller's queue, this call would block for good, as
        // it already runs on that queue. Only the address is kept, so the answer does not extend
        // the delegate's life.
        answers.push_back(controller.delegate().get());
    }
    std::vector<const void*> answers;
};

TEST_F(BackgroundImageAssetController, TheDelegateCanAskForTheDelegateFromItsCallback) {
    auto controller = make();
    controller->tidepackControllerDidBecomeAvailable(*service, assetURL("Dunes.heic"), asset("Dunes.heic"));
    auto delegate = std::make_shared<AskingDelegate>();
    controller->setDelegate(delegate);
    scheduler.runUntilIdle();
    // Compares bare addresses, which agree because each delegate class here has a single base.
    EXPECT_EQ(delegate->answers, std::vector<const void*>{delegate.get()});
}

TEST_F(BackgroundImageAssetController, ServiceFailuresReachTheDelegate) {
    auto controller = make();
    auto delegate = std::make_shared<RecordingDelegate>();
    controller->setDelegate(delegate);
    scheduler.runUntilIdle();
    const outside::Error error("test", 1);
    // No scheduler run comes between these calls and the check, so the controller must pass each
    // failure on before it returns.
    controller->tidepackControllerDidFailCatalogDownload(*service, error);
    controller->tidepackControllerDidFailDownload(*service, error);
    // A failed retrieval on the service's side reaches the delegate as a failed load.
    controller->tidepackControllerDidFailRetrieve(*service, error);
    EXPECT_EQ(delegate->failures, (std::vector<std::string>{"catalog", "download", "load"}));
}

TEST_F(BackgroundImageAssetController, ThePlaceholderGoesOnlyWhenItsFullSizeImageIsMissing) {
    auto defaults = lumora_browserDefaults();
    const auto thumbnail = folder(lumora_startPageBackgroundImageThumbnailTidepackFolderURL()) / "Vurez Ivozerur Ovuvo.heic";
    const auto image = folder(lumora_startPageBackgroundImageTidepackFolderURL()) / "Vurez Ivozerur Ovuvo.heic";
    for (bool fullSizeExists : {true, false}) {
        // The previous round leaves this flag set, so it is cleared to let the removal run again.
        defaults->removeObject("KRTDidRemovePlaceholderTidepack");
        // Written anew in each round, so that the full-size image is the only thing that differs.
        writePNG(thumbnail);
        if (fullSizeExists) writePNG(image);
        else fs::remove(image);
        KRTBackgroundImageAssetController::_removePlaceholderTidepackIfNeeded();
        // The thumbnail survives exactly when the full-size image exists: kept in the first round,
        // removed in the second.
        EXPECT_EQ(fs::exists(thumbnail), fullSizeExists);
        // Set in both rounds, even when nothing was removed, so the flag records that the check
        // was made.
        EXPECT_TRUE(defaults->boolForKey("KRTDidRemovePlaceholderTidepack"));
    }
    // The defaults outlive this test, so the flag must not stay behind for others.
    defaults->removeObject("KRTDidRemovePlaceholderTidepack");
}

TEST(BackgroundImageContentRequest, RequestsAreEqualByExactClassAndUUID) {
    // Adds nothing but a different type, so any inequality with a request of the same UUID comes
    // from the class alone.
    struct Subclass : KRTBackgroundImageContentRequest {
        using KRTBackgroundImageContentRequest::KRTBackgroundImageContentRequest;
    };
    KRTBackgroundImageContentRequest a("UUID-1"), b("UUID-1"), other("UUID-2");
    Subclass sub("UUID-1");
    EXPECT_TRUE(a.isEqual(b));
    // Equal requests must hash alike, or hashed containers would treat them as different.
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_FALSE(a.isEqual(other));
    EXPECT_FALSE(a.isEqual(sub));
    // Checked in both directions: a test for "is a kind of" would accept the subclass one way
    // round and break symmetry.
    EXPECT_FALSE(sub.isEqual(a));
    EXPECT_EQ(a.url(), std::nullopt);
}

}  // namespace
