/*
 * Turns the extension controller's announcements into the state of one small progress window. A
 * start clears the old failure, follows the controller's progress and opens the window; an end
 * closes it, or leaves a failure in it to be read. The view draws from four observables (fraction,
 * activity, running, failure), which are the only link between the two classes apart from the
 * button actions. The buttons ask the controller to act, and the window then closes through the
 * controller's answer, or directly if the controller is gone.
 */
#include "Hosts/Browser/BrowserExtensionProgress.h"

#include <algorithm>

#include "Outside/Dispatch/Queue.h"
#include "Outside/LanguageModel/PrintableText.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/UI.h"

namespace ui = outside::ui;

namespace lumora::browser {

// The subscription and the observer registration need a shared pointer to the object, so they are
// made here and not in the constructor. The callback holds it weakly, as the object itself owns
// the subscription.
std::shared_ptr<BrowserExtensionProgress> BrowserExtensionProgress::make(std::string sceneID,
                                                                         const std::shared_ptr<KRTVimbleExtensionsController>& controller) {
    std::shared_ptr<BrowserExtensionProgress> progress(new BrowserExtensionProgress(std::move(sceneID)));
    progress->controller_ = controller;
    std::weak_ptr<BrowserExtensionProgress> weak = progress;
    progress->progressReplaced_ = controller->progressChanges().subscribeToSignal([weak] {
        if (auto self = weak.lock()) self->followProgress();
    });
    // Takes up a progress the controller may already have. This sets only the fraction: the window
    // stays closed and `running` stays none until a start is announced.
    progress->followProgress();
    controller->addObserver(progress);
    return progress;
}

namespace {

// A progress without units is done.
double fractionOf(const KRTVimbleExtensionsController::Progress& progress) {
    // Returning here also keeps a total of zero out of the division below.
    if (progress.totalUnitCount <= 0) return 1.0;
    // The counts are made double before dividing, so 3 of 4 gives 0.75 and not 0. A count past the
    // total is held at the end: 5 of 4 gives 1.0.
    return std::min(1.0, double(progress.completedUnitCount.get()) / double(progress.totalUnitCount));
}

}  // namespace

void BrowserExtensionProgress::followProgress() {
    // The former progress object is dropped first, or a late count from it could overwrite the
    // fraction of the new one.
    progressAdvanced_.cancel();
    auto controller = controller_.lock();
    auto shown = controller ? controller->creationOrRefinementProgress() : nullptr;
    if (!shown) return fraction.set(std::nullopt);
    // Set once directly, so a progress that is already partly done shows its place before its next
    // change.
    fraction.set(fractionOf(*shown));
    std::weak_ptr<BrowserExtensionProgress> weak = weak_from_this();
    // The callback keeps the progress object itself, since it needs the total as well as the
    // completed count.
    progressAdvanced_ = shown->completedUnitCount.observeChanges([weak, shown] {
        if (auto self = weak.lock()) self->fraction.set(fractionOf(*shown));
    });
}

ui::Scene BrowserExtensionProgress::scene() {
    std::weak_ptr<BrowserExtensionProgress> weak = weak_from_this();
    // The scene does not keep this object alive; once it is gone the window's content is empty.
    return ui::Scene::WindowGroup(KRTLookUpLocalizedString("Extension Progress"), sceneID_, [weak] {
        auto self = weak.lock();
        return self ? ui::Element(BrowserExtensionProgressView{self}) : ui::Element();
    });
}

void BrowserExtensionProgress::setWindows(ui::AppHost* host, ui::qt::Application* windows) {
    windows_.host = host;
    windows_.windows = windows;
}

void BrowserExtensionProgress::show(std::string what) {
    // The view prefers a failure to the bar, so one left from an earlier run has to go before the
    // new run can be seen.
    failure.set(std::nullopt);
    activity.set(std::move(what));
    followProgress();
    windows_.open(sceneID_, kWindowWidth, kWindowHeight, false);
}

// Activity and fraction keep their last values, since the next show sets both again.
void BrowserExtensionProgress::hide() {
    running.set(Run::none);
    failure.set(std::nullopt);
    windows_.close(sceneID_);
}

void BrowserExtensionProgress::showFailure(const std::string& title, const std::string& message) {
    // With no run left, a Cancel press still waiting in the queue does nothing when its turn
    // comes.
    running.set(Run::none);
    failure.set(std::pair(outside::lm::printableText(title), outside::lm::printableText(message)));
    // Opened here as well, so a failure is shown even if the window was not open.
    windows_.open(sceneID_, kWindowWidth, kWindowHeight, false);
}

void BrowserExtensionProgress::cancel() {
    auto controller = controller_.lock();
    if (!controller) return;
    // The run's own end (announced as cancelled) closes the window.
    if (running.get() == Run::creation) controller->userElectedToCancelExtensionCreation();
    // `running` is read afresh for each check, and at most one value matches; with none, neither
    // request is made.
    if (running.get() == Run::refinement) controller->userElectedToCancelExtensionRefinement();
}

void BrowserExtensionProgress::giveUp() {
    // A Close press that arrives after hide has cleared the failure stops here, so the controller
    // is not asked again.
    if (!failure.get()) return;
    // The completion holds a strong reference, so the window can still be hidden if the controller
    // answers later.
    auto self = shared_from_this();
    if (auto controller = controller_.lock()) controller->userElectedToCancelExtensionAfterFailure([self] { self->hide(); });
    else hide();
}

void BrowserExtensionProgress::didStartCreatingExtension(KRTVimbleExtensionsController&) {
    // show comes before `running` is set, as it is shared by both kinds of run and does not know
    // which one started.
    show(KRTLookUpLocalizedString("Creating extension…"));
    running.set(Run::creation);
}
void BrowserExtensionProgress::didFailToCreateExtension(KRTVimbleExtensionsController&, const std::optional<std::string>& title,
                                                        const std::optional<std::string>& message, const std::string&, bool shouldShow) {
    // A failure that is not meant for the person closes the window as a finished run does.
    // Otherwise a missing title or message becomes an empty text.
    if (!shouldShow) return hide();
    showFailure(title.value_or(""), message.value_or(""));
}
void BrowserExtensionProgress::didFinishCreatingExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::desktop::Extension>&,
                                                          const std::string&, const outside::imaging::ImagePtr&) {
    hide();
}
void BrowserExtensionProgress::didStartRefiningExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::desktop::Extension>&,
                                                         const std::string& name, const outside::imaging::ImagePtr&) {
    // The label is the localized text, a space and the name, so a name of Notes reads "Updating
    // extension… Notes".
    show(KRTLookUpLocalizedString("Updating extension…") + " " + outside::lm::printableText(name));
    running.set(Run::refinement);
}
void BrowserExtensionProgress::didFinishRefiningExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::desktop::Extension>&,
                                                          const std::string&, const outside::imaging::ImagePtr&, bool, bool) {
    hide();
}
void BrowserExtensionProgress::didFailToRefineExtension(KRTVimbleExtensionsController&, const std::shared_ptr<outside::desktop::Extension>&,
                                                        const std::string&, const outside::imaging::ImagePtr&, const std::string& title,
                                                        const std::string& message, const std::string&) {
    // Unlike a failed creation, this announcement has no flag to keep it quiet, so the failure is
    // shown each time.
    showFailure(title, message);
}
void BrowserExtensionProgress::refinementWasCancelledByUser(KRTVimbleExtensionsController&, const std::shared_ptr<outside::desktop::Extension>&,
                                                            const std::string&, const outside::imaging::ImagePtr&) {
    // This is the announced end that cancel relies on to close the window after a refinement.
    hide();
}

ui::Element BrowserExtensionProgressView::body(ui::Context& cx) const {
    const auto done = ui::observe(cx, progress->fraction);
    const auto what = ui::observe(cx, progress->activity);
    const auto running = ui::observe(cx, progress->running);
    const auto failure = ui::observe(cx, progress->failure);
    // In a later turn: the button's action may close the window it stands in.
    std::weak_ptr<BrowserExtensionProgress> weak = progress;
    // Builds a button action from a member function. It holds the object weakly both in the button
    // and in the queued call, so a press whose turn comes after the object is gone does nothing.
    auto later = [weak](void (BrowserExtensionProgress::*act)()) {
        return [weak, act] {
            outside::dispatch::Queue::main()->async([weak, act] {
                if (auto self = weak.lock()) ((*self).*act)();
            });
        };
    };
    // A failure replaces the bar and Cancel entirely, whatever the other values are.
    if (failure)
        return ui::VStack({ui::Text(failure->first).font(ui::Font{ui::Font::Style::headline}),
                           ui::Text(failure->second).accessibilityIdentifier("ExtensionFailureReason"),
                           ui::HStack({ui::Spacer(), ui::Button(KRTLookUpLocalizedString("Close"), later(&BrowserExtensionProgress::giveUp))
                                                         .keyboardShortcut(ui::KeyboardShortcut::defaultAction())
                                                         .accessibilityIdentifier("ExtensionFailureCloseButton")},
                                      8)},
                          10, ui::HorizontalAlignment::leading)
            .padding(16);
    // Without a progress from the controller the bar stands at 0.
    std::vector<ui::Element> items{ui::ProgressView(done.value_or(0.0), ui::Text(what)).accessibilityIdentifier("ExtensionCreationProgress")};
    // Cancel appears only while a run is recorded, since cancel would do nothing otherwise.
    if (running != BrowserExtensionProgress::Run::none)
        items.push_back(ui::HStack({ui::Spacer(), ui::Button(KRTLookUpLocalizedString("Cancel"), later(&BrowserExtensionProgress::cancel), ui::ButtonRole::cancel)
                                                      .accessibilityIdentifier("ExtensionProgressCancelButton")},
                                   8));
    return ui::VStack(std::move(items), 10).padding(16);
}

}  // namespace lumora::browser
