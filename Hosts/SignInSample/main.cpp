// lumora-sign-in-sample: a small app window that signs in with the vendor account through the
// declarative view overlay: the sign-in button, and the authorization controller asked from a
// button of its own. The outcome of the latest sign-in is shown under them.
//
// The main thread runs the dispatch main queue and lets Qt handle its events from it.
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <string_view>

#include "Hosts/SignInSample/SignInSample.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Qt/Application.h"

using namespace outside;

namespace {

void pumpQt() {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    dispatch::Queue::main()->after(std::chrono::milliseconds(8), pumpQt);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::fputs("usage: lumora-sign-in-sample [QT-OPTION...]\n"
                   "       lumora-sign-in-sample --help\n"
                   "\n"
                   "Opens a small app window that signs in with the device's vendor account: the\n"
                   "sign-in button, or the authorization controller asked with a request. The\n"
                   "vendor's sign-in sheet is shown over the window. Qt's own options, such as\n"
                   "-platform offscreen, are passed to Qt.\n"
                   "\n"
                   "Options:\n"
                   "  --help   print this help\n"
                   "\n"
                   "See the manual: man lumora-sign-in-sample (docs/man/lumora-sign-in-sample.1.md)\n",
                   stdout);
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Notes");
    auto model = std::make_shared<lumora::signinsample::SignInSampleModel>();
    lumora::signinsample::SignInSheetInstallation sheet(model);
    ui::AppHost host("Notes", lumora::signinsample::signInSampleScenes(model));
    ui::qt::Application windows(host);
    QObject::connect(&app, &QApplication::lastWindowClosed, [] { dispatch::stopMain(0); });
    dispatch::Queue::main()->async(pumpQt);
    return dispatch::runMain(/*stopOnTerminationSignal=*/true);
}
