// The benchmark harness of the browser's model-driven features. The host creates one controller
// with the URL of a suite (one subtest file, or a directory of them), sets its delegates and asks
// it to run the suite: each subtest file is decoded and run through the shared run, and every
// result document, supplemental file and error goes to the host's test-results object. Test
// pages talk back through the script message "bulkInferenceSubtest".
//
// Main queue only: the run, the script messages and the subtests all happen there.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTypes.h"
#include "Outside/Marrowin/Support/KRTPageTestController.h"
#include "Outside/WebEngine/ScriptMessage.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceSubtest.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceTabInfo.h"
#include "Panemoor/WebViewHelpers/WebView/WebViewTextExtraction.h"

class KRTBulkIntelligenceInferenceController;
class KRTAutomaticPasswordChangeController;
class KRTClusterManager;
class KRTWebExtensionsController;
namespace outside::webengine {
class WebView;
}

// Where the host keeps what a run reports.
class KRTTestResults {
public:
    virtual ~KRTTestResults() = default;
    virtual void reportResults(const std::string& bytes, const std::string& resultsName, const std::string& descriptiveResultsName,
                               const std::string& uniformTypeIdentifier) = 0;
    virtual void reportError(const outside::Error& error, const std::string& descriptiveResultsName) = 0;
};

// The host's side of the subtests. Every method completes once, on any queue; the defaults
// answer that the host does not offer the call.
class KRTBulkIntelligenceInferenceControllerDelegate {
public:
    using ErrorCompletion = std::function<void(std::optional<outside::Error>)>;
    virtual ~KRTBulkIntelligenceInferenceControllerDelegate() = default;

    // Opens the URLs as the tabs of one window, with read access to the directory.
    virtual void setupWindow(KRTBulkIntelligenceInferenceController& controller, const std::vector<std::string>& tabURLs,
                             const std::filesystem::path& readAccessDirectory, KRTBulkIntelligenceInferenceViewportSize viewportSize,
                             ErrorCompletion completion);
    // Runs the text as the body of an asynchronous function in the loaded page; the value of its
    // "return" statement.
    virtual void executeAsyncScript(KRTBulkIntelligenceInferenceController& controller, const std::string& script,
                                    std::function<void(outside::Result<std::optional<outside::Value>>)> completion);
    // The view that shows the test pages (the first tab's).
    virtual void getWebView(KRTBulkIntelligenceInferenceController& controller,
                            std::function<void(outside::Result<std::shared_ptr<outside::webengine::WebView>>)> completion);
    // The host's web extension controller, the one that runs extensions in the test pages' views.
    virtual void getWebExtensionsController(KRTBulkIntelligenceInferenceController& controller,
                                            std::function<void(outside::Result<std::shared_ptr<KRTWebExtensionsController>>)> completion);
    virtual void createAutomaticPasswordChangeController(
        KRTBulkIntelligenceInferenceController& controller, const KRTAutoFillAccountInfo& accountInfo,
        std::function<void(outside::Result<std::shared_ptr<KRTAutomaticPasswordChangeController>>)> completion);
    virtual void getClusterManager(KRTBulkIntelligenceInferenceController& controller,
                                   std::function<void(outside::Result<std::shared_ptr<KRTClusterManager>>)> completion);
    virtual void awaitEmbeddingAvailability(KRTBulkIntelligenceInferenceController& controller, ErrorCompletion completion);
    // Each tab's page text is extracted with `textExtractionConfiguration`; without one, the
    // host's own way.
    virtual void getTabInformation(KRTBulkIntelligenceInferenceController& controller,
                                   const std::optional<KRTTextExtractionConfiguration>& textExtractionConfiguration,
                                   std::function<void(outside::Result<std::vector<KRTBulkIntelligenceInferenceTabInfo>>)> completion);
    virtual void getBookmarkContextsCSV(KRTBulkIntelligenceInferenceController& controller,
                                        std::function<void(outside::Result<std::string>)> completion);
    // Each bookmark's page text is extracted with `textExtractionConfiguration`.
    virtual void getBookmarkInformation(KRTBulkIntelligenceInferenceController& controller,
                                        const KRTTextExtractionConfiguration& textExtractionConfiguration,
                                        std::function<void(outside::Result<std::vector<KRTBulkIntelligenceInferenceBookmarkInfo>>)> completion);
    virtual void computeBookmarkClusters(KRTBulkIntelligenceInferenceController& controller, bool clearingExistingClusters,
                                         std::function<void(outside::Result<std::vector<KRTBulkIntelligenceInferenceClusterInfo>>)> completion);
    virtual void teardownBookmarkEvaluationState(KRTBulkIntelligenceInferenceController& controller, std::function<void()> completion);
};

class KRTBulkIntelligenceInferenceController : public KRTPageTestController,
                                               public std::enable_shared_from_this<KRTBulkIntelligenceInferenceController> {
public:
    static constexpr const char* kErrorDomain = "KRTBulkIntelligenceInferenceController.Error";
    enum class ErrorCode : std::int64_t { delegateNotSet = 0, testsNotRunning = 1 };
    static outside::Error error(ErrorCode code);

    static constexpr const char* kDescriptiveResultsName = "bulk-intelligence-inference";
    static constexpr const char* kScriptMessageName = "bulkInferenceSubtest";

    // Fails without a suite URL ("No suite URL was provided.") or when the temporary files
    // directory cannot be made.
    static outside::Result<std::shared_ptr<KRTBulkIntelligenceInferenceController>> initWithSuiteURL(
        std::optional<std::filesystem::path> suite, std::optional<std::vector<std::string>> bundleNames = std::nullopt);
    // The temporary files directory goes with the controller, closed or not.
    ~KRTBulkIntelligenceInferenceController() override;

    std::shared_ptr<KRTBulkIntelligenceInferenceControllerDelegate> intelligenceDelegate() const { return intelligenceDelegate_; }
    void setIntelligenceDelegate(std::shared_ptr<KRTBulkIntelligenceInferenceControllerDelegate> delegate) { intelligenceDelegate_ = std::move(delegate); }

    const std::filesystem::path& subtestDirectoryOrFile() const { return subtestDirectoryOrFile_; }
    // The suite's folder: the suite itself, or the folder of its one file.
    std::filesystem::path subtestDirectory() const override { return subtestDirectory_; }
    std::filesystem::path temporaryFilesDirectory() const override { return temporaryFilesDirectory_; }
    unsigned pageTestType() const override { return 4; }
    bool allowsContentJavaScript() const override { return currentSubtest_ && currentSubtest_->allowsContentJavaScript(); }
    bool allowsNetworkAccess() const override { return false; }
    bool allowsMetaRefresh() const override { return false; }
    bool allowsExtensions() const override { return true; }

    const std::optional<std::string>& currentSubtestName() const { return currentSubtestName_; }
    const KRTBulkIntelligenceInferenceSubtestPtr& currentSubtest() const { return currentSubtest_; }

    // Runs the suite; `completion` is called once, after the closing step, on the main queue and
    // never before this call has returned.
    void runTestsAndStoreResultsIn(std::shared_ptr<KRTTestResults> results, std::function<void()> completion);

    // An additional file of the running subtest: under "<subtest>_<name>", or `name` alone when
    // it holds a slash. Fails with `testsNotRunning` outside a subtest.
    outside::Status reportSupplementalData(const std::string& bytes, const std::string& name, const std::string& uniformTypeIdentifier);

    // The web engine's callback for "bulkInferenceSubtest" messages.
    void didReceiveScriptMessage(const outside::Value& body);

    // The subtest files of the suite, in run order.
    outside::Result<std::vector<std::filesystem::path>> subtestFiles() const;
    // A subtest file's name: its last path component without the extension.
    static std::string subtestName(const std::filesystem::path& file);

private:
    KRTBulkIntelligenceInferenceController() = default;
    void runNext(std::vector<std::filesystem::path> files, std::size_t index, std::function<void()> completion);
    void close();

    std::shared_ptr<KRTBulkIntelligenceInferenceControllerDelegate> intelligenceDelegate_;
    std::filesystem::path subtestDirectoryOrFile_;
    std::filesystem::path subtestDirectory_;
    std::filesystem::path temporaryFilesDirectory_;
    // Whether the last run's closing step left everything as it was (its last subtest skips
    // termination).
    bool leftOpen_ = false;
    // Set while a run lasts; cleared by the closing step.
    std::shared_ptr<KRTTestResults> currentTestResults_;
    std::optional<std::string> currentSubtestName_;
    // The subtest decoded last; never cleared.
    KRTBulkIntelligenceInferenceSubtestPtr currentSubtest_;
};

// The page text the clustering subtests hand the host to extract (tabs and bookmarks alike): the
// visible text only, as markdown, without node identifiers, with shortened URLs, without
// rectangles, event listeners, accessibility attributes or the text of filled fields, and
// unfiltered. One value for the process, made on first use.
const KRTTextExtractionConfiguration& KRTBulkIntelligenceInferenceClusteringTextExtractionConfiguration();

// The standard content type identifiers of what the harness reports.
namespace KRTBulkIntelligenceInferenceContentType {
inline constexpr const char* json = "public.json";
inline constexpr const char* plainText = "public.plain-text";
inline constexpr const char* commaSeparatedText = "public.comma-separated-values-text";
inline constexpr const char* png = "public.png";
inline constexpr const char* zipArchive = "public.zip-archive";
}  // namespace KRTBulkIntelligenceInferenceContentType
