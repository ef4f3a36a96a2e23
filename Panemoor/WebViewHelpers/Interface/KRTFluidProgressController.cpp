/*
 * Drives the bar as a loop: _updateFluidProgressWithProgressStateSource decides whether a load
 * ends or takes another step, _sendUpdateFluidProgressToObservers has the observers draw that
 * step, and animationStepCompleted leads back to the decision. Load events mainly change the phase
 * and flags in the source's state, which the loop reads at its next pass; a loop that stopped in
 * the Stalled phase has to be set going again by the event. Events are ignored while the source
 * has no state, which a start makes it create, and rocket and finish also need a committed load.
 */
#include "Panemoor/WebViewHelpers/Interface/KRTFluidProgressController.h"

#include <algorithm>

#include "Outside/Dispatch/Queue.h"
#include "Panemoor/WebViewHelpers/Interface/URLPanemoorExtras.h"

using Phase = KRTFluidProgressAnimationPhase;
using StatePtr = std::shared_ptr<KRTFluidProgressState>;

void KRTFluidProgressController::registerObserver(const std::shared_ptr<KRTFluidProgressControllerObserver>& observer) {
    if (!observer) return;
    // Entries whose observer is gone lock to null and cannot match, since the observer is non-null
    // here.
    for (const auto& o : observers_)
        if (o.lock() == observer) return;
    observers_.push_back(observer);
}

void KRTFluidProgressController::unregisterObserver(const std::shared_ptr<KRTFluidProgressControllerObserver>& observer) {
    // Also sweeps out entries whose observer is gone; registering and notifying leave them in the
    // list.
    std::erase_if(observers_, [&](const auto& o) { return o.expired() || o.lock() == observer; });
}

// The delegate shares the observer list, which holds an object once. An observer that was
// registered on its own and then made the delegate therefore stops being notified when another
// delegate replaces it.
void KRTFluidProgressController::setDelegate(const std::shared_ptr<KRTFluidProgressControllerDelegate>& delegate) {
    auto old = delegate_.lock();
    if (old == delegate) return;
    if (old) unregisterObserver(old);
    delegate_ = delegate;
    registerObserver(delegate);
}

// Takes strong references up front, so an observer stays alive while the list is walked and may
// register or unregister others without disturbing the iteration.
std::vector<std::shared_ptr<KRTFluidProgressControllerObserver>> KRTFluidProgressController::liveObservers() {
    std::vector<std::shared_ptr<KRTFluidProgressControllerObserver>> live;
    for (const auto& o : observers_)
        if (auto strong = o.lock()) live.push_back(strong);
    return live;
}

KRTFluidProgressController::Source KRTFluidProgressController::currentSource() const {
    auto window = windowDelegate_.lock();
    return window ? window->currentFluidProgressStateSource() : nullptr;
}

// A null source is not current, even when the window delegate is gone and currentSource() is null
// too.
bool KRTFluidProgressController::isCurrent(const Source& source) const { return source && source == currentSource(); }

void KRTFluidProgressController::startFluidProgressWithProgressStateSource(const Source& source) {
    if (!source) return;
    auto existing = source->progressState();
    // The state keeps the text the load was given, so compare with the URL's text as given too.
    auto url = source->expectedOrCurrentURL();
    // A repeated start for the same URL keeps the running bar; going on would replace the state
    // and send the bar back to its beginning.
    if (existing && url && existing->loadURL == lumora_originalDataAsString(*url)) return;
    if (existing && isCurrent(source)) source->clearFluidProgressState();
    bool created = source->createFluidProgressState();
    // A source in the background keeps its new state undrawn; frontmostTabDidChange picks it up
    // when the window shows that source.
    if (!isCurrent(source) || !created) return;
    auto state = source->progressState();
    if (!state) return;
    // Initial must be set before the first step is computed: it keeps a load without progress
    // reports from counting as stalled at once. Computing the step turns it into Loading.
    state->setFluidProgressAnimationPhase(Phase::Initial);
    for (const auto& o : liveObservers()) o->startFluidProgressBar(*this, state, true);
    _updateFluidProgressWithProgressStateSource(source);
}

void KRTFluidProgressController::_updateFluidProgressWithProgressStateSource(Source source) {
    if (!source) source = currentSource();
    auto state = source ? source->progressState() : nullptr;
    if (!state) return;
    auto current = currentSource();
    // Compares the states, not the sources, since the state is what the observers are drawing.
    bool stateIsCurrent = current && current->progressState() == state;
    Phase phase = state->fluidProgressAnimationPhase();
    // A completed load in the Rocket phase is spared so that its final run can be drawn; when that
    // step ends, the phase becomes Complete and the next pass clears the state. A cancelled load
    // ends even during the rocket.
    if (state->hasCanceledLoad || (state->hasCompletedLoad && phase != Phase::Rocket)) {
        if (stateIsCurrent)
            for (const auto& o : liveObservers()) o->finishProgressBar(*this, true);
        source->clearFluidProgressState();
        return;
    }
    // Stalled and Complete stop the loop here: a stalled bar waits for an accepted progress value
    // or the rocket, a complete one for the load to finish.
    if (stateIsCurrent && phase != Phase::Stalled && phase != Phase::Complete) _sendUpdateFluidProgressToObservers(nullptr, state, source, true);
}

void KRTFluidProgressController::_sendUpdateFluidProgressToObservers(const std::vector<std::shared_ptr<KRTFluidProgressControllerObserver>>* only,
                                                                      const StatePtr& state, const Source& source, bool updateAnimationPhase) {
    bool rocket = false;
    if (updateAnimationPhase) {
        state->updateNextFluidProgressAnimation();
        // Remembered per step, because the phase may turn to Rocket while an ordinary step is
        // still being drawn; that step's end must not be taken for the rocket's.
        rocket = state->fluidProgressAnimationPhase() == Phase::Rocket;
    }
    struct Group {
        std::size_t remaining = 0;
        bool anyFinished = false;
    };
    auto group = std::make_shared<Group>();
    auto observers = only ? *only : liveObservers();
    // The extra one stands for this method itself and is given back after the loop. Without it, an
    // observer calling back at once could end the step before the others were asked, and with no
    // observers the step would not end at all.
    group->remaining = observers.size() + 1;
    std::weak_ptr<KRTFluidProgressController> weakSelf = weak_from_this();
    std::weak_ptr<KRTFluidProgressStateSource> weakSource = source;
    auto leave = [group, weakSelf, weakSource, state, updateAnimationPhase, rocket] {
        if (--group->remaining != 0) return;
        // Going through the queue keeps observers that call back at once from recursing into the
        // next step. The weak references let the controller and source go away while a step is
        // being drawn.
        outside::dispatch::Queue::main()->async([group, weakSelf, weakSource, state, updateAnimationPhase, rocket] {
            auto self = weakSelf.lock();
            auto source = weakSource.lock();
            // A step of a state that was replaced meanwhile is over.
            if (!self || !source || source->progressState() != state) return;
            if (updateAnimationPhase && rocket) {
                state->setFluidProgressAnimationPhase(Phase::Complete);
                // If every observer was interrupted, the phase still becomes Complete but nobody
                // is told and the loop rests; a later finish clears the state.
                if (group->anyFinished)
                    for (const auto& o : self->liveObservers()) o->finishProgressBar(*self, true);
            }
            if (group->anyFinished) self->animationStepCompleted(state);
        });
    };
    for (const auto& o : observers) {
        auto once = std::make_shared<bool>(false);
        o->updateFluidProgressBar(*this, state, [group, leave, once](bool finished) {
            // A second call from the same observer is dropped, as it would count down in place of
            // one still drawing.
            if (std::exchange(*once, true)) return;
            group->anyFinished = group->anyFinished || finished;
            leave();
        });
    }
    leave();
}

void KRTFluidProgressController::animationStepCompleted(const StatePtr& state) {
    if (!state) return;
    if (state->fluidProgressAnimationPhase() == Phase::Complete) {
        if (auto window = windowDelegate_.lock()) window->fluidProgressRocketAnimationDidComplete();
    } else if (state->fluidProgressAnimationPhase() == Phase::Deceleration) {
        // The slow creep lasts one step. A progress value accepted meanwhile has already set the
        // phase back to Loading, so the loop then goes on instead of stalling.
        state->setFluidProgressAnimationPhase(Phase::Stalled);
    }
    _updateFluidProgressWithProgressStateSource(nullptr);
}

void KRTFluidProgressController::updateFluidProgressWithProgressStateSource(const Source& source) {
    auto state = source ? source->progressState() : nullptr;
    if (!state) return;
    Phase phase = state->fluidProgressAnimationPhase();
    if (phase == Phase::Rocket || phase == Phase::Complete || state->hasCompletedLoad) return;
    double estimate = source->estimatedProgress();
    if (estimate == 1.0) return startRocketEffectWithProgressStateSource(source);
    // Read before the value is handed over, because accepting it changes the phase to Loading. If
    // the value is refused, the phase stays Stalled and the pass below draws nothing.
    bool wasStalled = phase == Phase::Stalled;
    state->setPageloomProgressValue(estimate);
    if (wasStalled) _updateFluidProgressWithProgressStateSource(source);
}

void KRTFluidProgressController::progressStateSourceDidCommitLoad(const Source& source, bool loadingSingleResource) {
    auto state = source ? source->progressState() : nullptr;
    if (!state) return;
    // Switches the existing state, so later steps follow the engine's value instead of the fitted
    // line.
    if (loadingSingleResource) state->setFluidProgressType(1);
    state->hasCommittedLoad = true;
}

void KRTFluidProgressController::startRocketEffectWithProgressStateSource(const Source& source) {
    auto state = source ? source->progressState() : nullptr;
    if (!state || !state->hasCommittedLoad || source->hasFailedURL()) return;
    Phase phase = state->fluidProgressAnimationPhase();
    if (phase == Phase::Rocket || phase == Phase::Complete) return;
    if (isCurrent(source)) {
        state->setFluidProgressAnimationPhase(Phase::Rocket);
        // A running loop picks the rocket up at its next step.
        if (phase == Phase::Stalled) _updateFluidProgressWithProgressStateSource(source);
    } else {
        // Nothing is drawn for a source in the background, so it skips the rocket. Its state is
        // cleared here only if the load has completed; otherwise finishing does it.
        state->setFluidProgressAnimationPhase(Phase::Complete);
        _updateFluidProgressWithProgressStateSource(source);
    }
}

void KRTFluidProgressController::finishFluidProgressWithProgressStateSource(const Source& source) {
    auto state = source ? source->progressState() : nullptr;
    if (!state || !state->hasCommittedLoad) return;
    state->hasCompletedLoad = true;
    Phase phase = state->fluidProgressAnimationPhase();
    bool current = isCurrent(source);
    // The running rocket of the visible bar ends it.
    if (current && phase == Phase::Rocket) return;
    if (phase == Phase::Complete || !current || source->hasFailedURL()) {
        // Left at Rocket, the state of a background load would be spared by the pass below and
        // never cleared by it.
        if (phase == Phase::Rocket) state->setFluidProgressAnimationPhase(Phase::Complete);
        _updateFluidProgressWithProgressStateSource(source);
    } else {
        startRocketEffectWithProgressStateSource(source);
    }
}

void KRTFluidProgressController::cancelFluidProgressWithProgressStateSource(const Source& source) {
    auto state = source ? source->progressState() : nullptr;
    if (!state) return;
    // Unlike finishing, cancelling needs no committed load.
    state->hasCanceledLoad = true;
    _updateFluidProgressWithProgressStateSource(source);
}

void KRTFluidProgressController::frontmostTabDidChange() {
    auto source = currentSource();
    auto state = source ? source->progressState() : nullptr;
    if (!state) {
        for (const auto& o : liveObservers()) o->finishProgressBar(*this, false);
        return;
    }
    for (const auto& o : liveObservers()) o->startFluidProgressBar(*this, state, false);
    if (!state->isFluidProgressStalled()) {
        // The next step then starts from the stored bar value instead of 0.
        state->shouldAnimateUsingInitialPosition = true;
        _updateFluidProgressWithProgressStateSource(nullptr);
    } else {
        // The state may still say Loading although its last report is too old. Marking it Stalled
        // lets the next accepted value restart the loop; until then the bar is placed without a
        // step.
        state->setFluidProgressAnimationPhase(Phase::Stalled);
        state->updateFluidProgressValue();
        for (const auto& o : liveObservers()) o->setProgressToCurrentPosition(*this, state);
    }
}

void KRTFluidProgressController::setProgressAnimationSuppressed(bool suppressed, const Source& given, bool animated) {
    Source source = given ? given : currentSource();
    auto state = source ? source->progressState() : nullptr;
    if (!state) return;
    for (const auto& o : liveObservers()) o->suppressProgressAnimation(*this, suppressed, state, animated);
    // Sends the step already computed once more, without advancing the phase; its end continues
    // the loop as usual.
    if (state->fluidProgressAnimationPhase() != Phase::Complete) _sendUpdateFluidProgressToObservers(nullptr, state, source, false);
}
