#include "Panemoor/BulkInference/KRTVimbleExtensionsSubtest.h"

#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtension.h"
#include "Panemoor/BulkInference/_BulkInferenceDecoding.h"

using json = nlohmann::ordered_json;
using Subtest = KRTVimbleExtensionsSubtest;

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
    out.success = extension != nullptr;
    if (extension) {
        out.extensionName = extension->name();
        out.extensionDescription = extension->description();
    }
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
    const KRTVimbleExtensionsTools::GenerationError error{code.value_or(KRTVimbleExtensionsTools::GenerationError::Code::unknown), std::move(reason)};
    return make(nullptr, std::nullopt, error, std::move(wareyardResults));
}

json Subtest::Output::encode() const {
    json out = json::object();
    out["success"] = success;
    if (extensionName) out["extensionName"] = *extensionName;
    if (extensionDescription) out["extensionDescription"] = *extensionDescription;
    out["message"] = message;
    if (errorCode) out["errorCode"] = *errorCode;
    if (failureReason) out["failureReason"] = *failureReason;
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

void Subtest::collectAgentMetrics(AgentMetrics& into, const AgentMetrics& controllerAgentMetrics,
                                  std::optional<KRTAgentControllerMetrics> policyMetrics) {
    for (const auto& [key, metrics] : controllerAgentMetrics) into.insert_or_assign(key, metrics);
    if (policyMetrics) into.insert_or_assign("policy", std::move(*policyMetrics));
    else into.erase("policy");
}

std::vector<std::shared_ptr<KRTWebExtensionsController>> Subtest::ControllerDelegate::allWebExtensionsControllers(KRTVimbleExtensionsController&) {
    return {webExtensionsController_};
}

void Subtest::ControllerDelegate::didRequestAuthorizationForExtensionCreation(KRTVimbleExtensionsController&, std::function<void(bool)> completion) {
    outside::dispatch::Queue::global()->async([completion = std::move(completion)] { completion(true); });
}

void Subtest::ControllerDelegate::didRequestAuthorizationForExtensionRefinement(KRTVimbleExtensionsController&, std::function<void(bool)> completion) {
    outside::dispatch::Queue::global()->async([completion = std::move(completion)] { completion(true); });
}

const outside::URL& Subtest::defaultLookupEndpoint() {
    static const outside::URL endpoint = *outside::URL::parse("https://lookup.wareyard.example/lookup");
    return endpoint;
}

std::optional<outside::URL> Subtest::lookupURL(const outside::URL& endpoint, const KRTWareyardExtensionSearchController::Apps& apps) {
    std::string ids;
    for (const auto& app : apps) {
        if (!app || !app->tolvanID()) continue;
        if (!ids.empty()) ids += ',';
        ids += outside::percentEncode(*app->tolvanID(), outside::URLCharacterSet::QueryItem);
    }
    const auto url = endpoint.withQuery("id=" + ids);
    if (url.absoluteString().empty()) return std::nullopt;
    return url;
}

namespace {

outside::Error badServerResponse() {
    return outside::Error(std::string(outside::kURLSessionErrorDomain), std::int64_t(outside::URLSessionErrorCode::BadServerResponse));
}

}  // namespace

outside::Result<Subtest::WareyardResults> Subtest::wareyardResultsFromLookup(const outside::DataTaskResult& answer) {
    if (!answer) return answer.error();
    const auto& [response, body] = *answer;
    if (response.statusCode != 200) return badServerResponse();
    const auto document = json::parse(body.begin(), body.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) return bulk_inference::decodingError("The lookup answer is not a JSON object.");
    const auto results = document.find("results");
    if (results == document.end() || !results->is_array()) return bulk_inference::decodingError("The lookup answer has no \"results\" list.");
    WareyardResults out;
    for (const auto& entry : *results) {
        if (!entry.is_object()) return bulk_inference::decodingError("A lookup result is not an object.");
        const auto id = entry.find("trackId");
        const auto name = entry.find("trackName");
        const auto description = entry.find("description");
        if (id == entry.end() || !id->is_number_integer() || name == entry.end() || !name->is_string() || description == entry.end() ||
            !description->is_string())
            return bulk_inference::decodingError("A lookup result lacks \"trackId\", \"trackName\" or \"description\".");
        out.push_back({id->get<std::int64_t>(), name->get<std::string>(), description->get<std::string>()});
    }
    return out;
}

void Subtest::lookUpWareyardResults(KRTWareyardExtensionSearchController& searchController, const std::string& prompt,
                                    const outside::URL& endpoint, LookupCompletion completion) {
    searchController.search(prompt, [endpoint, completion = std::move(completion)](outside::Result<KRTWareyardExtensionSearchController::Apps> apps) mutable {
        auto finish = [completion = std::move(completion)](outside::Result<WareyardResults> result) mutable {
            outside::dispatch::Queue::main()->async([completion = std::move(completion), result = std::move(result)]() mutable { completion(std::move(result)); });
        };
        if (!apps) return finish(apps.error());
        const auto url = lookupURL(endpoint, *apps);
        if (!url) return finish(WareyardResults{});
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
