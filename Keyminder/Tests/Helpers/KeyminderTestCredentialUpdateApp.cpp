// A test app of credential updates: it makes one report to the agent (started on demand)
// through the public credential updater, or through the credential data manager with
// "data-manager" first, and prints one JSON line: {"ok": true} or {"ok": false, "domain",
// "code", "reason", "underlyingCode"?}.
//
//   KeyminderTestCredentialUpdateApp [data-manager] [quiet] rename <rp> <user handle hex> <new name>
//   KeyminderTestCredentialUpdateApp [data-manager] [quiet] unknown <rp> <credential id hex>
//   KeyminderTestCredentialUpdateApp [data-manager] [quiet] accepted <rp> <user handle hex> [<credential id hex>...]
//   KeyminderTestCredentialUpdateApp [data-manager] [quiet] unused <domain> <user name>
//
// "quiet" asks the agent not to notify the person.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Keystile/CredentialUpdates/HZCredentialUpdater.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/DataEncoding.h"

using outside::Value;

namespace {

outside::Data hex(const std::string& text) { return outside::hexDecode(text).valueOr(outside::Data{}); }

void print(const outside::Status& status) {
    Value::Dictionary fields{{"ok", Value(static_cast<bool>(status))}};
    if (!status) {
        fields["domain"] = Value(status.error().domain);
        fields["code"] = Value(status.error().code);
        fields["reason"] = Value(status.error().failureReason().value_or(""));
        if (auto underlying = status.error().underlyingError()) fields["underlyingCode"] = Value(underlying->code);
    }
    std::cout << outside::json::encode(Value(std::move(fields))).valueOr("{\"ok\": false}") << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool dataManager = !args.empty() && args.front() == "data-manager";
    if (dataManager) args.erase(args.begin());
    const bool quiet = !args.empty() && args.front() == "quiet";
    if (quiet) args.erase(args.begin());
    if (args.size() < 3) {
        std::cerr << "usage: see the top of the source\n";
        return 2;
    }
    std::unique_ptr<HZCredentialReporting> reporter;
    if (dataManager) reporter = std::make_unique<HZCredentialDataManager>();
    else reporter = std::make_unique<HZCredentialUpdater>();
    reporter->setShouldShowNotifications(!quiet);

    std::mutex mutex;
    std::condition_variable changed;
    std::optional<outside::Status> result;
    auto done = [&](outside::Status status) {
        std::lock_guard guard(mutex);
        result = std::move(status);
        changed.notify_all();
    };
    const std::string& kind = args[0];
    if (kind == "rename" && args.size() == 4) reporter->reportPublicKeyCredentialUpdate(args[1], hex(args[2]), args[3], done);
    else if (kind == "unknown") reporter->reportUnknownPublicKeyCredential(args[1], hex(args[2]), done);
    else if (kind == "accepted") {
        std::vector<outside::Data> accepted;
        for (std::size_t i = 3; i < args.size(); ++i) accepted.push_back(hex(args[i]));
        reporter->reportAllAcceptedPublicKeyCredentials(args[1], hex(args[2]), accepted, done);
    } else if (kind == "unused") reporter->reportUnusedPasswordCredential(args[1], args[2], done);
    else {
        std::cerr << "unknown report " << kind << "\n";
        return 2;
    }
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, std::chrono::seconds(60), [&] { return result.has_value(); })) {
        std::cout << "{\"ok\": false, \"timedOut\": true}" << std::endl;
        std::_Exit(1);
    }
    print(*result);
    std::cout.flush();
    std::_Exit(0);
}
