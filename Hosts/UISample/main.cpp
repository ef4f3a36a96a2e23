// UISample: the view layer's sample app (a library of items with search, a sheet, an alert,
// context menus, menu commands and a settings window) in real windows. Quits when its last
// window closes or from its Quit command.
//
// The process's main thread runs the dispatch main queue (the views' tasks and timers are
// scheduled there) and lets Qt handle its events from it, so user-interface state stays on
// one thread.
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <string_view>

#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Qt/Application.h"
#include "Outside/UI/Sample/SampleScreen.h"

using namespace outside;

namespace {

ui::AppHost* gHost = nullptr;

// Lets Qt handle its events every few milliseconds from the main queue.
void pumpQt() {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (gHost && gHost->quitRequested()) {
        dispatch::stopMain(0);
        return;
    }
    dispatch::Queue::main()->after(std::chrono::milliseconds(8), pumpQt);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::fputs("usage: lumora-ui-sample [QT-OPTION...]\n"
                   "       lumora-ui-sample --help\n"
                   "\n"
                   "Opens the view layer's sample app (a library of items with search, a sheet, an alert,\n"
                   "menus and a settings window) in real windows. Qt's own options, such as\n"
                   "-platform offscreen, are passed to Qt.\n"
                   "\n"
                   "Options:\n"
                   "  --help   print this help\n"
                   "\n"
                   "See the manual: man lumora-ui-sample (docs/man/lumora-ui-sample.1.md)\n",
                   stdout);
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("UISample");
    auto library = std::make_shared<ui::sample::SampleLibrary>(ui::sample::SampleLibrary::demoItems());
    ui::AppHost host("Library", ui::sample::sampleScenes(library), ui::sample::SampleCommands{});
    gHost = &host;
    ui::qt::Application windows(host);
    QObject::connect(&app, &QApplication::lastWindowClosed, [] { dispatch::stopMain(0); });
    dispatch::Queue::main()->async(pumpQt);
    const int status = dispatch::runMain(/*stopOnTerminationSignal=*/true);
    gHost = nullptr;
    return status;
}
