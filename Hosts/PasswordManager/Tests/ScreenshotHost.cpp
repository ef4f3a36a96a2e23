// The password manager app for the screenshot test: the same program, except that the
// account's password is never asked for (the test has none to type) and the window is saved
// as a PNG once the saved accounts are shown. Built only with the tests; never installed.
//
// usage: lumora-password-manager-screenshot OUTPUT.png [URL...]
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <string>

#include "Hosts/PasswordManager/PasswordManagerApp.h"
#include "Lockwell/Tests/Support/NoPasswordAuthenticator.h"
#include "Outside/LocalAuthentication/LocalAuthenticator.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: lumora-password-manager-screenshot OUTPUT.png [URL...]\n", stderr);
        return 2;
    }
    const std::string output = argv[1];
    outside::auth::LocalAuthenticator::setDefaultFactory([] { return std::make_shared<NoPasswordAuthenticator>(); });
    outside::passwordmanager::AppOptions options;
    bool saved = false;
    int faults = 0;
    options.onAccountsShown = [&](QWidget& window) {
        const QImage shot = window.grab().toImage();
        saved = shot.save(QString::fromStdString(output), "PNG");
        // What a person would see at once: every list reaches the bottom of the window, and
        // no icon place is blank.
        for (QScrollArea* area : window.findChildren<QScrollArea*>()) {
            if (!area->isVisibleTo(&window) || area->width() < 40) continue;
            const int bottom = area->mapTo(&window, QPoint(0, area->height())).y();
            if (bottom < window.height() - 24) {
                std::fprintf(stderr, "FAIL: a list ends at %d of the window's %d pixels\n", bottom, window.height());
                ++faults;
            }
        }
        for (QLabel* label : window.findChildren<QLabel*>()) {
            if (!label->isVisibleTo(&window) || !label->text().isEmpty() || !label->pixmap().isNull() || label->property("noPicture").toBool())
                continue;
            if (label->minimumWidth() > 0 && label->minimumHeight() > 0) {
                std::fprintf(stderr, "FAIL: an icon place of %dx%d is blank\n", label->width(), label->height());
                ++faults;
            }
        }
        return true;
    };
    // The program name stays; the output path is not a link to open.
    argv[1] = argv[0];
    const int status = outside::passwordmanager::runPasswordManager(argc - 1, argv + 1, options);
    if (!saved) {
        std::fprintf(stderr, "lumora-password-manager-screenshot: could not save %s\n", output.c_str());
        return 1;
    }
    return faults ? 1 : status;
}

// The desktop bus and font libraries keep process-lifetime caches that the leak checker
// reports at exit; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1\nleak:libfontconfig\n";
}
