/*
 * Computes the geometry, animated values and redraw requests behind layer-drawn views. Setters on
 * a layer store the model value, then climb the superlayers to the root layer, whose view calls
 * its display handler. Drawing reads presentation values instead, which take a running animation's
 * value over the model's. Layers and views refer back to their owners with raw pointers, so the
 * destructors here clear those links. The functions at the end wrap a view or window in an
 * expanding element that carries it as a style hint.
 */
#include "Outside/UI/LayerView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Outside/UI/ForeignWindow.h"
#include "Outside/UI/OverlayWindow.h"
#include "Outside/UI/Views.h"

namespace outside::ui {

namespace {

constexpr double arcFullTurn = 2 * std::numbers::pi;

// The standard ease-out curve: a cubic Bézier from (0, 0) to (1, 1) with control points
// (0, 0) and (0.58, 1), solved for the time by bisection.
double standardEaseOut(double t) {
    // With both control x values within 0...1 the curve's x only grows with s, so 40 halvings
    // close in on the s whose x equals t; the result is the curve's y there. For t = 0.5, s is
    // about 0.63 and the eased value about 0.68.
    constexpr double x2 = 0.58;
    auto bezier = [](double a, double b, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
    };
    double lo = 0, hi = 1, s = t;
    for (int i = 0; i < 40; ++i) {
        s = (lo + hi) / 2;
        if (bezier(0, x2, s) < t) lo = s;
        else hi = s;
    }
    return bezier(0, 1, s);
}

}  // namespace

// The sign must agree with the direction, so an angle difference pointing the other way is taken
// around the long side. Clockwise from 0 to pi/2 gives pi/2 - 2pi = -3pi/2, while
// counter-clockwise gives pi/2.
double Path::Arc::sweep() const {
    double d = endAngle - startAngle;
    if (clockwise) {
        if (d > 0) d = std::fmod(d, arcFullTurn) - arcFullTurn;
        else if (d < -arcFullTurn) d = std::fmod(d, arcFullTurn);
    } else {
        if (d < 0) d = std::fmod(d, arcFullTurn) + arcFullTurn;
        else if (d > arcFullTurn) d = std::fmod(d, arcFullTurn);
    }
    return d;
}

// Every append goes through here, which keeps arcs_ equal to the arc elements in their order. The
// arc is copied before the element is moved away.
void Path::add(Element element) {
    if (element.kind == Element::Kind::arc) arcs_.push_back(element.arc);
    elements_.push_back(std::move(element));
}

void Path::moveToPoint(LayerPoint point) { add({Element::Kind::move, point, {}}); }

void Path::addLineToPoint(LayerPoint point) {
    if (elements_.empty()) moveToPoint(point);
    add({Element::Kind::line, point, {}});
}

void Path::addArc(LayerPoint center, double radius, double startAngle, double endAngle, bool clockwise) {
    add({Element::Kind::arc, {}, {center, radius, startAngle, endAngle, clockwise}});
}

namespace {

LayerPoint arcPoint(const Path::Arc& arc, double angle) {
    return {arc.center.x + arc.radius * std::cos(angle), arc.center.y + arc.radius * std::sin(angle)};
}

}  // namespace

// Keeps whole elements while length remains and cuts the one where it runs out. Lines (0,0) to
// (10,0) to (10,10) at 0.75 have 15 of 20 to spend: the first line uses 10, and the second is cut
// at t = 0.5, ending at (10,5). A fraction of 0 gives an empty path.
Path Path::trimmed(double fraction) const {
    fraction = std::clamp(fraction, 0.0, 1.0);
    // Each element's length, from where the one before it left the current point.
    std::vector<double> lengths;
    LayerPoint current;
    double total = 0;
    for (const auto& e : elements_) {
        double length = 0;
        if (e.kind == Element::Kind::line) length = std::hypot(e.point.x - current.x, e.point.y - current.y);
        if (e.kind == Element::Kind::arc) length = std::abs(e.arc.sweep()) * e.arc.radius;
        current = e.kind == Element::Kind::arc ? arcPoint(e.arc, e.arc.startAngle + e.arc.sweep()) : e.point;
        lengths.push_back(length);
        total += length;
    }
    Path out;
    double left = total * fraction;
    current = {};
    for (std::size_t i = 0; i < elements_.size(); ++i) {
        const auto& e = elements_[i];
        if (left <= 0) break;
        // Moves have length 0, so they are always kept whole here, and the divisions below only
        // see lengths greater than left, which is positive.
        if (lengths[i] <= left) {
            out.add(e);
        } else if (e.kind == Element::Kind::line) {
            const double t = left / lengths[i];
            out.add({Element::Kind::line, {current.x + (e.point.x - current.x) * t, current.y + (e.point.y - current.y) * t}, {}});
        } else {
            // Scaling the signed sweep keeps the cut arc running in its original direction.
            Element part = e;
            part.arc.endAngle = e.arc.startAngle + e.arc.sweep() * (left / lengths[i]);
            out.add(part);
        }
        left -= lengths[i];
        current = e.kind == Element::Kind::arc ? arcPoint(e.arc, e.arc.startAngle + e.arc.sweep()) : e.point;
    }
    return out;
}

double BasicAnimation::valueAt(std::chrono::duration<double> elapsed) const {
    // A zero or negative duration counts as finished, which also avoids dividing by zero. Times
    // before the beginning hold fromValue.
    const double t = duration.count() > 0 ? std::clamp(elapsed.count() / duration.count(), 0.0, 1.0) : 1.0;
    const double eased = timingFunction == TimingFunction::easeOut ? standardEaseOut(t) : t;
    return fromValue + (toValue - fromValue) * eased;
}

// A sublayer kept elsewhere outlives its superlayer as a layer of no view.
Layer::~Layer() {
    // setNeedsDisplay follows superlayer_, so a surviving sublayer must not keep the address of a
    // destroyed parent.
    for (const auto& sub : sublayers_) sub->superlayer_ = nullptr;
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) {
    if (!layer) return;
    layer->superlayer_ = this;
    sublayers_.push_back(std::move(layer));
    setNeedsDisplay();
}

// Only a view's root layer has view_ set, hence the climb. In a tree that belongs to no view the
// request does nothing.
void Layer::setNeedsDisplay() {
    Layer* root = this;
    while (root->superlayer_) root = root->superlayer_;
    if (root->view_) root->view_->setNeedsDisplay();
}

void Layer::setBackgroundColor(LayerColor color) { changed(backgroundColor_, color); }
void Layer::setOpacity(double opacity) { changed(opacity_, std::clamp(opacity, 0.0, 1.0)); }

void Layer::addAnimation(BasicAnimation animation, const std::string& key, LayerClock::time_point now) {
    // Overwrites whatever beginTime the caller filled in; elapsed time is counted from now.
    animation.beginTime = now;
    animations_.insert_or_assign(key, std::move(animation));
    setNeedsDisplay();
}

const BasicAnimation* Layer::animationForKey(const std::string& key) const {
    const auto found = animations_.find(key);
    return found == animations_.end() ? nullptr : &found->second;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& [key, animation] : animations_) keys.push_back(key);
    return keys;
}

bool Layer::removeFinishedAnimations(LayerClock::time_point now) {
    std::erase_if(animations_, [now](const auto& entry) { return entry.second.isOver(now); });
    return !animations_.empty();
}

// Once an animation is over, the drawn value falls back to the model's, not to toValue. With a
// model opacity of 1, a fade to 0 shows 1 again at its end unless the model is set to 0 as well.
double Layer::presentationValue(const std::string& keyPath, double value, LayerClock::time_point now) const {
    // Of several running animations of the property the one added last (the latest begin) wins.
    const BasicAnimation* latest = nullptr;
    for (const auto& [key, animation] : animations_)
        if (animation.keyPath == keyPath && !animation.isOver(now) && (!latest || animation.beginTime >= latest->beginTime))
            latest = &animation;
    return latest ? latest->valueAt(now - latest->beginTime) : value;
}

// Clamped again because an animation's from and to values are not limited the way setOpacity
// limits the model.
double Layer::presentationOpacity(LayerClock::time_point now) const {
    return std::clamp(presentationValue("opacity", opacity_, now), 0.0, 1.0);
}

double Layer::presentationScale(LayerClock::time_point now) const { return presentationValue("transform.scale", 1, now); }

void ShapeLayer::setPath(std::optional<Path> path) { changed(path_, std::move(path)); }
void ShapeLayer::setFillColor(LayerColor color) { changed(fillColor_, color); }
void ShapeLayer::setStrokeColor(LayerColor color) { changed(strokeColor_, color); }
void ShapeLayer::setLineWidth(double width) { changed(lineWidth_, width); }
void ShapeLayer::setStrokeEnd(double end) { changed(strokeEnd_, end); }
void ShapeLayer::setLineCap(LineCap cap) { changed(lineCap_, cap); }
void ShapeLayer::setLineJoin(LineJoin join) { changed(lineJoin_, join); }
void ShapeLayer::setAllowsEdgeAntialiasing(bool allows) { changed(allowsEdgeAntialiasing_, allows); }

double ShapeLayer::presentationStrokeEnd(LayerClock::time_point now) const {
    return std::clamp(presentationValue("strokeEnd", strokeEnd(), now), 0.0, 1.0);
}

LayerHostingView::LayerHostingView(Rect frame) : frame_(frame) {}

LayerHostingView::~LayerHostingView() {
    // The layer is shared and may outlive the view, and a later property change on it would
    // otherwise reach a destroyed view.
    if (layer_) layer_->view_ = nullptr;
}

void LayerHostingView::setFrameOrigin(double x, double y) {
    if (x == frame_.x && y == frame_.y) return;
    frame_.x = x;
    frame_.y = y;
    setNeedsDisplay();
}

void LayerHostingView::setAlphaValue(double alpha) {
    if (layer_) layer_->setOpacity(alpha);
}

void LayerHostingView::removeFromSuperview() {
    if (superview_) superview_->removeSubview(*this);
}

// Changing the size only marks the view; layout() waits for layoutSubtreeIfNeeded, so several
// changes in a row cost one layout.
void LayerHostingView::setFrameSize(double width, double height) {
    if (width == frame_.width && height == frame_.height) return;
    frame_.width = width;
    frame_.height = height;
    needsLayout_ = true;
}

void LayerHostingView::layoutSubtreeIfNeeded() {
    if (!needsLayout_) return;
    // Cleared before the call, so a size change made inside layout() marks the view again for the
    // next pass instead of being lost.
    needsLayout_ = false;
    layout();
}

void LayerHostingView::setWantsLayer(bool wants) {
    if (wants == wantsLayer()) return;
    if (wants) {
        // Each switch to layer-backed starts with a fresh layer; sublayers and animations of an
        // earlier one are not carried over.
        layer_ = std::make_shared<Layer>();
        layer_->view_ = this;
    } else {
        // Unlinked before the reset, since other holders may keep the old layer alive.
        layer_->view_ = nullptr;
        layer_.reset();
    }
    setNeedsDisplay();
}

void LayerHostingView::layout() {}

namespace {

// An empty place that fills the room it is given, as a view without a size of its own does.
Element fillingPlace() {
    Frame fills;
    fills.maxWidth = Frame::infinity;
    fills.maxHeight = Frame::infinity;
    return ZStack({}).frame(fills);
}

}  // namespace

// The hint shares ownership, so the view lives at least as long as an element carrying it.
Element hostedView(std::shared_ptr<LayerHostingView> view) { return fillingPlace().style("hostedView", HostedView{std::move(view)}); }

Element foreignWindow(std::uint64_t windowIdentifier) { return fillingPlace().style("foreignWindow", ForeignWindow{windowIdentifier}); }

Element windowSlot(std::shared_ptr<WindowSlot> slot) { return fillingPlace().style("windowSlot", WindowSlotHint{std::move(slot)}); }

}  // namespace outside::ui
