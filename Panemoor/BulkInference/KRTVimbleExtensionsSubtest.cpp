/*
 * Drives the creation of an extension from a prompt through to its default action and reports what
 * was made. A search and a lookup find existing extensions, whose names go to the policy agent and
 * then to the creation step. The new extension is archived, installed in the host's web view and
 * exercised, with a snapshot before and after. One shared `Run` carries the state from callback to
 * callback. A refusal or a reported generation error ends in an encoded `Output` with `success`
 * false; other failures end the run with an error.
 */
#include "Panemoor/BulkInference/KRTVimbleExtensionsSubtest.h"

#include <chrono>
#include <string_view>

#include "Outside/Base/FileSystem.h"
#include "Outside/Base/UUID.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Marrowin/Support/ZipFolderArchive.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtension.h"
#include "Outside/WebEngine/WebExtensionContext.h"
#include "Outside/WebEngine/WebExtensionMatchPattern.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsValidateExtension.h"
#include "Panemoor/BulkInference/KRTAgentControllerMetricsDictionary.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceController.h"
#include "Panemoor/BulkInference/_BulkInferenceDecoding.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationAgentController.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationPolicyAgentController.h"
#include "Panemoor/WebViewHelpers/Interface/ImageVellowayExtras.h"

using json = nlohmann::ordered_json;
using Subtest = KRTVimbleExtensionsSubtest;

// Nothing is checked until `finishReading`, so a configuration that lacks a needed value is
// rejected there and the partly filled `out` is dropped.
outside::Result<Subtest::Configuration> Subtest::Configuration::decode(const json& object) {
    bulk_inference::ConfigurationReader reader(object);
    Configuration out;
    out.pages_ = reader.pages("pages");
    out.prompt_ = reader.string("prompt");
    out.readScripts(reader);
    if (auto failed = out.finishReading(reader)) return *failed;
    return out;
}

Subtest::Output Subtest::Output::make(const KRTVimbleExtension* extension, std::optional<std::string> message,
                                      const std::optional<KRTVimbleExtensionsTools::GenerationError>& error,
                                      std::vector<WareyardResult> wareyardResults) {
    Output out;
    // Success depends on the extension pointer alone. A caller that passes null gets `success`
    // false even if it gives no error, as the "no extension" and "no context" endings do.
    out.success = extension != nullptr;
    if (extension) {
        out.extensionName = extension->name();
        out.extensionDescription = extension->description();
    }
    // A given message wins over the error's own user message. The code and reason below are taken
    // from the error in either case.
    if (message) out.message = std::move(*message);
    else if (error) out.message = error->userMessage();
    if (error) {
        out.errorCode = std::string(KRTVimbleExtensionsTools::GenerationError::rawValue(error->code));
        out.failureReason = error->reason;
    }
    out.wareyardResults = std::move(wareyardResults);
    return out;
}

Subtest::Output Subtest::Output::refused(std::optional<KRTVimbleExtensionsTools::GenerationError::Code> code, std::string reason,
                                         std::vector<WareyardResult> wareyardResults) {
    // A refusal without a code is reported as `unknown`. Since no message is passed on, `make`
    // takes the text from the error's `userMessage`, while `reason` ends up in `failureReason`.
    const KRTVimbleExtensionsTools::GenerationError error{code.value_or(KRTVimbleExtensionsTools::GenerationError::Code::unknown), std::move(reason)};
    return make(nullptr, std::nullopt, error, std::move(wareyardResults));
}

json Subtest::Output::encode() const {
    // "success", "message" and "wareyardResults" are written every time. The optional values
    // appear only when set, so a reader must treat a missing key as "not set" and not expect null.
    json out = json::object();
    out["success"] = success;
    if (extensionName) out["extensionName"] = *extensionName;
    if (extensionDescription) out["extensionDescription"] = *extensionDescription;
    out["message"] = message;
    if (errorCode) out["errorCode"] = *errorCode;
    if (failureReason) out["failureReason"] = *failureReason;
    // An explicit array makes an empty result list encode as `[]`; a default-made json value would
    // encode as null.
    json results = json::array();
    for (const auto& result : wareyardResults) {
        json entry = json::object();
        entry["id"] = result.id;
        entry["name"] = result.name;
        entry["description"] = result.description;
        results.push_back(std::move(entry));
    }
    out["wareyardResults"] = std::move(results);
    return out;
}

void Subtest::mergeAgentMetrics(AgentMetrics& into, const AgentMetrics& controllerAgentMetrics, std::optional<KRTAgentControllerMetrics> policyMetrics) {
    // Newer metrics replace older ones of the same key, and keys the controller does not have
    // stay. Merging {create: new} into {wareyardSearch, create: old} gives {wareyardSearch,
    // create: new}.
    for (const auto& [key, metrics] : controllerAgentMetrics) into.insert_or_assign(key, metrics);
    // The "policy" entry follows `policyMetrics` alone. It is erased when there are none, even if
    // the loop above has just copied one in.
    if (policyMetrics) into.insert_or_assign("policy", std::move(*policyMetrics));
    else into.erase("policy");
}

void Subtest::collectAgentMetrics(AgentMetrics& into, const KRTVimbleExtensionsController& extensionsController,
                                  const KRTVimbleExtensionsCreationPolicyAgentController& policyAgent) {
    // The policy agent's metrics are its running agent controller's, else the ones it kept.
    mergeAgentMetrics(into, extensionsController.agentMetrics(), policyAgent.metrics());
}

std::shared_ptr<KRTVimbleExtensionsControllerDelegate> Subtest::makeControllerDelegate(std::shared_ptr<KRTWebExtensionsController> webExtensionsController) {
    return std::make_shared<VimbleExtensionsControllerDelegate>(std::move(webExtensionsController));
}

std::vector<std::shared_ptr<KRTWebExtensionsController>> Subtest::VimbleExtensionsControllerDelegate::allWebExtensionsControllers(KRTVimbleExtensionsController&) {
    // The host's single controller is the whole list, so the generated extension is offered to no
    // other one.
    return {webExtensionsController_};
}

void Subtest::VimbleExtensionsControllerDelegate::didRequestAuthorizationForExtensionCreation(KRTVimbleExtensionsController&, std::function<void(bool)> completion) {
    // Creation is approved without asking a user. The answer is sent from a global queue, so the
    // caller is not called back from within its own request.
    outside::dispatch::Queue::global()->async([completion = std::move(completion)] { completion(true); });
}

void Subtest::VimbleExtensionsControllerDelegate::didRequestAuthorizationForExtensionRefinement(KRTVimbleExtensionsController&, std::function<void(bool)> completion) {
    // Refinement gets the same unconditional approval, also off the calling queue.
    outside::dispatch::Queue::global()->async([completion = std::move(completion)] { completion(true); });
}

const outside::URL& Subtest::defaultLookupEndpoint() {
    // The parse result is dereferenced directly, so the literal has to remain a URL that parses.
    // It is made once, and the returned reference stays valid until the process ends.
    static const outside::URL endpoint = *outside::URL::parse("https://lookup.wareyard.example/lookup");
    return endpoint;
}

// Joins the identifiers of the apps into one query. Null apps and apps without an identifier are
// skipped: identifiers 11 and 12 with a null app between them give "id=11,12".
std::optional<outside::URL> Subtest::lookupURL(const outside::URL& endpoint, const KRTWareyardExtensionSearchController::Apps& apps) {
    std::string ids;
    for (const auto& app : apps) {
        if (!app || !app->tolvanID()) continue;
        // Testing `ids` and not the loop index keeps a comma from appearing in front when the
        // first apps were skipped.
        if (!ids.empty()) ids += ',';
        // Each identifier is encoded by itself, so the commas between them stay as separators.
        ids += outside::percentEncode(*app->tolvanID(), outside::URLCharacterSet::QueryItem);
    }
    const auto url = endpoint.withQuery("id=" + ids);
    if (url.absoluteString().empty()) return std::nullopt;
    return url;
}

namespace {

// Stands for an answer that arrived with an unwanted status. It uses the URL session's own domain,
// so it reads like the session's other errors.
outside::Error badServerResponse() {
    return outside::Error(std::string(outside::kURLSessionErrorDomain), std::int64_t(outside::URLSessionErrorCode::BadServerResponse));
}

}  // namespace

outside::Result<Subtest::AppDetailsLookupResponse> Subtest::AppDetailsLookupResponse::decode(const outside::Data& body) {
    // The last argument turns exceptions off; malformed text comes back as a discarded value,
    // which the next line tests.
    const auto document = json::parse(body.begin(), body.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) return bulk_inference::decodingError("The lookup answer is not a JSON object.");
    const auto results = document.find("results");
    if (results == document.end() || !results->is_array()) return bulk_inference::decodingError("The lookup answer has no \"results\" list.");
    AppDetailsLookupResponse out;
    // One bad entry rejects the whole answer and not just itself. An empty "results" list passes
    // and gives an empty response.
    for (const auto& entry : *results) {
        if (!entry.is_object()) return bulk_inference::decodingError("A lookup result is not an object.");
        const auto id = entry.find("trackId");
        const auto name = entry.find("trackName");
        const auto description = entry.find("description");
        // Each `end()` test must stand before the use of its iterator. A "trackId" of 5 is
        // accepted, while "5" and 5.0 are not integers and fail.
        if (id == entry.end() || !id->is_number_integer() || name == entry.end() || !name->is_string() || description == entry.end() ||
            !description->is_string())
            return bulk_inference::decodingError("A lookup result lacks \"trackId\", \"trackName\" or \"description\".");
        out.results.push_back({id->get<std::int64_t>(), name->get<std::string>(), description->get<std::string>()});
    }
    return out;
}

outside::Result<Subtest::WareyardResults> Subtest::wareyardResultsFromLookup(const outside::DataTaskResult& answer) {
    // The checks run from the outside in: first the transport, then the status, then the body. A
    // body sent with another status is therefore never decoded.
    if (!answer) return answer.error();
    const auto& [response, body] = *answer;
    // Only 200 passes; other success codes such as 204 count as a bad answer too.
    if (response.statusCode != 200) return badServerResponse();
    auto decoded = AppDetailsLookupResponse::decode(body);
    if (!decoded) return decoded.error();
    WareyardResults out;
    for (const auto& result : decoded->results) out.push_back({result.id, result.name, result.description});
    return out;
}

void Subtest::lookUpWareyardResults(KRTWareyardExtensionSearchController& searchController, const std::string& prompt,
                                    const outside::URL& endpoint, LookupCompletion completion) {
    // The controller is taken by reference, so the caller has to keep it alive until the search
    // has answered. `runInference` does this by storing it in the `Run` that its completion
    // captures.
    searchController.search(prompt, [endpoint, completion = std::move(completion)](outside::Result<KRTWareyardExtensionSearchController::Apps> apps) mutable {
        // Every outcome below leaves through this lambda, which is why the caller can rely on
        // being called on the main queue.
        auto finish = [completion = std::move(completion)](outside::Result<WareyardResults> result) mutable {
            outside::dispatch::Queue::main()->async([completion = std::move(completion), result = std::move(result)]() mutable { completion(std::move(result)); });
        };
        if (!apps) return finish(apps.error());
        const auto url = lookupURL(endpoint, *apps);
        // No URL means nothing to look up, and that counts as an empty success, so the run goes on
        // without results.
        if (!url) return finish(WareyardResults{});
        // The answer is delivered on a global queue, so checking and decoding it does not occupy
        // the main queue.
        auto session = outside::URLSession::make(outside::URLSessionConfiguration::ephemeral(), outside::dispatch::Queue::global());
        // The task's completion keeps its session alive until the answer came; the session is let
        // go on the main queue, not on its own delegate queue.
        auto task = session->dataTask(outside::URLRequest(*url), [session, finish](outside::DataTaskResult answer) mutable {
            finish(wareyardResultsFromLookup(answer));
            outside::dispatch::Queue::main()->async([released = std::move(session)] {});
        });
        task->resume();
    });
}

// MARK: The run

Subtest::Environment& Subtest::environment() {
    // Shared by the whole process and returned by mutable reference. A change affects later runs,
    // whereas a run reads the search settings and the endpoint once, at its start.
    static Environment shared;
    return shared;
}

namespace {

using GenerationError = KRTVimbleExtensionsTools::GenerationError;
using outside::Error;
namespace we = outside::webengine;

// The largest archive of a generated extension the run reads back to report it. The folder
// holds what a model wrote: the cap keeps a runaway one from being read whole into memory.
constexpr std::size_t kMaximumArchiveBytes = 64u << 20;
// Waited once after the file permission is granted and once after the default action, each time
// before the snapshot that follows.
constexpr auto kSettleTime = std::chrono::milliseconds(100);

// Everything one run makes; let go when the run ends.
struct Run {
    // Keeps the configuration alive; `create` and `evaluatePolicy` read the prompt from it long
    // after `runInference` has returned.
    std::shared_ptr<KRTVimbleExtensionsSubtest> subtest;
    std::shared_ptr<KRTBulkIntelligenceInferenceController> controller;
    std::shared_ptr<KRTBulkIntelligenceInferenceControllerDelegate> host;
    KRTBulkIntelligenceInferenceSubtest::MetricsSlot metricsSlot;
    // Moved out when it is called, so a run can end only once.
    KRTBulkIntelligenceInferenceSubtest::InferenceCompletion completion;
    // Must outlive the search and is asked for its search term metrics once the lookup has
    // succeeded.
    std::unique_ptr<KRTWareyardExtensionSearchController> search;
    // Gathered over the run: the search's entry first, then those of the creation and policy
    // agents when `finish` collects them.
    KRTVimbleExtensionsSubtest::AgentMetrics metrics;
    // Filled by the lookup. The names guide the policy and creation agents, and the full entries
    // go into the output.
    KRTVimbleExtensionsSubtest::WareyardResults wareyardResults;
    // Null until the lookup has succeeded; from then on, whichever function ends the run closes
    // it.
    std::shared_ptr<KRTVimbleExtensionsDatabaseController> database;
    std::shared_ptr<KRTVimbleExtensionsController> extensions;
    std::shared_ptr<KRTVimbleExtensionsCreationPolicyAgentController> policyAgent;
    we::WebViewPtr webView;
    std::shared_ptr<KRTWebExtensionsController> webExtensionsController;
    // Held here so that it lives as long as the run, whatever kind of hold `setDelegate` takes on
    // it.
    std::shared_ptr<KRTVimbleExtensionsControllerDelegate> delegate;
    // Null until the creation has succeeded. The archive, the install and the final output all use
    // it.
    KRTVimbleExtensionPtr extension;
    // Set once the extension is loaded, and checked there before `runInstalled` uses it.
    we::WebExtensionContextPtr context;
};
using RunPtr = std::shared_ptr<Run>;

// Called before the completion on each path that ends a run after the host check, so the caller
// finds the slot filled when its completion runs.
void setMetrics(const RunPtr& run) { *run->metricsSlot = std::make_shared<KRTAgentControllerMetricsDictionary>(run->metrics); }

// The end of every run from the policy evaluation on: the agents' metrics, the database closed.
void finish(const RunPtr& run, outside::Result<json> outcome) {
    // Needs the extensions controller and the policy agent, which is why a lookup failure, ending
    // before they exist, does not come through here.
    KRTVimbleExtensionsSubtest::collectAgentMetrics(run->metrics, *run->extensions, *run->policyAgent);
    run->database->close();
    setMetrics(run);
    // Moving the completion out lets the `Run` drop whatever it captured. The moved-from function
    // must not be called again, so each path may reach this point only once.
    auto completion = std::move(run->completion);
    completion(std::move(outcome));
}

void finishWithOutput(const RunPtr& run, const KRTVimbleExtension* extension, std::optional<std::string> message,
                      const std::optional<GenerationError>& error) {
    // The run itself succeeds here, even when the output says that no extension was made. An
    // `Error` passed to `finish` instead marks the run as failed.
    finish(run, Subtest::Output::make(extension, std::move(message), error, run->wareyardResults).encode());
}

// The generation error a failed creation carries, when it is one the output reports.
std::optional<GenerationError> reportedGenerationError(const Error& error) {
    // A `creationFailed` error settles the question here, and the policy check below is not tried.
    if (auto creation = KRTVimbleExtensionsCreationAgentController::Error::fromError(error);
        creation && creation->kind == KRTVimbleExtensionsCreationAgentController::Error::Kind::creationFailed)
        return creation->generationError;
    // A policy violation is recognised by domain and code, and its details are decoded from
    // `userInfo`. If they are missing or do not decode, nothing is returned and `create` ends the
    // run with the plain error.
    if (error.domain == KRTVimbleExtensionsCreationPolicyAgentController::Error::kErrorDomain &&
        error.code == std::int64_t(KRTVimbleExtensionsCreationPolicyAgentController::Error::Kind::policyViolation)) {
        auto found = error.userInfo.find("generationError");
        if (found != error.userInfo.end())
            if (auto decoded = GenerationError::decode(found->second)) return *decoded;
    }
    return std::nullopt;
}

void afterSettling(std::function<void()> next) { outside::dispatch::Queue::main()->after(kSettleTime, std::move(next)); }

// A PNG of the web view, once it has drawn what it had pending and drawn kSnapshotWidth points
// wide, reported under `name`; the engine's error or the report's failure ends the step with
// that error.
void reportSnapshot(const RunPtr& run, const std::string& name, std::function<void()> next) {
    we::SnapshotConfiguration configuration;
    configuration.afterScreenUpdates = true;
    configuration.width = Subtest::kSnapshotWidth;
    run->webView->takeSnapshot(configuration, [run, name, next = std::move(next)](outside::Result<outside::Data> taken) {
        // The engine's answer is moved to the main queue before the report, and so before `finish`
        // or the next step.
        outside::dispatch::Queue::main()->async([run, name, next, taken = std::move(taken)] {
            if (!taken) return finish(run, taken.error());
            const auto png = Subtest::snapshotPNG(*taken);
            if (auto reported = run->controller->reportSupplementalData(std::string(png.begin(), png.end()), name,
                                                                        KRTBulkIntelligenceInferenceContentType::png);
                !reported)
                return finish(run, reported.error());
            // Reached only when the report succeeded, so each snapshot in the chain is attached
            // before the next step changes the page.
            next();
        });
    });
}

// The context performs the extension's action for no tab, which is its default action. Whether
// a listener took the click is no failure of the run.
void performDefaultAction(const RunPtr& run, std::function<void()> next) {
    // `next` runs on whichever queue the context answers. The step passed in by `runInstalled`
    // starts with `afterSettling`, which returns to the main queue.
    run->context->performActionForTab(nullptr, [next = std::move(next)](outside::Result<bool>) { next(); });
}

void runInstalled(const RunPtr& run) {
    // The pattern covers every file URL. It grants the loaded context access to the pages that
    // `install` added to the content scripts' matches.
    auto pattern = we::WebExtensionMatchPattern::make("file:///*");
    if (!pattern) return finish(run, pattern.error());
    // Granted before the settling time starts, so the first snapshot shows the page with the
    // permission in place.
    run->context->setPermissionStatus(we::WebExtensionContext::PermissionStatus::GrantedExplicitly, *pattern);
    afterSettling([run] {
        reportSnapshot(run, "snapshot-after-install", [run] {
            performDefaultAction(run, [run] {
                afterSettling([run] {
                    reportSnapshot(run, "snapshot-after-default-action", [run] {
                        // Unloading comes after the last snapshot, which has to show the extension
                        // at work. `run->extension` still holds the object, so its name and
                        // description can go into the output afterwards.
                        run->extensions->unloadExtension(run->extension);
                        finishWithOutput(run, run->extension.get(), std::string(), std::nullopt);
                    });
                });
            });
        });
    });
}

void install(const RunPtr& run) {
    // Done after the archive was written, so the reported zip lacks this addition, and before the
    // load, so that the loaded extension has it.
    if (auto added = KRTVimbleExtensionsTools::addFileURLMatchToContentScripts(true, run->extension->baseURL()); !added)
        return finish(run, added.error());
    run->extensions->loadExtension(run->extension, false, true, [run] {
        outside::dispatch::Queue::main()->async([run] {
            // The load keeps the object the profile loaded as the extension's platform object.
            auto data = run->webExtensionsController->webExtensionForExtension(run->extension->desqExtension());
            // Null both when the controller has no data for the extension and when the data has no
            // context; the two cases end alike.
            run->context = data ? data->orvaleContext() : nullptr;
            if (!run->context) {
                // The extension was loaded even though no context was found, so it is unloaded
                // before the run ends. The result is an unsuccessful output and not an error.
                run->extensions->unloadExtension(run->extension);
                return finishWithOutput(run, nullptr, std::string(Subtest::kNoContextMessage), std::nullopt);
            }
            runInstalled(run);
        });
    });
}

// The extension's folder zipped (the folder the archive's top entry) under a new name, and
// reported as "extension".
void archiveAndInstall(const RunPtr& run) {
    // A fresh UUID names each archive, so runs that share the temporary directory do not write
    // over one another's file.
    const auto archive = run->controller->temporaryFilesDirectory() / "zipped-extensions" / (outside::UUID::random().uuidString() + ".zip");
    if (auto made = outside::createDirectories(archive.parent_path()); !made) return finish(run, made.error());
    if (auto zipped = outside::ziparchive::writeFolderArchive(run->extension->baseURL(), archive); !zipped) return finish(run, zipped.error());
    // The limit is 64 << 20, or 67,108,864 bytes. A failed read ends the run here, before anything
    // is installed.
    auto bytes = outside::readFile(archive, kMaximumArchiveBytes);
    if (!bytes) return finish(run, bytes.error());
    if (auto reported = run->controller->reportSupplementalData(std::string(bytes->begin(), bytes->end()), "extension",
                                                                KRTBulkIntelligenceInferenceContentType::zipArchive);
        !reported)
        return finish(run, reported.error());
    // The baseline for the two later snapshots, so it has to be taken before the extension can
    // touch the page.
    reportSnapshot(run, "snapshot-before", [run] { install(run); });
}

void create(const RunPtr& run, std::vector<std::string> names) {
    // A reference into the subtest's configuration, which stays valid because `run` owns the
    // subtest.
    const auto& prompt = run->subtest->configuration().prompt();
    run->extensions->createExtension(prompt, std::move(names), [run](std::optional<Error> failed) {
        outside::dispatch::Queue::main()->async([run, failed = std::move(failed)] {
            if (failed) {
                // A generation error is a result worth grading and becomes an output with its code
                // and reason. Anything else ends the run as failed.
                if (auto generation = reportedGenerationError(*failed)) return finishWithOutput(run, nullptr, std::nullopt, generation);
                return finish(run, *failed);
            }
            // The callback reports only failure, so the new extension is fetched from the
            // controller. Null without an error is a case of its own, with its own message.
            run->extension = run->extensions->vimbleExtension();
            if (!run->extension) return finishWithOutput(run, nullptr, std::string(Subtest::kNoExtensionMessage), std::nullopt);
            archiveAndInstall(run);
        });
    });
}

void evaluatePolicy(const RunPtr& run) {
    std::vector<std::string> names;
    // Keeps the order of the lookup results; ids and descriptions are not passed to the agents.
    for (const auto& result : run->wareyardResults) names.push_back(result.name);
    // `names` is copied into the callbacks, because an approved request needs the same list again
    // for `create`.
    run->policyAgent->evaluateRequest(run->subtest->configuration().prompt(), names, std::nullopt,
                                 [run, names](outside::Result<KRTVimbleExtensionsPolicyResult> decided) {
                                     outside::dispatch::Queue::main()->async([run, names, decided = std::move(decided)] {
                                         if (!decided) return finish(run, decided.error());
                                         // Being refused is an answer and not a failure: the run
                                         // ends with an output holding the agent's code and
                                         // reason, and nothing is created.
                                         if (!decided->approved)
                                             return finish(run, Subtest::Output::refused(decided->errorCode, decided->reason, run->wareyardResults).encode());
                                         create(run, names);
                                     });
                                 });
}

// The host's web view and web extension controller, one after the other; a failure of either
// ends the run with the metrics gathered so far.
void openHost(const RunPtr& run) {
    // Ends the run without collecting agent metrics, as neither agent has been started yet. The
    // metrics hold at most the "wareyardSearch" entry at this point. The database is already open
    // and has to be closed here.
    auto failed = [run](Error error) {
        run->database->close();
        setMetrics(run);
        auto completion = std::move(run->completion);
        completion(std::move(error));
    };
    run->host->getWebView(*run->controller, [run, failed](outside::Result<we::WebViewPtr> view) {
        outside::dispatch::Queue::main()->async([run, failed, view = std::move(view)] {
            // Covers both an error and a success that holds a null view; the second gets an error
            // made here, as the host gave none.
            if (!view || !*view) return failed(view ? Subtest::hostGaveNothingError("web view") : view.error());
            run->webView = *view;
            // Asked for only once the web view has arrived, so at most one host request is pending
            // and `failed` cannot be called twice.
            run->host->getWebExtensionsController(*run->controller, [run, failed](outside::Result<std::shared_ptr<KRTWebExtensionsController>> web) {
                outside::dispatch::Queue::main()->async([run, failed, web = std::move(web)] {
                    if (!web || !*web) return failed(web ? Subtest::hostGaveNothingError("web extension controller") : web.error());
                    run->webExtensionsController = *web;
                    // Needs both host objects, hence its place in the inner callback. The delegate
                    // follows before the policy evaluation, so it is set by the time creation can
                    // ask for authorization.
                    run->extensions->configure(run->webView, run->webExtensionsController);
                    run->delegate = Subtest::makeControllerDelegate(run->webExtensionsController);
                    run->extensions->setDelegate(run->delegate);
                    evaluatePolicy(run);
                });
            });
        });
    });
}

}  // namespace

outside::Data Subtest::snapshotPNG(outside::Data engineBytes) {
    // The bytes are not moved into the image, because they are returned unchanged when they do not
    // decode or cannot be written as a PNG.
    const auto image = outside::imaging::Image::withData(engineBytes);
    auto png = image ? lumora_pngDataNormalizingColorSpace(*image) : std::nullopt;
    return png ? std::move(*png) : engineBytes;
}

Error Subtest::hostGaveNothingError(const std::string& what) {
    // Uses the domain and code that the tab clustering subtests give for a missing cluster
    // manager; only the text tells the cases apart.
    return Error::withDescription(KRTBulkIntelligenceInferenceController::kErrorDomain, 104, "The host gave no " + what);
}

void Subtest::runInference(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller, MetricsSlot metrics,
                           InferenceCompletion completion) {
    auto host = controller->intelligenceDelegate();
    if (!host) return completion(KRTBulkIntelligenceInferenceController::error(KRTBulkIntelligenceInferenceController::ErrorCode::delegateNotSet));
    auto run = std::make_shared<Run>();
    // `shared_from_this` requires that a `shared_ptr` already owns the subtest; one made on the
    // stack would throw here.
    run->subtest = std::static_pointer_cast<KRTVimbleExtensionsSubtest>(shared_from_this());
    run->controller = controller;
    run->host = std::move(host);
    run->metricsSlot = std::move(metrics);
    run->completion = std::move(completion);
    const auto& shared = environment();
    // Stored in the run before the lookup starts, since the lookup only borrows it.
    run->search = std::make_unique<KRTWareyardExtensionSearchController>("com.zantic.MobileLumora.Extensions", "1", shared.search);
    lookUpWareyardResults(*run->search, configuration_.prompt(), shared.lookupEndpoint, [run](outside::Result<WareyardResults> found) {
        // Nothing has been opened yet, so this path fills the metrics slot and completes without
        // closing a database.
        if (!found) {
            setMetrics(run);
            auto completion = std::move(run->completion);
            return completion(found.error());
        }
        run->wareyardResults = std::move(*found);
        // The search may have no metrics for its terms, in which case the key is left out.
        if (const auto& terms = run->search->searchTermsAgentMetrics()) run->metrics.insert_or_assign("wareyardSearch", *terms);
        // These three are made before `openHost`, because every ending from there on closes the
        // database, and `finish` also reads the other two.
        run->database = std::make_shared<KRTVimbleExtensionsDatabaseController>(run->controller->temporaryFilesDirectory() / "generated-extensions");
        run->extensions = KRTVimbleExtensionsController::make(run->database);
        run->policyAgent = std::make_shared<KRTVimbleExtensionsCreationPolicyAgentController>();
        openHost(run);
    });
}
