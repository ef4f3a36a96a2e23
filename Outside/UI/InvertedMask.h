// The "invertedMask" style hint: a view cut by a shape. The view (its content and its own
// layers) stays visible everywhere but where the shape lies, so what is behind the view shows
// through the hole. The shape is asked of the view's current size each time that size changes;
// only the part of it inside the view's bounds removes anything.
//
// A value type; copies share the shape function, which the renderer calls on the main queue.
#pragma once

#include <functional>
#include <memory>

namespace outside::ui {

struct InvertedMaskShape {
    enum class Kind { circle, roundedRectangle };
    Kind kind = Kind::circle;
    // The square or rectangle the shape fills, in the view's own space (y grows downwards); a
    // circle is the largest one centred in it.
    double x = 0, y = 0, width = 0, height = 0;
    // A rounded rectangle's corner size (continuous corners), whatever its size.
    double cornerWidth = 0, cornerHeight = 0;
    friend bool operator==(const InvertedMaskShape&, const InvertedMaskShape&) = default;
};

struct InvertedMask {
    std::shared_ptr<const std::function<InvertedMaskShape(double width, double height)>> shapeFor;

    static InvertedMask of(std::function<InvertedMaskShape(double width, double height)> shape) {
        return {std::make_shared<const std::function<InvertedMaskShape(double, double)>>(std::move(shape))};
    }
    InvertedMaskShape shape(double width, double height) const { return shapeFor ? (*shapeFor)(width, height) : InvertedMaskShape{}; }
    // The same mask keeps the same function (compared by identity).
    friend bool operator==(const InvertedMask&, const InvertedMask&) = default;
};

}  // namespace outside::ui
