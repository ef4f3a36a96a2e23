#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceSubtestResult.h"

#include <sys/utsname.h>

#include <fstream>
#include <vector>

#include "Outside/Base/Bundle.h"
#include "Outside/Dispatch/Queue.h"

namespace {

using json = nlohmann::ordered_json;

json instant(const std::optional<outside::Date>& date) { return date ? json(date->iso8601()) : json(nullptr); }

// The operating system's name and build, as the system describes itself.
std::optional<std::string> osReleaseName() {
    std::ifstream file("/etc/os-release");
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("NAME=", 0) != 0) continue;
        std::string value = line.substr(5);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

std::optional<std::string> kernelBuild() {
    struct utsname name {};
    if (::uname(&name) != 0) return std::nullopt;
    return std::string(name.release);
}

// The version a bundle shows people; nothing when there is no such bundle.
std::optional<std::string> versionOf(const outside::Result<outside::Bundle>& bundle) { return bundle.ok() ? bundle->shortVersion() : std::nullopt; }

}  // namespace

// Texts come from pages and hosts: bytes that are no UTF-8 are written as U+FFFD, so encoding
// never fails and the document stays valid JSON.
std::string KRTBulkIntelligenceInferenceEncode(const json& value) { return value.dump(2, ' ', false, json::error_handler_t::replace); }

std::string KRTBulkIntelligenceInferenceCSVField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

json KRTBulkIntelligenceInferenceSubtestResult::Timings::encode() const {
    json out = json::object();
    out["pageLoadingStarted"] = instant(pageLoadingStarted);
    out["pageLoadingFinished"] = instant(pageLoadingFinished);
    out["javascriptActionsStarted"] = instant(javascriptActionsStarted);
    out["javascriptActionsFinished"] = instant(javascriptActionsFinished);
    out["inferenceStarted"] = instant(inferenceStarted);
    out["inferenceFinished"] = instant(inferenceFinished);
    out["validatorsStarted"] = instant(validatorsStarted);
    out["validatorsFinished"] = instant(validatorsFinished);
    out["javascriptExtractorsStarted"] = instant(javascriptExtractorsStarted);
    out["javascriptExtractorsFinished"] = instant(javascriptExtractorsFinished);
    out["errorThrown"] = instant(errorThrown);
    return out;
}

json KRTBulkIntelligenceInferenceSubtestResult::Environment::encode() const {
    json out = json::object();
    out["timestamp"] = timestamp.iso8601();
    if (platform) out["platform"] = *platform;
    if (build) out["build"] = *build;
    if (orvaleVersion) out["orvaleVersion"] = *orvaleVersion;
    out["lumoraVersion"] = lumoraVersion;
    out["model"] = model;
    return out;
}

std::string KRTBulkIntelligenceInferenceSubtestResult::modelText(const KRTBulkIntelligenceInferenceMetrics* metrics) {
    if (!metrics) return "Not Set";
    std::string out;
    for (const auto& tag : metrics->modelTags()) out += (out.empty() ? "" : ", ") + tag;  // a std::set is in ascending order
    return out;
}

KRTBulkIntelligenceInferenceSubtestResult KRTBulkIntelligenceInferenceSubtestResult::make(
    KRTBulkIntelligenceInferenceSubtestType type, std::optional<json> result, std::optional<std::string> errorMessage,
    std::optional<std::map<std::string, bool>> validatorResults, std::optional<std::map<std::string, std::string>> extractorResults,
    json configuration, KRTBulkIntelligenceInferenceMetricsPtr metrics, Timings timings) {
    KRTBulkIntelligenceInferenceSubtestResult record{type,          std::move(result),        std::move(errorMessage), std::move(validatorResults),
                                                     std::move(extractorResults), std::move(configuration), {}, std::move(metrics),
                                                     timings};
    record.environment.timestamp = outside::dispatch::wallNow();
    record.environment.platform = osReleaseName();
    record.environment.build = kernelBuild();
    record.environment.orvaleVersion = versionOf(outside::Bundle::named(kWebEngineBundleIdentifier));
    // The host's own bundle; a program that ships none is of this build's version.
    if (auto version = versionOf(outside::Bundle::main())) record.environment.lumoraVersion = *version;
#ifdef LUMORA_VERSION_TEXT
    else record.environment.lumoraVersion = LUMORA_VERSION_TEXT;
#endif
    record.environment.model = modelText(record.metrics.get());
    return record;
}

json KRTBulkIntelligenceInferenceSubtestResult::encode() const {
    json out = json::object();
    out["type"] = std::string(rawValue(type));
    if (result) out["result"] = *result;
    if (errorMessage) out["error"] = json{{"message", *errorMessage}};
    if (validatorResults) {
        json table = json::object();
        for (const auto& [name, value] : *validatorResults) table[name] = value;
        out["validatorResults"] = std::move(table);
    }
    if (extractorResults) {
        json table = json::object();
        for (const auto& [name, value] : *extractorResults) table[name] = value;
        out["extractorResults"] = std::move(table);
    }
    out["configuration"] = configuration;
    out["environment"] = environment.encode();
    if (metrics) out["metrics"] = metrics->encode();
    out["timings"] = timings.encode();
    return out;
}
