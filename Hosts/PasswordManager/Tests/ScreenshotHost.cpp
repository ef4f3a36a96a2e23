// The password manager app for the screenshot test: the same program, except that the
// account's password is never asked for (the test has none to type) and the window is saved
// as a PNG once the saved accounts are shown. Built only with the tests; never installed.
//
// usage: lumora-password-manager-screenshot OUTPUT.png [URL...]
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <string>

#include "Hosts/PasswordManager/PasswordManagerApp.h"
#include "Outside/LocalAuthentication/LocalAuthenticator.h"

namespace {

// Reports that this user has no password, so the lock screen is never shown.
class NoPasswordAuthenticator final : public outside::auth::LocalAuthenticator {
public:
    bool canEvaluateOwnerAuthentication(outside::Error* whyNot) const override {
        if (whyNot)
            *whyNot = outside::Error(std::string(outside::auth::kErrorDomain),
                                     static_cast<std::int64_t>(outside::auth::ErrorCode::PasscodeNotSet));
        return false;
    }
    unsigned availableMechanisms(unsigned) const override { return 0; }
    std::string userFullName() const override { return "Screenshot"; }
    void authenticate(std::string, Completion completion, outside::dispatch::QueuePtr) override { completion(false, std::nullopt); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: lumora-password-manager-screenshot OUTPUT.png [URL...]\n", stderr);
        return 2;
    }
    const std::string output = argv[1];
    outside::auth::LocalAuthenticator::setDefaultFactory([] { return std::make_shared<NoPasswordAuthenticator>(); });
    outside::passwordmanager::AppOptions options;
    bool saved = false;
    options.onAccountsShown = [&](QWidget& window) {
        saved = window.grab().save(QString::fromStdString(output), "PNG");
        return true;
    };
    // The program name stays; the output path is not a link to open.
    argv[1] = argv[0];
    const int status = outside::passwordmanager::runPasswordManager(argc - 1, argv + 1, options);
    if (!saved) {
        std::fprintf(stderr, "lumora-password-manager-screenshot: could not save %s\n", output.c_str());
        return 1;
    }
    return status;
}

// The desktop bus and font libraries keep process-lifetime caches that the leak checker
// reports at exit; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1\nleak:libfontconfig\n";
}
