#include "Lockwell/SharedComponents/VXProgressView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace outside::ui;

namespace {

constexpr double ringDegree = std::numbers::pi / 180;

}  // namespace

_VXProgressView::_VXProgressView(double value, double thickness)
    : LayerHostingView(Rect{}),
      backgroundLayer_(std::make_shared<ShapeLayer>()),
      progressLayer_(std::make_shared<ShapeLayer>()),
      thickness_(thickness),
      value_(value) {
    configureLayers();
}

void _VXProgressView::configureLayers() {
    setWantsLayer(true);
    backgroundLayer_->setFillColor({Color::clear()});
    backgroundLayer_->setLineWidth(thickness_);
    backgroundLayer_->setLineCap(LineCap::round);
    backgroundLayer_->setAllowsEdgeAntialiasing(true);
    layer()->addSublayer(backgroundLayer_);

    progressLayer_->setFillColor({Color::clear()});
    progressLayer_->setLineWidth(thickness_);
    progressLayer_->setStrokeEnd(value_);  // as given: the layer draws no more than the whole path
    progressLayer_->setLineCap(LineCap::round);
    progressLayer_->setAllowsEdgeAntialiasing(true);
    layer()->addSublayer(progressLayer_);

    updateColors();
    updatePath();
}

void _VXProgressView::updateColors() {
    backgroundLayer_->setStrokeColor({Color{Color::Kind::gray}, 0.2});
    progressLayer_->setStrokeColor({Color::green()});
}

void _VXProgressView::updatePath() {
    const Rect b = bounds();
    // Half the stroke lies outside the radius: the ring stays inside the bounds.
    const double radius = (std::min(b.width, b.height) - thickness_) * 0.5;
    Path path;
    // A full circle from the top, clockwise.
    path.addArc({b.x + b.width / 2, b.y + b.height / 2}, radius, 90 * ringDegree, -270 * ringDegree, true);
    backgroundLayer_->setPath(path);
    progressLayer_->setPath(path);
}

void _VXProgressView::animateToValue(LayerClock::time_point now) {
    BasicAnimation animation;
    animation.keyPath = "strokeEnd";
    // From the previous target (the model's), not from where the arc is on screen.
    animation.fromValue = progressLayer_->strokeEnd();
    animation.toValue = std::clamp(value_, 0.0, 1.0);
    animation.duration = std::chrono::seconds(1);
    animation.timingFunction = value_ == 0 ? TimingFunction::easeOut : TimingFunction::linear;
    progressLayer_->setStrokeEnd(value_);
    progressLayer_->addAnimation(std::move(animation), progressAnimationKey, now);
}

void _VXProgressView::layout() {
    LayerHostingView::layout();
    updateColors();
    updatePath();
}

std::shared_ptr<_VXProgressView> _VXProgressViewRepresentable::makeView() const { return std::make_shared<_VXProgressView>(value, thickness); }

void _VXProgressViewRepresentable::updateView(_VXProgressView& view) const {
    view.setValue(value);
    view.animateToValue();
}

Element _VXProgressViewRepresentable::body(Context& cx) const {
    // Made when the ring is first shown, drawn at its first value; every later evaluation is an
    // update (this value has no `==`, so every evaluation of the ring's view reaches it).
    bool made = false;
    auto view = cx.lazyState<std::shared_ptr<_VXProgressView>>("view", [&] {
        made = true;
        return makeView();
    });
    if (!made) updateView(*view.get());
    return hostedView(view.get());
}

std::optional<double> VXProgressViewMetrics::lineHeight(const std::optional<Font>& font, const FontResolutionContext& context) {
    if (!font) return std::nullopt;
    const auto face = context.resolve(*font);
    if (!face) return std::nullopt;
    // A hair below a whole point stays that point (16.0000001 from the face's fixed point is 16).
    return std::ceil(face->ascender + std::abs(face->descender) + face->leading - 1e-9);
}

template <std::floating_point Value>
void VXProgressView<Value>::updateLineHeight(const State<double>& height, const std::optional<Font>& font,
                                             const FontResolutionContext& context) const {
    if (auto measured = lineHeight(font, context)) height.set(*measured);
}

template <std::floating_point Value>
Element VXProgressView<Value>::body(Context& cx) const {
    auto height = cx.state<double>("lineHeight", defaultLineHeight);
    const auto font = cx.environment(env::font);
    const auto context = cx.environment(env::fontResolutionContext);
    const DynamicTypeSize textSize = cx.environment(env::dynamicTypeSize);
    // The height follows the font when the ring is first shown and whenever the font or the
    // text size changes.
    auto updateLineHeight = [self = *this, height, font, context] { self.updateLineHeight(height, font, context); };
    const double side = height.get();
    // The bridge takes the toolkit's own length type.
    const Element bridge = _VXProgressViewRepresentable{static_cast<double>(value), thickness(side)};
    return bridge.frame(side, side)
        .onAppear(updateLineHeight)
        .template onChange<std::optional<Font>>(font, [updateLineHeight](const std::optional<Font>&, const std::optional<Font>&) { updateLineHeight(); })
        .template onChange<DynamicTypeSize>(textSize, [updateLineHeight](const DynamicTypeSize&, const DynamicTypeSize&) { updateLineHeight(); });
}

template struct VXProgressView<float>;
template struct VXProgressView<double>;
template struct VXProgressView<long double>;
