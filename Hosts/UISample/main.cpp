// UISample: the view layer's sample screen (a library of items with search, a sheet, an
// alert and context menus) in a real window. Closes with its window.
//
// The process's main thread runs the dispatch main queue (tasks and timers of the views are
// scheduled there) and lets Qt handle its events from it, so user-interface state stays on
// one thread.
#include <QApplication>
#include <QTimer>

#include <chrono>

#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/Qt/Window.h"
#include "Outside/UI/Sample/SampleScreen.h"

using namespace outside;

namespace {

// Lets Qt process its events every few milliseconds from the main queue.
void pumpQt() {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    dispatch::Queue::main()->after(std::chrono::milliseconds(8), pumpQt);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("UISample");
    auto library = std::make_shared<ui::sample::SampleLibrary>(ui::sample::SampleLibrary::demoItems());
    ui::qt::Window window(ui::sample::SampleScreen{library}, "Library",
                          {}, {.openWindow = {}, .openURL = {}, .dismiss = {}});
    window.resize(1000, 600);
    window.show();
    QObject::connect(&app, &QApplication::lastWindowClosed, [] { dispatch::stopMain(0); });
    dispatch::Queue::main()->async(pumpQt);
    return dispatch::runMain(/*stopOnTerminationSignal=*/true);
}
