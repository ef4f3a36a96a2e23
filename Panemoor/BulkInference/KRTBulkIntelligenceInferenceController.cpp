/*
 * Runs a suite of subtest files one at a time, as a chain of main-queue blocks, and hands results
 * and failures to the host's results object. A run initialises the host app, lists the files and
 * goes through runNext() until the list is used up; close() then clears the run's state and the
 * completion follows. The closures of the chain hold a strong reference to the controller, so it
 * outlives the host's own reference while a run lasts. Script messages take another path: one
 * process-wide forwarder finds the latest controller through a weak pointer, and that controller
 * passes them to its current subtest.
 */
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceController.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/FileManagerExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/URLFileExtras.h"
#include "Outside/WebEngine/UserContentController.h"
#include "Panemoor/Extensions/KRTWebExtensionUtilities.h"
#include "Panemoor/WebViewHelpers/WebView/UserContentControllerPanemoorExtras.h"

namespace fs = std::filesystem;
using outside::Error;
using outside::log::Priv;

namespace bulk_inference_controller {

// Builds the answer of the delegate's default methods, for example "The host does not offer test
// windows". Codes 100 to 102 of this domain are used directly in this code and lie outside
// ErrorCode, whose values are 0 and 1.
Error unsupported(const char* what) {
    return Error::withDescription(KRTBulkIntelligenceInferenceController::kErrorDomain, 100, std::string("The host does not offer ") + what);
}

// The controller whose run started last: the pages' messages go to it. Main queue only.
std::weak_ptr<KRTBulkIntelligenceInferenceController>& messageReceiver() {
    // Weak, so this process-wide slot neither keeps a finished controller alive nor points at a
    // destroyed one.
    static std::weak_ptr<KRTBulkIntelligenceInferenceController> receiver;
    return receiver;
}

// Registered once for the process, as the handler of the default profile's pages.
class MessageForwarder : public outside::webengine::ScriptMessageHandler {
public:
    void didReceiveScriptMessage(const outside::webengine::ScriptMessage& message) override {
        // lock() holds the controller for the length of the call. Once the controller is gone the
        // message is dropped without a log line.
        if (auto controller = messageReceiver().lock()) controller->didReceiveScriptMessage(message.body);
    }
};

}  // namespace bulk_inference_controller
using namespace bulk_inference_controller;

// This default, like the ones below, calls the completion before it returns, so a caller must be
// ready for its callback to run inside the call itself.
void KRTBulkIntelligenceInferenceControllerDelegate::setupWindow(KRTBulkIntelligenceInferenceController&, const std::vector<std::string>&,
                                                                 const fs::path&, KRTBulkIntelligenceInferenceViewportSize, ErrorCompletion completion) {
    completion(unsupported("test windows"));
}
// Here the Error turns into a failed Result, whereas an ErrorCompletion receives it as a filled
// optional, in which an empty one means success.
void KRTBulkIntelligenceInferenceControllerDelegate::executeAsyncScript(KRTBulkIntelligenceInferenceController&, const std::string&,
                                                                        std::function<void(outside::Result<std::optional<outside::Value>>)> completion) {
    completion(unsupported("page scripts"));
}
void KRTBulkIntelligenceInferenceControllerDelegate::getWebView(KRTBulkIntelligenceInferenceController&,
                                                                std::function<void(outside::Result<std::shared_ptr<outside::webengine::WebView>>)> completion) {
    completion(unsupported("a web view"));
}
void KRTBulkIntelligenceInferenceControllerDelegate::getWebExtensionsController(
    KRTBulkIntelligenceInferenceController&, std::function<void(outside::Result<std::shared_ptr<KRTWebExtensionsController>>)> completion) {
    completion(unsupported("a web extension controller"));
}
void KRTBulkIntelligenceInferenceControllerDelegate::createAutomaticPasswordChangeController(
    KRTBulkIntelligenceInferenceController&, const KRTAutoFillAccountInfo&,
    std::function<void(outside::Result<std::shared_ptr<KRTAutomaticPasswordChangeController>>)> completion) {
    completion(unsupported("password changes"));
}
void KRTBulkIntelligenceInferenceControllerDelegate::getClusterManager(KRTBulkIntelligenceInferenceController&,
                                                                       std::function<void(outside::Result<std::shared_ptr<KRTClusterManager>>)> completion) {
    completion(unsupported("a cluster manager"));
}
void KRTBulkIntelligenceInferenceControllerDelegate::awaitEmbeddingAvailability(KRTBulkIntelligenceInferenceController&, ErrorCompletion completion) {
    completion(unsupported("text embeddings"));
}
void KRTBulkIntelligenceInferenceControllerDelegate::getTabInformation(
    KRTBulkIntelligenceInferenceController&, const std::optional<KRTTextExtractionConfiguration>&, std::function<void(outside::Result<std::vector<KRTBulkIntelligenceInferenceTabInfo>>)> completion) {
    completion(unsupported("tab information"));
}
void KRTBulkIntelligenceInferenceControllerDelegate::getBookmarkContextsCSV(KRTBulkIntelligenceInferenceController&,
                                                                            std::function<void(outside::Result<std::string>)> completion) {
    completion(unsupported("bookmark contexts"));
}
void KRTBulkIntelligenceInferenceControllerDelegate::getBookmarkInformation(
    KRTBulkIntelligenceInferenceController&, const KRTTextExtractionConfiguration&,
    std::function<void(outside::Result<std::vector<KRTBulkIntelligenceInferenceBookmarkInfo>>)> completion) {
    completion(unsupported("bookmark information"));
}
void KRTBulkIntelligenceInferenceControllerDelegate::computeBookmarkClusters(
    KRTBulkIntelligenceInferenceController&, bool, std::function<void(outside::Result<std::vector<KRTBulkIntelligenceInferenceClusterInfo>>)> completion) {
    completion(unsupported("bookmark clusters"));
}
// This completion has no way to carry an error, so the default just completes and a subtest's
// clean-up can go on with a host that keeps no bookmark state.
void KRTBulkIntelligenceInferenceControllerDelegate::teardownBookmarkEvaluationState(KRTBulkIntelligenceInferenceController&, std::function<void()> completion) {
    completion();
}

// Filled in by a lambda called on the spot, so that the shared value can be const. The language
// runs this initialisation once even if first calls race, and the returned reference stays valid
// until the process exits.
const KRTTextExtractionConfiguration& KRTBulkIntelligenceInferenceClusteringTextExtractionConfiguration() {
    static const KRTTextExtractionConfiguration configuration = [] {
        KRTTextExtractionConfiguration made;
        made.visibleTextOnly = true;
        made.outputFormat = KRTTextExtractionOutputFormat::markdown;
        made.useMarkdownFormat = true;
        made.nodeIdentifierInclusion = 0;
        made.urlRepresentation = KRTTextExtractionURLRepresentation::shortenedURLs;
        made.includeRects = false;
        made.includeClickEventListeners = false;
        made.eventListenerCategories = KRTTextExtractionEventListenerCategoryNone;
        made.includeAccessibilityAttributes = false;
        made.includeTextInAutoFilledControls = false;
        made.disableFiltering = true;
        return made;
    }();
    return configuration;
}

// The code is the enumerator's own number, so delegateNotSet becomes 0 and testsNotRunning 1;
// changing the enumerators changes what the host sees.
Error KRTBulkIntelligenceInferenceController::error(ErrorCode code) { return Error(kErrorDomain, static_cast<std::int64_t>(code)); }

outside::Result<std::shared_ptr<KRTBulkIntelligenceInferenceController>> KRTBulkIntelligenceInferenceController::initWithSuiteURL(
    std::optional<fs::path> suite, std::optional<std::vector<std::string>>) {
    if (!suite) return Error::withDescription(kErrorDomain, 101, "No suite URL was provided.");
    // The constructor is private, so std::make_shared cannot reach it. A shared_ptr must own the
    // object from the start because a run calls shared_from_this().
    std::shared_ptr<KRTBulkIntelligenceInferenceController> controller(new KRTBulkIntelligenceInferenceController());
    // subtestFiles() compares this path with the directory below to tell a suite of one file from
    // a folder, so the two have to stay as they are set here.
    controller->subtestDirectoryOrFile_ = *suite;
    controller->subtestDirectory_ = lumora_removingFileComponentIfPresent(*suite);
    // Owner-only, and never an entry that was there before (see the file manager's extras).
    auto temporary = lumora_createDirectoryWithTemplate("BulkIntelligenceInference-TemporaryFiles-XXXX", controller->subtestDirectory_);
    // The controller dropped on this path still has an empty temporary path, which its destructor
    // takes as nothing to remove.
    if (!temporary)
        return Error::withDescription(kErrorDomain, 102, "Cannot make the temporary files directory in " + controller->subtestDirectory_.string());
    controller->temporaryFilesDirectory_ = std::move(*temporary);
    return controller;
}

KRTBulkIntelligenceInferenceController::~KRTBulkIntelligenceInferenceController() {
    // A controller that never reached its closing step (a failed start, one that never ran)
    // takes its folder with it; one a run left open keeps it, as the browser goes on with it.
    if (temporaryFilesDirectory_.empty() || leftOpen_) return;
    // With the error_code overload a failed removal does not throw out of the destructor. After a
    // normal close() the folder is already gone, which remove_all does not count as an error.
    std::error_code ignored;
    fs::remove_all(temporaryFilesDirectory_, ignored);
}

// Cuts at the last dot: "tabs.v2.json" gives "tabs.v2", a name without a dot is returned whole,
// and ".json" gives an empty name.
std::string KRTBulkIntelligenceInferenceController::subtestName(const fs::path& file) {
    std::string name = file.filename().string();
    auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

outside::Result<std::vector<fs::path>> KRTBulkIntelligenceInferenceController::subtestFiles() const {
    // A suite of one file is returned as given, without a look at its extension or whether it
    // exists; a missing file shows up as a read error in runNext().
    if (subtestDirectoryOrFile_ != subtestDirectory_) return std::vector<fs::path>{subtestDirectoryOrFile_};
    std::error_code error;
    std::vector<fs::path> files;
    // increment(error) is used instead of ++ because ++ throws on failure. An error ends the loop
    // and is checked after it, so a listing cut short is reported and not run as if it were
    // complete.
    for (fs::directory_iterator it(subtestDirectory_, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The test is case-sensitive: "a.json" is taken, while "a.JSON" and ".a.json" are passed
        // over.
        if (name.starts_with(".") || !name.ends_with(".json")) continue;
        files.push_back(it->path());
    }
    if (error) return Error::withDescription("NSCocoaErrorDomain", 260, "Cannot list " + subtestDirectory_.string() + ": " + error.message());
    // Ordered by the files' absolute URL texts (percent-encoded), as a file browser orders names.
    std::vector<std::pair<std::string, fs::path>> keyed;
    for (auto& file : files) {
        const auto url = outside::URL::fileURL(file);
        // Each key is made once here and not again in every comparison. std::move is only a cast,
        // so file.string() is evaluated before the pair's construction takes the path.
        keyed.emplace_back(url ? url->absoluteString() : file.string(), std::move(file));
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return KRTWebExtensionUtilities::precedesInFileBrowserOrder(a.first, b.first); });
    // The paths in this vector were moved into the pairs above, so it is emptied and refilled in
    // sorted order.
    files.clear();
    for (auto& [key, file] : keyed) files.push_back(std::move(file));
    return files;
}

void KRTBulkIntelligenceInferenceController::runTestsAndStoreResultsIn(std::shared_ptr<KRTTestResults> results, std::function<void()> completion) {
    // Captured by the closures below, so the controller stays alive until the run is over even if
    // the host lets go of it.
    auto self = shared_from_this();
    currentTestResults_ = std::move(results);
    setIsRunningBulkInference(true);
    auto base = delegate();
    // Even a run that cannot start ends after this call has returned, on the main queue.
    if (!base) {
        // With no base delegate there is no app to initialise or terminate, but close() still
        // clears the run's state and removes the temporary folder before the completion is called.
        return outside::dispatch::Queue::main()->async([self, completion = std::move(completion)] {
            if (self->currentTestResults_) self->currentTestResults_->reportError(error(ErrorCode::delegateNotSet), kDescriptiveResultsName);
            self->close();
            completion();
        });
    }
    base->pageTestControllerInitializeApp(*this, [self, completion = std::move(completion)](std::optional<Error> failure) mutable {
        // Whichever queue the host answers on, the rest of the run moves to the main queue, where
        // the controller's state is used.
        outside::dispatch::Queue::main()->async([self, failure = std::move(failure), completion = std::move(completion)]() mutable {
            if (failure) {
                if (self->currentTestResults_) self->currentTestResults_->reportError(*failure, kDescriptiveResultsName);
                self->close();
                return completion();
            }
            // One flag for the process, shared by all controllers. It needs no lock because this
            // block runs only on the main queue; later runs keep the registered forwarder and just
            // change the receiver.
            static bool registered = false;
            if (!registered) {
                registered = true;
                lumora_defaultProfileUserContentController()->addScriptMessageHandler(std::make_shared<MessageForwarder>(),
                                                                                      outside::webengine::ContentWorld::pageWorld(), kScriptMessageName);
            }
            // Set before the first file runs, so messages from that subtest's pages already reach
            // this controller.
            messageReceiver() = self;
            auto files = self->subtestFiles();
            if (!files) {
                // No subtest has a name yet, so the failure goes under the harness's general
                // results name.
                if (self->currentTestResults_) self->currentTestResults_->reportError(files.error(), kDescriptiveResultsName);
                self->close();
                return completion();
            }
            self->runNext(std::move(*files), 0, std::move(completion));
        });
    });
}

// Handles the file at `index` and queues the call for the next one. The list and the completion
// move along from call to call; past the end, or at once for an empty list, the run closes and
// then completes.
void KRTBulkIntelligenceInferenceController::runNext(std::vector<fs::path> files, std::size_t index, std::function<void()> completion) {
    if (index >= files.size()) {
        close();
        return completion();
    }
    // Copied out of the list, because `files` is moved into `next` below while the path is still
    // needed for reading.
    const fs::path file = files[index];
    const std::string name = subtestName(file);
    // The lines name the file by its URL, as the suite was given.
    const auto fileURL = outside::URL::fileURL(file);
    const std::string fileDescription = fileURL ? fileURL->absoluteString() : file.string();
    KRTLog::test().info("Running subtest {}", {Priv(fileDescription)});
    // Set before the subtest runs, since reportSupplementalData() builds its result names from it.
    currentSubtestName_ = name;
    // Good for one call: it gives away the list and the completion when it runs. Its strong
    // reference carries the controller over to the next step.
    auto next = [self = shared_from_this(), files = std::move(files), index, completion = std::move(completion)]() mutable {
        self->runNext(std::move(files), index + 1, std::move(completion));
    };
    auto reportFailure = [this, fileDescription, name](const Error& failure) {
        KRTLog::test().error("Encountered error running subtest {}: {}", {Priv(fileDescription), Priv(failure.debugDescription())});
        if (currentTestResults_) currentTestResults_->reportError(failure, name);
    };
    auto bytes = outside::readFile(file, std::numeric_limits<std::size_t>::max());
    outside::Result<KRTBulkIntelligenceInferenceSubtestPtr> subtest =
        bytes ? KRTBulkIntelligenceInferenceSubtest::decodeFile(std::string(bytes->begin(), bytes->end())) : outside::Result<KRTBulkIntelligenceInferenceSubtestPtr>(bytes.error());
    if (!subtest) {
        reportFailure(subtest.error());
        // A file that cannot be read or decoded does not stop the suite. The next step is queued
        // and not called directly, so the stack does not grow with the number of files.
        return outside::dispatch::Queue::main()->async(std::move(next));
    }
    currentSubtest_ = *subtest;
    // `self` is captured beside `this` because reportFailure holds only the raw pointer, and the
    // subtest may answer long after runNext() has returned.
    currentSubtest_->run(shared_from_this(), [this, self = shared_from_this(), fileDescription, name, reportFailure, next = std::move(next)](outside::Result<std::string> result) mutable {
        if (!result) {
            reportFailure(result.error());
        } else {
            KRTLog::test().info("Reporting results of subtest {}", {Priv(fileDescription)});
            // For "tabs.json" the document is stored as "tabs_results", while a failure of the
            // same file is reported under plain "tabs".
            if (currentTestResults_) currentTestResults_->reportResults(*result, name + "_results", kDescriptiveResultsName, KRTBulkIntelligenceInferenceContentType::json);
        }
        outside::dispatch::Queue::main()->async(std::move(next));
    });
}

void KRTBulkIntelligenceInferenceController::close() {
    // The subtest decoded last decides for the whole suite. When it skips termination, the running
    // flag, the results object and the subtest name all stay set, and the host is not asked to
    // terminate.
    if (currentSubtest_ && currentSubtest_->skipsTermination()) {
        KRTLog::test().notice("Bulk inference tests ran, but subtest specifies that termination will be skipped.");
        // Tells the destructor to leave the temporary folder in place, as the pages still open may
        // be loaded from it.
        leftOpen_ = true;
        return;
    }
    KRTLog::test().notice("Cleaning up and terminating after bulk inference tests ran.");
    setIsRunningBulkInference(false);
    // With the results object and the name gone, a late reportSupplementalData() call gets
    // testsNotRunning.
    currentTestResults_.reset();
    currentSubtestName_.reset();
    std::error_code ignored;
    fs::remove_all(temporaryFilesDirectory_, ignored);
    // Comes last, so the run's state is cleared and the removal has been tried before the host
    // starts to shut the app down.
    if (auto base = delegate()) base->pageTestControllerTerminateApp(*this);
}

outside::Status KRTBulkIntelligenceInferenceController::reportSupplementalData(const std::string& bytes, const std::string& name,
                                                                                const std::string& uniformTypeIdentifier) {
    if (!currentTestResults_ || !currentSubtestName_) return error(ErrorCode::testsNotRunning);
    // During subtest "tabs", "page.png" is stored as "tabs_page.png", while "shots/page.png" keeps
    // its name because of the slash.
    const std::string resultsName = name.find('/') != std::string::npos ? name : *currentSubtestName_ + "_" + name;
    currentTestResults_->reportResults(bytes, resultsName, kDescriptiveResultsName, uniformTypeIdentifier);
    return {};
}

void KRTBulkIntelligenceInferenceController::didReceiveScriptMessage(const outside::Value& body) {
    if (auto dictionary = body.asDictionary()) {
        // A dictionary that arrives before any subtest has been decoded is dropped silently.
        if (currentSubtest_) currentSubtest_->handleMessageFromWebContent(*dictionary);
        return;
    }
    // Encoding can fail as well; the log line then shows an empty text for the body.
    auto text = outside::json::encode(body);
    KRTLog::intelligence().error("{} received invalid message from web content and will ignore it: {}",
                                 {Priv(std::string("KRTBulkIntelligenceInferenceController")), Priv(text ? *text : std::string())});
}
