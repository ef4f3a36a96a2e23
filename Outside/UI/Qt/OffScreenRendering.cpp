#include "Outside/UI/Qt/_OffScreenRendering.h"

#include <QApplication>
#include <QLayout>
#include <QWidget>

namespace outside::ui::qt {

OffScreenRendering::OffScreenRendering(const Element& element, const EnvironmentValues& environment) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    graph_ = std::make_unique<ViewGraph>(element, environment);
    renderer_ = std::make_unique<Renderer>(*graph_);
    renderer_->render();
    root_ = renderer_->widget();
    if (root_ && root_->layout()) root_->layout()->activate();
}

}  // namespace outside::ui::qt
