// The three parties of a credential exchange through the real agent, one program built three
// times (each copy with its own entitlements):
//
//   export <sheet program> <document> <importer app id> <importer program> <result file>
//       the exporting app: asks its export manager for an export; the picker (this system has
//       none) is the sheet program, started with the agent's endpoint, whose first line is the
//       negotiated version; then hands over the document and waits for the sheet to finish.
//       Prints {"version", "exported", "error"}.
//   sheet <endpoint> <importer app id> <importer program> <result file>
//       the export sheet: picks the importer, prints the version, reads the data, registers a
//       new import token and starts the importer with it, as the real sheet starts the app.
//       Writes {"sheetBytes", "importer"} to the result file.
//   import <token>
//       the importing app: imports with the token. Prints {"exporterRpId", "titles", "error",
//       "code", "reason"}.
//   (no arguments)
//       the importing app started by the desktop with the hand-over activity in its
//       environment: imports with the activity's token; what it would print goes to the file
//       $KEYMINDER_TEST_EXCHANGE_RESULT instead when that is set.
//
// The exporter reads the document file with the library's exchange JSON reader and exports
// what it read; the importer reports what its import manager decoded.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <future>
#include <thread>

#include "Keystile/CredentialExchange/HZAgentCredentialExchangeListenerProxy.h"
#include "Keystile/CredentialExchange/HZCredentialExportManager.h"
#include "Keystile/CredentialExchange/HZCredentialImportManager.h"
#include "Outside/Base/Coding.h"
#include "Outside/Desktop/UserActivity.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Pinhallow/Presenter/JWXAuthorizationRemotePresenter.h"

using outside::Value;
using Proxy = _HZAgentCredentialExchangeListenerProxy;

namespace {

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void printAndStop(Value::Dictionary result) {
    const std::string line = outside::json::encode(Value(std::move(result))).valueOr("{}");
    if (const char* file = std::getenv("KEYMINDER_TEST_EXCHANGE_RESULT"); file && *file) std::ofstream(file) << line << "\n";
    else std::cout << line << std::endl;
    outside::dispatch::stopMain(0);
}

Value errorText(const std::optional<outside::Error>& error) { return error ? Value(error->debugDescription()) : Value(); }

int exportRoad(const std::string& sheet, const std::string& document, const std::string& importer, const std::string& importerProgram,
               const std::string& resultFile) {
    std::ifstream in(document, std::ifstream::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto read = HZExportedCredentialData::decodeJSON(text);
    if (!read) {
        std::cout << outside::json::encode(Value(Value::Dictionary{{"error", errorText(read.error())}})).valueOr("{}") << std::endl;
        return 1;
    }
    // The sheet runs beside the export; its end is awaited before this app leaves.
    auto sheetPipe = std::make_shared<FILE*>(nullptr);
    JWXAuthorizationRemotePresenter::setExportFlowHost(
        [=](const JWXPresentationAnchorRef&, const std::string& endpoint, JWXAuthorizationRemotePresenter::ExportFlowCompletion done) {
            const std::string command =
                quoted(sheet) + " sheet " + quoted(endpoint) + " " + quoted(importer) + " " + quoted(importerProgram) + " " + quoted(resultFile);
            *sheetPipe = ::popen(command.c_str(), "r");
            std::thread([pipe = *sheetPipe, done] {
                char line[256] = {};
                if (!pipe || !std::fgets(line, sizeof line, pipe)) return done(std::nullopt, outside::Error("Test.Sheet", 1));
                std::string version(line);
                while (!version.empty() && (version.back() == '\n' || version.back() == '\r')) version.pop_back();
                if (version.starts_with("error")) return done(std::nullopt, outside::Error("Test.Sheet", 2));
                done(version, std::nullopt);
            }).detach();
            return std::function<void()>([] {});
        });
    auto manager = HZCredentialExportManager::make([] { return std::optional<std::string>("x11:1c"); });
    outside::dispatch::Queue::main()->async([manager, sheetPipe, data = *read] {
        manager->requestExport(std::nullopt, [manager, sheetPipe, data](outside::Result<HZCredentialExportManager::ExportOptions> options) mutable {
            if (!options) return printAndStop({{"error", errorText(options.error())}});
            data = HZExportedCredentialData(std::move(data.accounts), options->formatVersion, data.exporterRelyingPartyIdentifier(),
                                            data.exporterDisplayName(), data.timestamp());
            const std::string version(data.formatVersion().rawValue());
            manager->exportCredentials(data, [version, sheetPipe](outside::Status status) {
                if (*sheetPipe) ::pclose(*sheetPipe);
                printAndStop({{"version", Value(version)},
                              {"exported", Value(static_cast<bool>(status))},
                              {"error", status ? Value() : errorText(status.error())}});
            });
        });
    });
    return outside::dispatch::runMain();
}

int sheetRoad(const std::string& endpoint, const std::string& importer, const std::string& importerProgram, const std::string& resultFile) {
    Proxy proxy(Proxy::Mode::viewService, endpoint, std::string());
    std::promise<std::optional<std::string>> picked;
    proxy.didSelectImporterApplicationIdentifier(importer, [&](auto version, auto) { picked.set_value(version); });
    auto version = picked.get_future().get();
    std::cout << (version ? *version : std::string("error")) << std::endl;
    if (!version) return 1;
    std::promise<std::optional<outside::Data>> fetched;
    proxy.getExportedCredentialData([&](auto data) { fetched.set_value(data); });
    auto bytes = fetched.get_future().get();
    const auto token = outside::UUID::random();
    proxy.setTokenForImport(token);
    // One more round trip on the same connection: the token is registered once it returns.
    std::promise<void> registered;
    proxy.getExportedCredentialData([&](auto) { registered.set_value(); });
    registered.get_future().get();

    std::string output;
    if (FILE* pipe = ::popen((quoted(importerProgram) + " import " + token.uuidString()).c_str(), "r")) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        ::pclose(pipe);
    }
    auto imported = outside::json::decode(output);
    std::ofstream(resultFile) << outside::json::encode(Value(Value::Dictionary{
                                     {"sheetBytes", Value(static_cast<std::int64_t>(bytes ? bytes->size() : 0))},
                                     {"importer", imported ? *imported : Value(output)}}))
                                     .valueOr("{}")
                              << "\n";
    return 0;
}

int importRoad(const std::string& tokenText) {
    auto token = outside::UUID::fromString(tokenText);
    if (!token) return 2;
    outside::dispatch::Queue::main()->async([token = *token] {
        HZCredentialImportManager().importCredentials(token, [](outside::Result<HZExportedCredentialData> data) {
            if (!data)
                return printAndStop({{"error", errorText(data.error())}, {"code", Value(data.error().code)},
                                     {"reason", data.error().failureReason() ? Value(*data.error().failureReason()) : Value()}});
            Value::Array titles;
            for (const auto& item : data->allItems()) titles.emplace_back(item.title);
            printAndStop({{"exporterRpId", Value(data->exporterRelyingPartyIdentifier())}, {"titles", Value(std::move(titles))}});
        });
    });
    return outside::dispatch::runMain();
}

// The import token of the activity the desktop started this app with ("" when none).
std::string tokenOfHandOver() {
    const char* type = std::getenv(outside::desktop::userActivityTypeVariable);
    const char* info = std::getenv(outside::desktop::userActivityUserInfoVariable);
    if (!type || std::string_view(type) != HZCredentialExchangeActivity || !info) return {};
    auto decoded = outside::json::decode(info);
    const auto* dictionary = decoded ? decoded->asDictionary() : nullptr;
    auto token = dictionary ? dictionary->find(std::string(HZCredentialImportToken)) : Value::Dictionary::const_iterator();
    return dictionary && token != dictionary->end() && token->second.asString() ? *token->second.asString() : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "export" && argc == 7) return exportRoad(argv[2], argv[3], argv[4], argv[5], argv[6]);
    if (mode == "sheet" && argc == 6) return sheetRoad(argv[2], argv[3], argv[4], argv[5]);
    if (mode == "import" && argc == 3) return importRoad(argv[2]);
    if (argc == 1 && !tokenOfHandOver().empty()) return importRoad(tokenOfHandOver());
    std::cerr << "usage: export|sheet|import ...\n";
    return 2;
}
