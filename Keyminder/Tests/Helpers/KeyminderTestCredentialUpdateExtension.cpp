// A credential provider extension for the agent's tests: started for one report request, it
// writes each credential update report it receives as one line to the file beside its program
// ("<program>.reports"): "unused <domain> <user name>" or "renamed <relying party> <new name>".
// It runs until it is asked to exit.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Outside/Base/Result.h"
#include "Keystile/RequestPanes/HZCredentialProviderExtensionContext.h"
#include "Outside/Dispatch/Queue.h"

namespace {

void record(const std::string& line) {
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return;
    std::ofstream(program.string() + ".reports", std::ofstream::app) << line << "\n";
}

struct Provider : HZCredentialProviderViewController {
    void reportUnusedPasswordCredentialForDomain(const std::string& domain, const std::string& userName) override {
        record("unused " + domain + " " + userName);
    }
    void reportPublicKeyCredentialUpdateForRelyingParty(const std::string& relyingParty, const outside::Data&,
                                                        const std::string& newName) override {
        record("renamed " + relyingParty + " " + newName);
    }
};

}  // namespace

int main() {
    auto provider = std::make_shared<Provider>();
    auto context = HZCredentialProviderExtensionContext::makeForThisProcess(provider);
    if (!context) return 2;
    return outside::dispatch::runMain(true);
}
