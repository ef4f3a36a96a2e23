/*
 * Reads a subtest file into the matching subtest and drives its run as a chain of callbacks. The
 * chain resolves the page URLs, opens the window, then goes through actions, inference, validators
 * and extractors before it packs the result. One shared RunState passes from step to step and
 * gathers URLs, timings and script outcomes. Callbacks hop to the main queue before they change
 * that state, and a step starts only when the one before it has reported, so the state has no
 * lock. Failures up to the opened window end the run without a result; later ones go into the
 * record.
 */
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceSubtest.h"

#include <array>
#include <utility>

#include "Outside/Base/Coding.h"
#include "Outside/Desktop/FeatureFlags.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceController.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceSubtestResult.h"
#include "Panemoor/BulkInference/KRTBookmarkClusteringSubtest.h"
#include "Panemoor/BulkInference/KRTChangeVorerodiDubtest.h"
#include "Panemoor/BulkInference/KRTContextStagingSubtest.h"
#include "Panemoor/BulkInference/KRTSystemAssistantSubtest.h"
#include "Panemoor/BulkInference/KRTTabClusteringSubtest.h"
#include "Panemoor/BulkInference/KRTVimbleExtensionsSubtest.h"
#include "Panemoor/BulkInference/_BulkInferenceDecoding.h"

using json = nlohmann::ordered_json;
using outside::Error;
using outside::log::Priv;

namespace bulk_inference_run {

using Type = KRTBulkIntelligenceInferenceSubtestType;
using Records = KRTBulkIntelligenceInferenceSubtestResultRecords;

// Both lookups read this one table, so the two directions agree. The size is written out and must
// match the entries: set too large, it would add a silent entry that pairs the first kind with an
// empty text.
constexpr std::array<std::pair<Type, std::string_view>, 7> kRawValues{{
    {Type::vimbleExtensions, "vimbleExtensionGeneration"},
    {Type::systemAssistantPrompt, "systemAssistantPrompt"},
    {Type::tabClustering, "tabClustering"},
    {Type::tabClusteringPageContextExtraction, "tabClusteringPageContextExtraction"},
    {Type::bookmarkClustering, "bookmarkClustering"},
    {Type::changePassword, "changePassword"},
    {Type::contextStaging, "contextStaging"},
}};

// A Boolean, or a number taken as one (non-zero is true); any other value is false.
bool validatorValue(const outside::Value& value) {
    // A number counts by being non-zero: 0.5 is true, while 0 and a number without a double form
    // are false.
    if (auto flag = value.asBool()) return *flag;
    if (value.isNumber()) return value.asDouble().value_or(0) != 0;
    return false;
}

// Starting rfind at position 0 lets it match only at the beginning, so this is a prefix test that
// does not search the whole text. "return a &&\n b" passes; "document.title" does not and is
// completed by the callers.
bool usedUnchanged(const std::string& text) { return text.rfind("return ", 0) == 0 && text.find('\n') != std::string::npos; }

// What one run keeps for its whole length.
struct RunState {
    // Owning pointers: the pending callbacks capture the state, which keeps the subtest, the
    // controller and the delegate alive until the chain has ended.
    std::shared_ptr<KRTBulkIntelligenceInferenceSubtest> subtest;
    std::shared_ptr<KRTBulkIntelligenceInferenceController> controller;
    std::shared_ptr<KRTBulkIntelligenceInferenceControllerDelegate> delegate;
    // The chain ends by calling this from finish, failFeature or failPageLoading; none of them
    // starts a further step.
    std::function<void(outside::Result<std::string>)> completion;
    // Holds the metrics slot and the output in the subtest's own types.
    std::shared_ptr<KRTBulkIntelligenceInferenceSubtest::Inference> inference;
    Records::Timings timings;
    // Keyed by script name and sorted by it, so the suite's order is not kept here, and of two
    // scripts with one name the later outcome stays.
    std::map<std::string, bool> validators;
    std::map<std::string, std::string> extractors;
    std::vector<KRTBulkIntelligenceInferencePagePtr> pages;
    // Grows by one for each resolved page, in page order, so urls[i] belongs to pages[i].
    std::vector<std::string> urls;
};
using State = std::shared_ptr<RunState>;

outside::Date now() { return outside::dispatch::wallNow(); }
void onMain(std::function<void()> work) { outside::dispatch::Queue::main()->async(std::move(work)); }

void finish(const State& state);

// A failure of the feature: recorded in the result, which the run still returns; when even
// that record cannot be encoded, the run fails with the encoding error.
void failFeature(const State& state, const Error& error) {
    // Stamped before the record is built, because the record takes the timings as they are at that
    // moment. Validator and extractor outcomes gathered so far are left out of a failure record.
    state->timings.errorThrown = now();
    KRTLog::intelligence().error("Bulk inference failed with error: {}", {Priv(error.debugDescription())});
    // The encoder's outcome goes straight to the caller, be it bytes or an error. Calling
    // failFeature again on an error here could loop.
    state->completion(state->inference->encodedResult({Records::Error(error.localizedDescription()), std::nullopt, std::nullopt, state->timings}));
}

// A failure to load the pages: no result at all.
void failPageLoading(const State& state, const Error& underlying) {
    // The message repeats the cause's text and the cause itself is attached: "Not found" becomes
    // "Failed to load page: Not found", with the first error still reachable as the underlying
    // one.
    Error wrapped = Error::withDescription(KRTBulkIntelligenceInferenceSubtest::kNonFeatureErrorDomain, 0,
                                           "Failed to load page: " + underlying.localizedDescription());
    wrapped.setUnderlyingError(underlying);
    KRTLog::intelligence().error("Bulk inference failed with non-feature error: {}", {Priv(wrapped.debugDescription())});
    state->completion(wrapped);
}

// Runs one extractor and lets its callback call this function with the next index. With two
// scripts the calls are 0, 1 and 2, and the last one stamps the end and finishes. A missing list
// acts like an empty one.
void runExtractors(const State& state, std::size_t index) {
    const auto& scripts = state->subtest->configuration().extractors();
    if (!scripts || index >= scripts->scripts.size()) {
        state->timings.javascriptExtractorsFinished = now();
        finish(state);
        return;
    }
    const auto& script = scripts->scripts[index];
    // The name is copied into the callback, which may run after this function's local reference is
    // gone.
    state->delegate->executeAsyncScript(*state->controller, extractorScriptText(script.javascript), [state, index, name = script.name](auto value) {
        onMain([state, index, name, value = std::move(value)] {
            if (value) {
                state->extractors[name] = extractorValueText(*value);
            } else {
                KRTLog::intelligence().error("Bulk inference failed to run extractor `{}` with error: {}", {Priv(name), Priv(value.error().debugDescription())});
                // A failed extractor does not stop the run. Its error text takes the place of the
                // value, without the "Optional(…)" form that a returned value has.
                state->extractors[name] = value.error().localizedDescription();
            }
            runExtractors(state, index + 1);
        });
    });
}

// Walks the validators as runExtractors walks its list, one script per call. A script that fails
// counts as a false validator and the next one still runs.
void runValidators(const State& state, std::size_t index) {
    const auto& scripts = state->subtest->configuration().validators();
    if (!scripts || index >= scripts->scripts.size()) {
        state->timings.validatorsFinished = now();
        // Stamped here and not in runExtractors, which is entered again for each script and would
        // move the start forward every time.
        state->timings.javascriptExtractorsStarted = now();
        runExtractors(state, 0);
        return;
    }
    const auto& script = scripts->scripts[index];
    state->delegate->executeAsyncScript(*state->controller, validatorScriptText(script.javascript), [state, index, name = script.name](auto value) {
        onMain([state, index, name, value = std::move(value)] {
            if (value) {
                // The outer value is the Result's optional and the inner one the script's value. A
                // script that returned nothing is false, and the test before && keeps the empty
                // optional from being read.
                state->validators[name] = *value && validatorValue(**value);
            } else {
                KRTLog::intelligence().error("Bulk inference failed to run validator `{}` with error: {}", {Priv(name), Priv(value.error().debugDescription())});
                state->validators[name] = false;
            }
            runValidators(state, index + 1);
        });
    });
}

void runInference(const State& state) {
    // Reached also when there are no actions, so the actions phase still gets both of its times.
    state->timings.javascriptActionsFinished = now();
    state->timings.inferenceStarted = now();
    state->inference->run([state](std::optional<Error> failure) {
        onMain([state, failure = std::move(failure)] {
            // On failure inferenceFinished stays unstamped, and neither validators nor extractors
            // run.
            if (failure) return failFeature(state, *failure);
            state->timings.inferenceFinished = now();
            state->timings.validatorsStarted = now();
            runValidators(state, 0);
        });
    });
}

// Runs the actions in order before the inference. Unlike a validator or an extractor, a failing
// action ends the run as a feature failure, so the inference never starts on pages that were only
// partly prepared.
void runActions(const State& state, std::size_t index) {
    const auto& scripts = state->subtest->configuration().actions();
    if (!scripts || index >= scripts->scripts.size()) return runInference(state);
    // The text goes out as written, with no "return" put before it, and the value of a successful
    // action is dropped.
    state->delegate->executeAsyncScript(*state->controller, scripts->scripts[index].javascript, [state, index](auto value) {
        onMain([state, index, value = std::move(value)] {
            if (!value) return failFeature(state, value.error());
            runActions(state, index + 1);
        });
    });
}

// Resolves one page per call and opens the window once the index has passed the last page. Without
// pages it goes straight to the window with an empty list.
void resolvePages(const State& state, std::size_t index) {
    if (index < state->pages.size()) {
        // Unpacking an archive blocks; it runs off the main queue, one page after the other.
        outside::dispatch::Queue::global()->async([state, index] {
            // Resolving changes the page object, which has no lock. The chain waits for the answer
            // before it touches this page or starts the next, so within a run one task at a time
            // works on pages.
            auto url = state->pages[index]->resolveURL(*state->controller);
            onMain([state, index, url = std::move(url)] {
                if (!url) return failPageLoading(state, url.error());
                state->urls.push_back(*url);
                resolvePages(state, index + 1);
            });
        });
        return;
    }
    // A subtest that names no viewport size hands the delegate a width and height of 0.
    const auto size = state->subtest->viewportSize().value_or(KRTBulkIntelligenceInferenceViewportSize{});
    state->delegate->setupWindow(*state->controller, state->urls, state->controller->subtestDirectory(), size, [state](std::optional<Error> error) {
        onMain([state, error = std::move(error)] {
            if (error) return failPageLoading(state, *error);
            // The phase began in run(), so its length covers resolving the URLs and unpacking
            // archives as well as opening the window.
            state->timings.pageLoadingFinished = now();
            state->timings.javascriptActionsStarted = now();
            runActions(state, 0);
        });
    });
}

void finish(const State& state) {
    // An empty map is passed as no value, so a subtest without validators and one with an empty
    // list hand the record the same thing; extractors likewise.
    auto encoded = state->inference->encodedResult({std::nullopt, state->validators.empty() ? std::nullopt : std::optional(state->validators),
                                                    state->extractors.empty() ? std::nullopt : std::optional(state->extractors), state->timings});
    // The second attempt carries an error and therefore no output, so an output that the encoder
    // refuses need not keep the failure from being reported.
    if (!encoded) return failFeature(state, encoded.error());
    state->completion(std::move(*encoded));
}

}  // namespace bulk_inference_run
using namespace bulk_inference_run;

// The returned view points into the table's string literals and stays valid for the whole program.
// A kind absent from the table gives an empty view.
std::string_view rawValue(Type type) {
    for (const auto& [candidate, raw] : kRawValues)
        if (candidate == type) return raw;
    return {};
}

// The match is exact, including case: "tabClustering" is found, "tabclustering" gives no value.
std::optional<Type> subtestTypeFromRawValue(std::string_view raw) {
    for (const auto& [type, candidate] : kRawValues)
        if (candidate == raw) return type;
    return std::nullopt;
}

// The cluster template in the header reports its failures through this function, so the header
// need not include the decoding helpers.
Error KRTBulkIntelligenceInferenceDecodingError(std::string description) { return bulk_inference::decodingError(std::move(description)); }

std::string validatorScriptText(const std::string& javascript) {
    // The parentheses make the double negation cover the whole expression: "a || b" becomes
    // "return !!(a || b)", whereas without them b could come back as it is. An empty text or 0
    // thus reaches the run as false.
    return usedUnchanged(javascript) ? javascript : "return !!(" + javascript + ")";
}

// The value itself is wanted here, so nothing turns it into a Boolean: "document.title" becomes
// "return document.title".
std::string extractorScriptText(const std::string& javascript) { return usedUnchanged(javascript) ? javascript : "return " + javascript; }

std::string extractorValueText(const std::optional<outside::Value>& value) {
    // No value and a null value look the same in the result. A script that returns the text nil
    // stays distinct, since that one is wrapped and quoted.
    if (!value || value->isNull()) return "nil";
    // The optional as it describes itself: a text comes out quoted, Optional("Cart").
    return "Optional(" + value->debugDescription() + ")";
}

// A failure is not reported here; it stays with the reader until finishReading asks for it.
void KRTBulkIntelligenceInferenceSubtestConfiguration::readScripts(bulk_inference::ConfigurationReader& reader) {
    actions_ = reader.scripts("actions");
    validators_ = reader.scripts("validators");
    extractors_ = reader.scripts("extractors");
}

// Must be the last step of a decode: it takes the written form and the first failure as they
// stand, so a key read afterwards would be missing from both.
std::optional<Error> KRTBulkIntelligenceInferenceSubtestConfiguration::finishReading(const bulk_inference::ConfigurationReader& reader) {
    encoded_ = reader.encoded();
    return reader.error();
}

// The values are read without a check after each one. The reader remembers the first failure, and
// the half-filled configuration is then dropped.
outside::Result<KRTBulkIntelligenceInferencePageListConfiguration> KRTBulkIntelligenceInferencePageListConfiguration::decode(const json& object) {
    bulk_inference::ConfigurationReader reader(object);
    KRTBulkIntelligenceInferencePageListConfiguration out;
    out.pages_ = reader.pages("pages");
    out.readScripts(reader);
    if (auto failed = out.finishReading(reader)) return *failed;
    return out;
}

template <typename ExpectedCluster, std::vector<KRTBulkIntelligenceInferencePagePtr> ExpectedCluster::*Pages>
outside::Result<KRTBulkIntelligenceInferenceClusteredPagesConfiguration<ExpectedCluster, Pages>>
KRTBulkIntelligenceInferenceClusteredPagesConfiguration<ExpectedCluster, Pages>::decode(const json& object) {
    bulk_inference::ConfigurationReader reader(object);
    KRTBulkIntelligenceInferenceClusteredPagesConfiguration out;
    out.clusteredPages = reader.objects<ExpectedCluster>("clusteredPages", [](bulk_inference::ConfigurationReader& element) {
        ExpectedCluster cluster;
        cluster.name = element.string("name");
        cluster.topicID = element.optionalString("topicID");
        // The key is "tabs" whatever the member is called, so bookmark clusters are read from
        // "tabs" into their bookmarks.
        cluster.*Pages = element.pages("tabs");
        // Decided at compile time: a cluster type without a nameSource member still compiles, and
        // the key is then not read.
        if constexpr (requires { cluster.nameSource; }) cluster.nameSource = element.optionalString("nameSource");
        return cluster;
    });
    out.unclusteredPages = reader.pages("unclusteredPages");
    out.readScripts(reader);
    if (auto failed = out.finishReading(reader)) return *failed;
    return out;
}
// The body of decode stands only in this source file, so each cluster type that a configuration
// uses needs an instantiation here; without it the program does not link.
template class KRTBulkIntelligenceInferenceClusteredPagesConfiguration<KRTBulkIntelligenceInferenceExpectedCluster, &KRTBulkIntelligenceInferenceExpectedCluster::tabs>;
template class KRTBulkIntelligenceInferenceClusteredPagesConfiguration<KRTBookmarkClusteringSubtest::Cluster<KRTBulkIntelligenceInferencePagePtr>,
                                                                       &KRTBookmarkClusteringSubtest::Cluster<KRTBulkIntelligenceInferencePagePtr>::bookmarks>;

std::shared_ptr<KRTBulkIntelligenceInferenceSubtest::Inference> KRTBulkIntelligenceInferenceJSONSubtest::makeInference(
    const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller) {
    using Metrics = KRTBulkIntelligenceInferenceMetricsPtr;
    // shared_from_this gives the base type, and the static cast holds because this object is a
    // JSON subtest. The inference's callable captures both self and the controller, so they live
    // at least as long as it does.
    auto self = std::static_pointer_cast<KRTBulkIntelligenceInferenceJSONSubtest>(shared_from_this());
    return std::make_shared<bulk_inference_coding::TypedInference<KRTBulkIntelligenceInferenceJSONSubtest, KRTBulkIntelligenceInferenceSubtestConfiguration,
                                                                  json, Metrics, Metrics>>(
        self, [self, controller](MetricsSlot metrics, InferenceCompletion completion) { self->runInference(controller, std::move(metrics), std::move(completion)); });
}

std::set<std::string> KRTBulkIntelligenceInferenceSummarizerModelTags(const std::string& serverFeature, const std::string& onDeviceFeature) {
    if (outside::desktop::isFeatureEnabled("Summarization", serverFeature)) return {"Pithwright (QVK)"};
    if (outside::desktop::isFeatureEnabled("Summarization", onDeviceFeature)) return {"Pithwright (On-device Base Model)"};
    return {"Pithwright (System Default)"};
}

// The default for subtests that expect no messages: the body is logged as an error and otherwise
// ignored. A body that cannot be encoded is logged as an empty text.
void KRTBulkIntelligenceInferenceSubtest::handleMessageFromWebContent(const outside::Value::Dictionary& body) {
    auto encoded = outside::json::encode(outside::Value(body));
    KRTLog::intelligence().error("Subtest implementation failed to implement handling message from web content: {}",
                                 {Priv(encoded ? *encoded : std::string())});
}

void KRTBulkIntelligenceInferenceSubtest::run(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller,
                                              std::function<void(outside::Result<std::string>)> completion) {
    auto delegate = controller->intelligenceDelegate();
    // Without a delegate the completion is called at once, before run returns and before any state
    // exists.
    if (!delegate) return completion(KRTBulkIntelligenceInferenceController::error(KRTBulkIntelligenceInferenceController::ErrorCode::delegateNotSet));
    auto state = std::make_shared<RunState>();
    // Needs a subtest that is already owned by a shared_ptr; on any other object shared_from_this
    // throws.
    state->subtest = shared_from_this();
    state->controller = controller;
    state->delegate = std::move(delegate);
    state->completion = std::move(completion);
    state->inference = makeInference(controller);
    // Stamped after the inference object is made, so that making it does not count as page
    // loading.
    state->timings.pageLoadingStarted = now();
    // The list is a copy, but its pointers lead to the configuration's own pages. A page file or
    // archive resolved in one run therefore stays resolved for a later run of the same subtest.
    state->pages = configuration().pages();
    resolvePages(state, 0);
}

outside::Result<KRTBulkIntelligenceInferenceSubtestPtr> KRTBulkIntelligenceInferenceSubtest::decodeFile(const std::string& text) {
    // With exceptions turned off, malformed text comes back as a discarded value, which the next
    // line turns into a decoding error.
    auto file = json::parse(text, nullptr, false);
    if (file.is_discarded()) return bulk_inference::decodingError("The subtest file is not JSON");
    if (!file.is_object()) return bulk_inference::decodingError("The subtest file is not a JSON object");
    auto typeValue = file.find("type");
    if (typeValue == file.end() || !typeValue->is_string()) return bulk_inference::decodingError("The subtest file has no “type”");
    auto type = subtestTypeFromRawValue(typeValue->get<std::string>());
    if (!type) return bulk_inference::decodingError("“" + typeValue->get<std::string>() + "” is no subtest kind");
    auto configuration = file.find("configuration");
    // Only the key's presence is checked here; the shape of its value is left to the decoder of
    // the chosen kind.
    if (configuration == file.end()) return bulk_inference::decodingError("The subtest file has no “configuration”");
    // Each case decodes its kind's configuration and hands the Result, value or failure, to
    // makeSubtest. Context staging and page context extraction share the plain page list
    // configuration.
    switch (*type) {
    case Type::changePassword:
        return bulk_inference::makeSubtest<KRTChangeVorerodiDubtest>(KRTChangeVorerodiDubtest::Configuration::decode(*configuration));
    case Type::contextStaging:
        return bulk_inference::makeSubtest<KRTContextStagingSubtest>(KRTBulkIntelligenceInferencePageListConfiguration::decode(*configuration));
    case Type::systemAssistantPrompt:
        return bulk_inference::makeSubtest<KRTSystemAssistantSubtest>(KRTSystemAssistantSubtest::Configuration::decode(*configuration));
    case Type::bookmarkClustering:
        return bulk_inference::makeSubtest<KRTBookmarkClusteringSubtest>(KRTBookmarkClusteringSubtest::Configuration::decode(*configuration));
    case Type::tabClustering:
        return bulk_inference::makeSubtest<KRTTabClusteringSubtest>(KRTTabClusteringSubtest::Configuration::decode(*configuration));
    case Type::tabClusteringPageContextExtraction:
        return bulk_inference::makeSubtest<KRTTabClusteringPageContextExtractionSubtest>(KRTBulkIntelligenceInferencePageListConfiguration::decode(*configuration));
    case Type::vimbleExtensions:
        return bulk_inference::makeSubtest<KRTVimbleExtensionsSubtest>(KRTVimbleExtensionsSubtest::Configuration::decode(*configuration));
    // A kind added to the enum and the table but not to this switch ends in the error below.
    default: break;
    }
    return bulk_inference::decodingError("The subtest kind “" + typeValue->get<std::string>() + "” is not available in this build");
}
