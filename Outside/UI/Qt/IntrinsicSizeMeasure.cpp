// The intrinsic content size of an element as this renderer lays it out: the element is
// rendered, off screen and never shown, and its widgets' preferred size is the answer. It is
// the measure of every process that loads this library and has a widget application.
#include <QApplication>
#include <QLayout>
#include <QWidget>

#include "Outside/UI/IntrinsicSize.h"
#include "Outside/UI/Qt/Renderer.h"

namespace outside::ui::qt {

namespace {

std::optional<LayoutSize> measure(const Element& element, const EnvironmentValues& environment) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return std::nullopt;
    ViewGraph graph(element, environment);
    Renderer renderer(graph);
    renderer.render();
    QWidget* root = renderer.widget();
    if (!root) return std::nullopt;
    if (QLayout* layout = root->layout()) layout->activate();
    const QSize preferred = root->sizeHint().expandedTo(root->minimumSizeHint());
    return LayoutSize{double(std::max(preferred.width(), 0)), double(std::max(preferred.height(), 0))};
}

[[maybe_unused]] const bool installed = [] {
    setIntrinsicSizeMeasure(measure);
    return true;
}();

}  // namespace

}  // namespace outside::ui::qt
