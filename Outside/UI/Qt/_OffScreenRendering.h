// An element rendered by this renderer off screen, never shown, with its widgets laid out at
// their preferred size: what the measures and the image drawing read. The widgets live as long
// as this value. Qt's GUI thread only.
#pragma once

#include <memory>

#include "Outside/UI/Element.h"
#include "Outside/UI/Environment.h"
#include "Outside/UI/Qt/Renderer.h"

class QWidget;

namespace outside::ui::qt {

class OffScreenRendering {
public:
    OffScreenRendering(const Element& element, const EnvironmentValues& environment);
    // The rendered tree's root widget; null without a widget application or without widgets.
    QWidget* root() const { return root_; }

private:
    std::unique_ptr<ViewGraph> graph_;
    std::unique_ptr<Renderer> renderer_;
    QWidget* root_ = nullptr;
};

}  // namespace outside::ui::qt
