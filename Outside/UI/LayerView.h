// Views of the desktop toolkit that draw themselves with layers, and their place in the
// declarative tree.
//
// A `LayerHostingView` is an object of the app's own: a rectangle with a root layer, laid out
// by the toolkit (`layout()`, after its size changed) and drawn from its layers. Its
// coordinates have their origin at the bottom left with y growing upwards and angles counted
// counter-clockwise from the positive x axis; the renderer turns them into the window's. Every
// layer fills its view (layers have no frame of their own): its background colour covers the
// view's bounds, its opacity dims it and its sublayers, and its scale ("transform.scale")
// enlarges or shrinks it about the view's centre. A `ShapeLayer` strokes and fills a path of
// lines and arcs with a line width, cap and join. A layer's opacity, scale and a shape's stroke
// end can be animated by a `BasicAnimation` kept under a key. `hostedView(view)` is the element
// that shows a view: the Qt renderer gives the view the size it is laid out at, lays it out and
// draws its layers, stepping the animations that run. A view can also stand at a frame of an
// overlay window (`Outside/UI/OverlayWindow.h`) until it is removed from it.
//
// Main queue only.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/UI/Element.h"
#include "Outside/UI/Style.h"

namespace outside::ui {

struct LayerPoint {
    double x = 0, y = 0;
    bool operator==(const LayerPoint&) const = default;
};

// Lines and arcs in the order added. A line runs from the current point (where the last line or
// arc ended, or the point moved to) to its point; moving starts a new piece at a point. An arc
// goes around its centre from its start angle to its end angle (radians) in the direction
// given, as a piece of its own; `clockwise` is seen with y growing upwards.
class Path {
public:
    struct Arc {
        LayerPoint center;
        double radius = 0;
        double startAngle = 0, endAngle = 0;
        bool clockwise = false;
        // The signed angle swept: negative clockwise, never more than a full turn.
        double sweep() const;
        bool operator==(const Arc&) const = default;
    };
    struct Element {
        enum class Kind : std::uint8_t { move, line, arc };
        Kind kind = Kind::move;
        LayerPoint point;  // a move's or a line's end
        Arc arc;           // an arc's
        bool operator==(const Element&) const = default;
    };
    void moveToPoint(LayerPoint point);
    // A line from the current point; a path that has none yet starts at `point`.
    void addLineToPoint(LayerPoint point);
    void addArc(LayerPoint center, double radius, double startAngle, double endAngle, bool clockwise);
    const std::vector<Element>& elements() const { return elements_; }
    // The arcs alone, in their order.
    const std::vector<Arc>& arcs() const { return arcs_; }
    // The first `fraction` (0...1) of the path's length.
    Path trimmed(double fraction) const;
    bool operator==(const Path&) const = default;

private:
    void add(Element element);
    std::vector<Element> elements_;
    std::vector<Arc> arcs_;
};

// A colour as a layer draws it: the colour at an alpha (0...1) of its own.
struct LayerColor {
    Color color = Color::clear();
    double alpha = 1;
    bool operator==(const LayerColor&) const = default;
};

enum class LineCap : std::uint8_t { butt, round, square };
enum class LineJoin : std::uint8_t { miter, round, bevel };

enum class TimingFunction : std::uint8_t { linear, easeOut };

using LayerClock = std::chrono::steady_clock;

// A change of one animatable property ("opacity", "transform.scale", a shape's "strokeEnd")
// from a value to another over a duration.
struct BasicAnimation {
    std::string keyPath;
    double fromValue = 0, toValue = 0;
    std::chrono::duration<double> duration{0.25};
    TimingFunction timingFunction = TimingFunction::linear;
    LayerClock::time_point beginTime{};  // set when the animation is added to a layer

    // The value `elapsed` after the beginning (the end value once it is over).
    double valueAt(std::chrono::duration<double> elapsed) const;
    bool isOver(LayerClock::time_point now) const { return now - beginTime >= duration; }
};

class LayerHostingView;

class Layer {
public:
    virtual ~Layer();
    void addSublayer(std::shared_ptr<Layer> layer);
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    // Asks the view the layer is in (if any) to be drawn again.
    void setNeedsDisplay();

    // Clear by default: nothing is drawn under the sublayers.
    const LayerColor& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(LayerColor color);
    // 0...1, multiplied into everything the layer draws, its sublayers too.
    double opacity() const { return opacity_; }
    void setOpacity(double opacity);

    // Adds an animation beginning `now` under `key`, in place of one still under that key.
    void addAnimation(BasicAnimation animation, const std::string& key, LayerClock::time_point now = LayerClock::now());
    const BasicAnimation* animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    // Takes away the animations that are over; true while one still runs.
    bool removeFinishedAnimations(LayerClock::time_point now);
    // The value drawn at `now`: that of the running animation of `keyPath` added last, else the
    // model's `value`.
    double presentationValue(const std::string& keyPath, double value, LayerClock::time_point now) const;
    double presentationOpacity(LayerClock::time_point now) const;
    // The model's scale is 1: a layer is drawn at another scale only while one is animated.
    double presentationScale(LayerClock::time_point now) const;

protected:
    // Every property change asks for a redraw.
    template <class T>
    void changed(T& property, T value) {
        property = std::move(value);
        setNeedsDisplay();
    }

private:
    friend class LayerHostingView;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    Layer* superlayer_ = nullptr;
    LayerHostingView* view_ = nullptr;  // for a view's root layer
    LayerColor backgroundColor_{Color::clear()};
    double opacity_ = 1;
    std::map<std::string, BasicAnimation> animations_;
};

class ShapeLayer final : public Layer {
public:
    const std::optional<Path>& path() const { return path_; }
    void setPath(std::optional<Path> path);
    const LayerColor& fillColor() const { return fillColor_; }
    void setFillColor(LayerColor color);
    const LayerColor& strokeColor() const { return strokeColor_; }
    void setStrokeColor(LayerColor color);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width);
    // The model's stroke end, as set (the drawing keeps to 0...1).
    double strokeEnd() const { return strokeEnd_; }
    void setStrokeEnd(double end);
    LineCap lineCap() const { return lineCap_; }
    void setLineCap(LineCap cap);
    LineJoin lineJoin() const { return lineJoin_; }
    void setLineJoin(LineJoin join);
    bool allowsEdgeAntialiasing() const { return allowsEdgeAntialiasing_; }
    void setAllowsEdgeAntialiasing(bool allows);

    // The stroke end drawn at `now`: a running stroke-end animation's value, else the model's,
    // kept to 0...1.
    double presentationStrokeEnd(LayerClock::time_point now) const;

private:
    std::optional<Path> path_;
    LayerColor fillColor_{Color{Color::Kind::black}};
    LayerColor strokeColor_{Color::clear()};
    double lineWidth_ = 1;
    double strokeEnd_ = 1;
    LineCap lineCap_ = LineCap::butt;
    LineJoin lineJoin_ = LineJoin::miter;
    bool allowsEdgeAntialiasing_ = false;
};

class OverlayWindow;

class LayerHostingView {
public:
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Rect&) const = default;
    };
    explicit LayerHostingView(Rect frame);
    virtual ~LayerHostingView();
    LayerHostingView(const LayerHostingView&) = delete;
    LayerHostingView& operator=(const LayerHostingView&) = delete;

    // In the coordinates of what it stands in (an overlay window's: from its top left).
    const Rect& frame() const { return frame_; }
    Rect bounds() const { return {0, 0, frame_.width, frame_.height}; }
    // A new size marks the view for layout.
    void setFrameSize(double width, double height);
    void setFrameOrigin(double x, double y);
    // Runs `layout()` when the view is marked for it.
    void layoutSubtreeIfNeeded();
    bool needsLayout() const { return needsLayout_; }

    // A layer-backed view has a root layer (made when it becomes layer-backed) that its
    // sublayers draw in.
    bool wantsLayer() const { return static_cast<bool>(layer_); }
    void setWantsLayer(bool wants);
    const std::shared_ptr<Layer>& layer() const { return layer_; }
    // The view's alpha: its root layer's opacity (1 for a view without a layer, which ignores a
    // new one).
    double alphaValue() const { return layer_ ? layer_->opacity() : 1; }
    void setAlphaValue(double alpha);

    // The overlay window the view stands in, if any; removing it from there takes it out of
    // sight (and lets the window go when it held nothing else).
    OverlayWindow* superview() const { return superview_; }
    void removeFromSuperview();

    // Told whenever a layer of the view asks to be drawn again (the renderer redraws).
    void setDisplayHandler(std::function<void()> handler) { displayHandler_ = std::move(handler); }
    void setNeedsDisplay() {
        if (displayHandler_) displayHandler_();
    }

protected:
    // The toolkit's own layout; a view that overrides it calls it first.
    virtual void layout();

private:
    friend class OverlayWindow;
    Rect frame_;
    OverlayWindow* superview_ = nullptr;
    bool needsLayout_ = true;
    std::shared_ptr<Layer> layer_;
    std::function<void()> displayHandler_;
};

// The "hostedView" hint of the element that shows a view (compared by identity).
struct HostedView {
    std::shared_ptr<LayerHostingView> view;
    bool operator==(const HostedView&) const = default;
};

// Shows `view`, sized by the frame around it.
Element hostedView(std::shared_ptr<LayerHostingView> view);

}  // namespace outside::ui
