// A symbol image with a variable value (a level from 0 to 1) that can follow a progress: while
// it observes one, the symbol fills further as the progress advances, with a linear animation.
// With an action it is a button. `KRTAnimatableSymbol` forwards its properties to an
// observable model that the declarative content `AnimatableSymbolContent` draws.
//
// Main queue; a progress reported on another thread changes the model there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Progress.h"
#include "Outside/UI/UI.h"
#include "Outside/UI/View.h"
#include "Panemoor/WebViewHelpers/Interface/RangeSet.h"

class AnimatableSymbolModel {
public:
    AnimatableSymbolModel(std::string symbolName, double fontSize) : symbolName(std::move(symbolName)), fontSize(fontSize) {}

    // Each notifies only on a real change.
    outside::Observable<double> variableValue{0};
    outside::Observable<bool> shouldAnimate{false};
    outside::Observable<std::string> symbolName;
    outside::Observable<double> fontSize;

    // An action has no equality: every assignment is a change.
    const std::function<void()>& action() const { return action_; }
    void setAction(std::function<void()> action) {
        action_ = std::move(action);
        actionGeneration.set(actionGeneration.get() + 1);
    }
    outside::Observable<std::uint64_t> actionGeneration{0};

private:
    std::function<void()> action_;
};

struct AnimatableSymbolContent {
    std::shared_ptr<AnimatableSymbolModel> model;
    outside::ui::Element body(outside::ui::Context& cx) const;
};

// A toolkit view whose one subview, pinned to its four edges, hosts the declarative content.
class KRTAnimatableSymbol : public outside::ui::View, public std::enable_shared_from_this<KRTAnimatableSymbol> {
public:
    static std::shared_ptr<KRTAnimatableSymbol> make(std::string symbolName, double fontSize);
    ~KRTAnimatableSymbol() override { stopObservingProgress(); }

    std::string symbolName() const { return model_->symbolName.get(); }
    void setSymbolName(std::string name) { model_->symbolName.set(std::move(name)); }
    double variableValue() const { return model_->variableValue.get(); }
    void setVariableValue(double value) { model_->variableValue.set(value); }
    double fontSize() const { return model_->fontSize.get(); }
    void setFontSize(double size) { model_->fontSize.set(size); }
    const std::function<void()>& action() const { return model_->action(); }
    void setAction(std::function<void()> action) { model_->setAction(std::move(action)); }

    // Follows the progress from now on (its current fraction at once); later changes animate.
    // Observing another progress ends the first observation.
    void startObservingProgress(outside::Progress& progress);
    // Keeps the last fraction shown, and the animation on.
    void stopObservingProgress();

    // The hosting view of `AnimatableSymbolContent`, the view's only subview.
    const std::shared_ptr<outside::ui::View>& hostingView() const { return hostingView_; }
    const std::shared_ptr<AnimatableSymbolModel>& model() const { return model_; }

private:
    explicit KRTAnimatableSymbol(std::shared_ptr<AnimatableSymbolModel> model);
    std::shared_ptr<AnimatableSymbolModel> model_;
    std::shared_ptr<outside::ui::View> hostingView_;
    std::optional<outside::Subscription> progressObservation_;
};
