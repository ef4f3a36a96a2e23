/*
 * Draws the title area of a credential request pane from a configuration that can change while it
 * is on screen. The header and its hosted view share one model; the view observes the model's
 * revision counter and reads the configuration afresh when it draws. A replacement from the pane
 * and a change to a single value both end in a step of that counter. A static initializer
 * registers a factory, through which a pane gets its header from a configuration.
 */
#include "Lockwell/BrowserPanels/VXCredentialRequestPaneHeader.h"

#include "Lockwell/BrowserPanels/VXTarnHeaderContentView.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

VXCredentialRequestPaneHeader::Model::Model(std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> configuration)
    : configuration_(std::move(configuration)) {
    follow();
}

// Two null pointers count as equal; null against a configuration does not. The comparison must run
// before the move, which empties the argument.
void VXCredentialRequestPaneHeader::Model::setConfiguration(std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> configuration) {
    const bool equal = configuration_ == configuration || (configuration_ && configuration && *configuration_ == *configuration);
    // An equal configuration is held too (its later changes are drawn), without a redraw.
    configuration_ = std::move(configuration);
    // Needed for an equal configuration too: it is another object, and later changes arrive on it,
    // not on the one let go.
    follow();
    // Comes last, so an observer woken by the step already reads the new configuration. With the
    // revision at 4, an equal copy leaves 4 and a different one gives 5.
    if (!equal) revision.set(revision.get() + 1);
}

void VXCredentialRequestPaneHeader::Model::follow() {
    // Drops the subscriptions to the previous configuration first; otherwise they would pile up
    // with every replacement. With a null configuration nothing is followed afterwards.
    followed_.clear();
    if (!configuration_) return;
    const auto& raw = configuration_->rawConfiguration();
    auto bump = [this] { revision.set(revision.get() + 1); };
    followed_.push_back(raw->title.observeChanges(bump));
    followed_.push_back(raw->subtitle.observeChanges(bump));
    followed_.push_back(raw->icon.observeChanges(bump));
}

Element VXCredentialRequestPaneHeaderView::body(Context& cx) const {
    observe(cx, model->revision);
    const auto& configuration = model->configuration();
    VXTarnHeaderContentView content;
    // Without a configuration the content keeps its defaults, and the padding still applies.
    if (configuration) {
        content.icon = configuration->icon();
        content.title = configuration->title();
        content.message = configuration->subtitle();
    }
    return Element(content).padding(EdgeInsets{8, 0, 16, 0});
}

// Makes the model before delegating, because the base class is built ahead of `model_` and already
// needs the model for its view.
VXCredentialRequestPaneHeader::VXCredentialRequestPaneHeader(std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> headerConfiguration)
    : VXCredentialRequestPaneHeader(std::make_shared<Model>(std::move(headerConfiguration))) {}

// The hosted view shares the model with the header.
VXCredentialRequestPaneHeader::VXCredentialRequestPaneHeader(std::shared_ptr<Model> model)
    : HZCredentialRequestPaneHeader(Element(VXCredentialRequestPaneHeaderView{model})
                                        .style("verticalCompressionResistancePriority", verticalLayoutPriority)
                                        .style("verticalHuggingPriority", verticalLayoutPriority)
                                        .accessibilityIdentifier("VXCredentialRequestPaneHeader")),
      model_(std::move(model)) {}

std::shared_ptr<VXCredentialRequestPaneHeader> VXCredentialRequestPaneHeader::initWithHeaderConfiguration(
    std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> headerConfiguration) {
    return std::make_shared<VXCredentialRequestPaneHeader>(std::move(headerConfiguration));
}

void VXCredentialRequestPaneHeader::updateWithConfiguration(const std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration>& configuration) {
    model_->setConfiguration(configuration);
}

namespace {
// The variable exists for its initializer: registration runs during static initialization, and the
// comma expression yields true whatever `registerClass` returns.
const bool kHeaderRegistered = (HZCredentialRequestPaneContext::registerClass(
                                    HZCredentialRequestPaneContext::headerClassName,
                                    [](std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> configuration) -> std::shared_ptr<HZCredentialRequestPaneHeader> {
                                        return VXCredentialRequestPaneHeader::initWithHeaderConfiguration(std::move(configuration));
                                    }),
                                true);
}  // namespace
