// KeyminderSheet: draws the authentication agent's sheet in a real window. It reads one
// question (a JSON line) on its standard input, shows it, and prints the person's answer as
// one JSON line: the passkey picked, agreement to create one, a security key's PIN, or a
// refusal when the window is closed or Cancel is pressed. Its output is a pipe to the agent's
// helper, nothing else. Without a display it cannot start and prints nothing, which
// the agent takes as a refusal.
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "Keyminder/AgentSheetPresenter.h"
#include "Keyminder/AgentSheetView.h"
#include "Outside/Base/CommandLine.h"
#include "Outside/Base/ReadInput.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/Qt/Window.h"

using namespace outside;

namespace {

constexpr const char* kDescription =
    "The authentication agent's sheet, started by the agent: reads one question (a JSON line) on\n"
    "standard input, shows it in a window and prints the answer as one JSON line on standard\n"
    "output (the passkey picked, agreement to create one, a security key's PIN, or a refusal).\n"
    "Exit status 2 for a question it cannot read, 3 without a display.\n";

bool gAnswered = false;

void answer(const keyminder::SheetAnswer& a) {
    if (gAnswered) return;
    gAnswered = true;
    std::string line = keyminder::encodeSheetAnswer(a);
    std::cout << line << std::endl;
    keyminder::wipePIN(line);
    dispatch::stopMain(0);
}

// Lets Qt handle its events every few milliseconds from the main queue.
void pumpQt() {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    dispatch::Queue::main()->after(std::chrono::milliseconds(8), pumpQt);
}

}  // namespace

int main(int argc, char** argv) {
    if (auto status = outside::helpOnlyCommandLine(argc, argv, "KeyminderSheet", kDescription)) return *status;
    // The question is one line from the agent; a longer one is no question.
    auto line = readStandardInputLine(1024 * 1024);
    if (!line || !*line) return 2;
    auto question = keyminder::decodeSheetQuestion(**line);
    if (!question) return 2;
    if (!keyminder::AgentSheetPresenter::displayAvailable()) return 3;

    QApplication app(argc, argv);
    QApplication::setApplicationName("Keyminder");
    QApplication::setQuitOnLastWindowClosed(false);
    ui::qt::Window window(keyminder::agentSheetView(*question, answer),
                          question->kind == keyminder::SheetQuestion::Kind::confirmRegistration ? "Create Passkey"
                          : question->kind == keyminder::SheetQuestion::Kind::enterPIN          ? "Security Key PIN"
                          : question->kind == keyminder::SheetQuestion::Kind::enterLoginPassword ? "Login Password"
                                                                                                : "Sign In",
                          {}, ui::qt::Window::Handlers{{}, {}, [] { answer(keyminder::SheetAnswer{}); }});
    QObject::connect(&app, &QApplication::lastWindowClosed, [] { answer(keyminder::SheetAnswer{}); });
    window.show();
    dispatch::Queue::main()->async(pumpQt);
    return dispatch::runMain(/*stopOnTerminationSignal=*/true);
}
