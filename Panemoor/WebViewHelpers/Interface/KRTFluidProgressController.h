// Turns the load events of whatever loads (a tab, a page translation) into the steps of a
// smoothly moving progress bar, and hands each step to its observers, which draw it. Only the
// source the window shows (the window delegate's current source) draws; a load elsewhere ends
// without drawing. A step runs until every observer has called back; when all were
// interrupted, the loop waits for the next event.
//
// Main queue only. Observers, the delegate and the window delegate are held weakly.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/URL.h"
#include "Panemoor/WebViewHelpers/Interface/KRTFluidProgressState.h"

class KRTFluidProgressController;

// Whatever loads.
class KRTFluidProgressStateSource {
public:
    virtual ~KRTFluidProgressStateSource() = default;
    // Makes a new state (the source chooses its type) and answers whether it did.
    virtual bool createFluidProgressState() = 0;
    virtual void clearFluidProgressState() = 0;
    virtual std::shared_ptr<KRTFluidProgressState> progressState() = 0;
    // The URL being loaded; nothing when there is none.
    virtual std::optional<outside::URL> expectedOrCurrentURL() = 0;
    // The engine's estimate, 0...1.
    virtual double estimatedProgress() = 0;
    virtual bool hasFailedURL() = 0;
};

class KRTFluidProgressControllerObserver {
public:
    virtual ~KRTFluidProgressControllerObserver() = default;
    virtual void startFluidProgressBar(KRTFluidProgressController&, const std::shared_ptr<KRTFluidProgressState>&, bool animateFillFade) = 0;
    virtual void finishProgressBar(KRTFluidProgressController&, bool animateFillFade) = 0;
    virtual void setProgressToCurrentPosition(KRTFluidProgressController&, const std::shared_ptr<KRTFluidProgressState>&) = 0;
    // Draws the state's next step; `completion` must be called exactly once, with whether the
    // step ran to its end.
    virtual void updateFluidProgressBar(KRTFluidProgressController&, const std::shared_ptr<KRTFluidProgressState>&,
                                        std::function<void(bool finished)> completion) = 0;
    virtual void suppressProgressAnimation(KRTFluidProgressController&, bool, const std::shared_ptr<KRTFluidProgressState>&, bool) {}
};
using KRTFluidProgressControllerDelegate = KRTFluidProgressControllerObserver;

class KRTFluidProgressControllerWindowDelegate {
public:
    virtual ~KRTFluidProgressControllerWindowDelegate() = default;
    // The source whose bar the window shows (the frontmost tab's).
    virtual std::shared_ptr<KRTFluidProgressStateSource> currentFluidProgressStateSource() = 0;
    virtual void fluidProgressRocketAnimationDidComplete() = 0;
};

class KRTFluidProgressController : public std::enable_shared_from_this<KRTFluidProgressController> {
public:
    using Source = std::shared_ptr<KRTFluidProgressStateSource>;

    static std::shared_ptr<KRTFluidProgressController> make() { return std::shared_ptr<KRTFluidProgressController>(new KRTFluidProgressController()); }

    void registerObserver(const std::shared_ptr<KRTFluidProgressControllerObserver>& observer);
    void unregisterObserver(const std::shared_ptr<KRTFluidProgressControllerObserver>& observer);
    // The delegate is one of the observers.
    void setDelegate(const std::shared_ptr<KRTFluidProgressControllerDelegate>& delegate);
    std::shared_ptr<KRTFluidProgressControllerDelegate> delegate() const { return delegate_.lock(); }
    void setWindowDelegate(std::weak_ptr<KRTFluidProgressControllerWindowDelegate> windowDelegate) { windowDelegate_ = std::move(windowDelegate); }
    std::shared_ptr<KRTFluidProgressControllerWindowDelegate> windowDelegate() const { return windowDelegate_.lock(); }

    void startFluidProgressWithProgressStateSource(const Source& source);
    // On every progress report of the engine.
    void updateFluidProgressWithProgressStateSource(const Source& source);
    void progressStateSourceDidCommitLoad(const Source& source, bool loadingSingleResource);
    void finishFluidProgressWithProgressStateSource(const Source& source);
    void cancelFluidProgressWithProgressStateSource(const Source& source);
    void startRocketEffectWithProgressStateSource(const Source& source);
    void frontmostTabDidChange();
    // No source: the current one.
    void setProgressAnimationSuppressed(bool suppressed, const Source& source, bool animated);
    void animationStepCompleted(const std::shared_ptr<KRTFluidProgressState>& state);

private:
    KRTFluidProgressController() = default;
    Source currentSource() const;
    bool isCurrent(const Source& source) const;
    std::vector<std::shared_ptr<KRTFluidProgressControllerObserver>> liveObservers();
    void _updateFluidProgressWithProgressStateSource(Source source);
    // Sends the state's step to `observers` (null: all of them), computing a new step first when
    // `updateAnimationPhase` is set, and goes on when every one of them has called back.
    void _sendUpdateFluidProgressToObservers(const std::vector<std::shared_ptr<KRTFluidProgressControllerObserver>>* observers,
                                             const std::shared_ptr<KRTFluidProgressState>& state, const Source& source,
                                             bool updateAnimationPhase);

    std::vector<std::weak_ptr<KRTFluidProgressControllerObserver>> observers_;
    std::weak_ptr<KRTFluidProgressControllerDelegate> delegate_;
    std::weak_ptr<KRTFluidProgressControllerWindowDelegate> windowDelegate_;
};
