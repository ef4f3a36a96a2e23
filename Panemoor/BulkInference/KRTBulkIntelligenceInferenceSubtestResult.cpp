/*
 * Fills the environment of a subtest's result record and turns the record's nested parts into
 * JSON. The record's constructor joins the model tags with `modelText` and hands the text to
 * `Environment::current`, which asks the clock, the system and the bundles. Encoding happens later
 * and reads only the stored values.
 */
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceSubtestResult.h"

#include <sys/utsname.h>

#include <fstream>
#include <vector>

#include "Outside/Base/Bundle.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/TabClustering/KRTPageContextManager.h"

namespace {

using json = nlohmann::ordered_json;

// An instant that yields no text becomes JSON null, so its key still appears in the document.
template <typename T>
json instant(const KRTCodableISO8601Date<T>& date) {
    auto text = date.iso8601Text();
    return text ? json(*text) : json(nullptr);
}

// The operating system's name and build, as the system describes itself.
std::optional<std::string> osReleaseName() {
    std::ifstream file("/etc/os-release");
    std::string line;
    while (std::getline(file, line)) {
        // Searching backwards from position 0 can match only at the start of the line, so
        // PRETTY_NAME= is passed over. NAME="Debian" gives Debian: five characters of prefix are
        // cut, then the pair of quotes.
        if (line.rfind("NAME=", 0) != 0) continue;
        std::string value = line.substr(5);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return value;
    }
    // Also reached when the file cannot be opened, since the first `getline` then fails; the
    // platform key is left out of the result.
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

std::string KRTBulkIntelligenceInferenceCSVField(const std::string& text) { return KRTCSVField(text); }

// The JSON type keeps insertion order, so the order of these statements is the order of the keys
// in the result.
json KRTBulkIntelligenceInferenceSubtestResultRecords::Timings::encode() const {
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

json KRTBulkIntelligenceInferenceSubtestResultRecords::Environment::encode() const {
    json out = json::object();
    out["timestamp"] = instant(timestamp);
    if (platform) out["platform"] = *platform;
    if (build) out["build"] = *build;
    if (orvaleVersion) out["orvaleVersion"] = *orvaleVersion;
    out["lumoraVersion"] = lumoraVersion;
    out["model"] = model;
    return out;
}

std::string KRTBulkIntelligenceInferenceSubtestResultRecords::modelText(const std::set<std::string>* modelTags) {
    // A null pointer and an empty set differ: no metrics gives "Not Set", metrics without tags
    // give an empty text. The tags {"b", "a"} give "a, b".
    if (!modelTags) return "Not Set";
    std::string out;
    bool first = true;
    for (const auto& tag : *modelTags) {  // a std::set is in ascending order
        if (!first) out += ", ";
        out += tag;
        first = false;
    }
    return out;
}

KRTBulkIntelligenceInferenceSubtestResultRecords::Environment KRTBulkIntelligenceInferenceSubtestResultRecords::Environment::current(std::string model) {
    Environment environment;
    // The record is built in `encodedResult`, so this is when the result is put together, not when
    // the run began.
    environment.timestamp = outside::dispatch::wallNow();
    environment.platform = osReleaseName();
    environment.build = kernelBuild();
    environment.orvaleVersion = versionOf(outside::Bundle::named(kWebEngineBundleIdentifier));
    // The host's own bundle; a program that ships none is of this build's version.
    if (auto version = versionOf(outside::Bundle::main())) environment.lumoraVersion = *version;
#ifdef LUMORA_VERSION_TEXT
    else environment.lumoraVersion = LUMORA_VERSION_TEXT;
#endif
    environment.model = std::move(model);
    return environment;
}
