// The header this library draws for the request panes of the authorization panel (the
// security key panes, the PIN pane, the error panes): the credential sheets' own header
// (`VXTarnHeaderContentView`) with the configuration's icon, title and subtitle, 8 points
// below the pane's top and 16 above what follows. It is redrawn when one of the values
// changes (a wrong PIN's subtitle, say) and when the pane hands it a different configuration;
// an equal one takes the place of the one held without a redraw. The panes find the class by
// the name they look up ("VXCredentialRequestPaneHeader"); a header is only ever made from a
// configuration (the sub-pane's making from a bare view is not offered).
//
// Its view neither shrinks nor stretches vertically against the pane's ordinary layout: its
// vertical compression resistance and hugging priorities are 751.
//
// Main queue only, like the panes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Keystile/RequestPanes/HZCredentialRequestPaneViewController.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/UI/UI.h"

class VXCredentialRequestPaneHeader final : public HZCredentialRequestPaneHeader {
public:
    // The configuration the hosted view reads, observable: `revision` moves when a different
    // configuration takes its place or one of the held configuration's values changes.
    class Model {
    public:
        explicit Model(std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> configuration);
        const std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration>& configuration() const { return configuration_; }
        // Holds `configuration`; observers hear of it unless it equals the one held.
        void setConfiguration(std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> configuration);
        outside::Observable<std::uint64_t> revision{0};

    private:
        void follow();
        std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> configuration_;
        std::vector<outside::Subscription> followed_;
    };

    // The layout priority of the hosted view on the vertical axis: the toolkit's high
    // priority (750) and one.
    static constexpr double verticalLayoutPriority = 751;

    explicit VXCredentialRequestPaneHeader(std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> headerConfiguration);
    static std::shared_ptr<VXCredentialRequestPaneHeader> initWithHeaderConfiguration(
        std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> headerConfiguration);

    // Replaces the configuration shown (`update(with:)`).
    void updateWithConfiguration(const std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration>& configuration) override;
    const std::shared_ptr<Model>& model() const { return model_; }

private:
    explicit VXCredentialRequestPaneHeader(std::shared_ptr<Model> model);
    std::shared_ptr<Model> model_;
};

// The view the header hosts: the credential sheets' header over the model's configuration.
struct VXCredentialRequestPaneHeaderView {
    std::shared_ptr<VXCredentialRequestPaneHeader::Model> model;
    bool operator==(const VXCredentialRequestPaneHeaderView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
