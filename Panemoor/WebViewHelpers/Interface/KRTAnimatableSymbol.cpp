/*
 * Draws a symbol whose level, size and action come from a shared model, lets a progress drive that
 * level, and turns ranges of characters into ranges of bytes. The view's setters and the progress
 * callback write to the model, and the hosted content observes it. The range conversion does not
 * depend on the view.
 */
#include "Panemoor/WebViewHelpers/Interface/KRTAnimatableSymbol.h"
#include "Panemoor/WebViewHelpers/Interface/_Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>

#include "Outside/UI/Observe.h"

using namespace outside::ui;

Element AnimatableSymbolContent::body(Context& cx) const {
    std::string name = observe(cx, model->symbolName);
    double value = observe(cx, model->variableValue);
    double size = observe(cx, model->fontSize);
    bool animate = observe(cx, model->shouldAnimate);
    // The action itself can't be observed. Reading its generation is what ties the content to a
    // newly assigned action, so this read must stay although its value is not used.
    observe(cx, model->actionGeneration);
    Element image = Image(name).style("variableValue", value).style("symbolVariableValueMode", std::string("draw"));
    if (auto action = model->action()) image = Button(image, action).buttonStyle("plain");
    return image.font(Font::system(size, Font::Weight::bold))
        .foregroundStyle(Color::accent())
        .animation(animate ? AnyTag(std::string("linear:0.5")) : AnyTag());
}

KRTAnimatableSymbol::KRTAnimatableSymbol(std::shared_ptr<AnimatableSymbolModel> model)
    : model_(std::move(model)), hostingView_(makeHostingView(Element(AnimatableSymbolContent{model_}))) {
    hostingView_->translatesAutoresizingMaskIntoConstraints = false;
    addSubview(hostingView_);
    std::vector<LayoutConstraint> pins;
    for (LayoutAttribute edge : {LayoutAttribute::leading, LayoutAttribute::trailing, LayoutAttribute::top, LayoutAttribute::bottom})
        pins.push_back(hostingView_->anchor(edge).constraintEqualToAnchor(anchor(edge)));
    addConstraints(pins);
}

std::shared_ptr<KRTAnimatableSymbol> KRTAnimatableSymbol::make(std::string symbolName, double fontSize) {
    return std::shared_ptr<KRTAnimatableSymbol>(new KRTAnimatableSymbol(std::make_shared<AnimatableSymbolModel>(std::move(symbolName), fontSize)));
}

void KRTAnimatableSymbol::startObservingProgress(outside::Progress& progress) {
    stopObservingProgress();
    // The view owns the subscription, so the callback holds the view weakly; a strong reference
    // would let the two keep each other alive.
    std::weak_ptr<KRTAnimatableSymbol> weak = weak_from_this();
    progressObservation_.emplace(progress.observeFractionCompleted(
        [weak](double fraction) {
            if (auto self = weak.lock()) self->setVariableValue(fraction);
        },
        /*initial=*/true));
    model_->shouldAnimate.set(true);
}

void KRTAnimatableSymbol::stopObservingProgress() {
    if (progressObservation_) progressObservation_->cancel();
    progressObservation_.reset();
}

template <>
RangeSet<std::size_t> RangeSet<std::int64_t>::toAttributedStringRangeSet(const outside::AttributedString& string) const {
    RangeSet<std::size_t> result;
    // Character boundaries as byte offsets: boundary k is where character k begins.
    auto found = lumora_graphemeBoundaries(string.string());
    if (!found) return result;
    const std::vector<std::size_t>& boundaries = *found;
    const auto n = static_cast<std::int64_t>(boundaries.empty() ? 0 : boundaries.size() - 1);
    // The boundaries come from one walk over the string; each range then looks its two up.
    for (const auto& [lower, upper] : ranges_) {
        // The last boundary is the end of the string, so an upper bound of n is valid. With a
        // one-byte character followed by a two-byte one the boundaries are 0, 1, 3 and n is 2:
        // characters 1..<2 become bytes 1..<3. A range reaching outside the string is dropped
        // whole, not clipped.
        if (lower < 0 || lower > n || upper > n) continue;
        result.insert(boundaries[static_cast<std::size_t>(lower)], boundaries[static_cast<std::size_t>(upper)]);
    }
    return result;
}
