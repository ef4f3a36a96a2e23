// A small progress ring that sits in a line of text and takes its size from the line's font:
// the countdown of a verification code. The ring is a square of the line's height (14 points
// while no font is given) with a stroke of 3/14 of the line height the ring was made at. The
// line height is the face the environment's font resolves to in the environment's font
// resolution context: ascender + |descender| + leading, rounded up to a whole point; it is
// measured when the ring first shows and again whenever the font or the text size setting
// changes, and kept while there is no font.
//
// The ring is drawn by `_VXProgressView`, a layer-backed view of the desktop toolkit with a
// grey track and a green arc filling clockwise from the top, which `_VXProgressViewRepresentable`
// places in the declarative tree: made once, with the first value drawn at once, and told every
// later value, which it animates over a second from the previous one (values above 1 draw a
// full ring, values below 0 an empty one).
//
// Main queue.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <string>

#include "Outside/UI/LayerView.h"
#include "Outside/UI/UI.h"

// The ring's view: a track layer and, above it, the progress layer, both stroked `thickness`
// points wide. The stroke width is the one the view was made with.
class _VXProgressView final : public outside::ui::LayerHostingView {
public:
    // The key the arc's animation runs under: a new one replaces one still running.
    static constexpr const char* progressAnimationKey = "progressAnimation";

    _VXProgressView(double value, double thickness);

    const std::shared_ptr<outside::ui::ShapeLayer>& backgroundLayer() const { return backgroundLayer_; }
    const std::shared_ptr<outside::ui::ShapeLayer>& progressLayer() const { return progressLayer_; }
    double thickness() const { return thickness_; }
    // The last fraction received, unclamped.
    double value() const { return value_; }
    void setValue(double value) { value_ = value; }

    void configureLayers();
    void updateColors();
    void updatePath();
    // Moves the arc over a second from the previous target to the value (kept to 0...1).
    void animateToValue(outside::ui::LayerClock::time_point now = outside::ui::LayerClock::now());

protected:
    void layout() override;

private:
    std::shared_ptr<outside::ui::ShapeLayer> backgroundLayer_;
    std::shared_ptr<outside::ui::ShapeLayer> progressLayer_;
    double thickness_;
    double value_;
};

// Places the ring's view: makes it once with the value and the thickness, and gives every
// later value to it (the thickness stays the one it was made with).
struct _VXProgressViewRepresentable {
    double value = 0;
    double thickness = 3;

    std::shared_ptr<_VXProgressView> makeView() const;
    void updateView(_VXProgressView& view) const;
    outside::ui::Element body(outside::ui::Context& cx) const;
};

// What the ring's size is made of, whatever the type of its value.
struct VXProgressViewMetrics {
    static constexpr double defaultLineHeight = 14;
    // The height of a line of `font` resolved in `context`, in whole points; none without a font
    // (or a face for it), where the ring keeps its last height.
    static std::optional<double> lineHeight(const std::optional<outside::ui::Font>& font, const outside::ui::FontResolutionContext& context);
    static double thickness(double lineHeight) { return lineHeight / 14 * 3; }
    friend bool operator==(const VXProgressViewMetrics&, const VXProgressViewMetrics&) = default;
};

// The ring for a fraction of any floating-point type (float, double or long double).
template <std::floating_point Value = double>
struct VXProgressView : VXProgressViewMetrics {
    Value value = 0;

    VXProgressView(Value fraction = 0) : value(fraction) {}
    // Sets the ring's line height (its view state) from the environment's font, resolved in
    // the environment's font resolution context; without a font (or a face) it stays.
    void updateLineHeight(const outside::ui::State<double>& lineHeight, const std::optional<outside::ui::Font>& font,
                          const outside::ui::FontResolutionContext& context) const;
    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXProgressView&, const VXProgressView&) = default;
};

extern template struct VXProgressView<float>;
extern template struct VXProgressView<double>;
extern template struct VXProgressView<long double>;
