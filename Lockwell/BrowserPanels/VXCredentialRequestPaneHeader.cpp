// The header this library draws for the request panes of the authorization panel (the
// security key panes, the PIN pane, the error panes): the configuration's icon, its title in
// bold and its subtitle below, centred over the pane. It is redrawn when one of the values
// changes (a wrong PIN's subtitle, say) and when the pane hands it a new configuration. The
// panes find it by the name they look up.
//
// Main queue only, like the panes.
#include "Keystile/RequestPanes/HZCredentialRequestPaneViewController.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

struct HeaderState {
    outside::Observable<std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration>> configuration;
};

Element iconImage(const HZTarnIcon& icon) {
    switch (icon.kind) {
    case HZTarnIcon::Case::appIcon: return icon.app.kind == HZAppIcon::Case::bundleIdentifier ? AppIcon(icon.app.identifier) : Image("key.fill");
    case HZTarnIcon::Case::websiteIcon: return Image("globe");
    default: return Image(icon.name);
    }
}

struct HeaderView {
    std::shared_ptr<HeaderState> state;
    bool operator==(const HeaderView&) const = default;
    Element body(Context& cx) const {
        const auto configuration = observe(cx, state->configuration);
        if (!configuration) return EmptyView();
        const auto& raw = configuration->rawConfiguration();
        const auto icon = observe(cx, raw->icon);
        const auto title = observe(cx, raw->title);
        const auto subtitle = observe(cx, raw->subtitle);
        std::vector<Element> column;
        if (icon) column.push_back(iconImage(*icon).frame(48, 48).accessibilityIdentifier("HZCredentialRequestPaneHeader.icon"));
        if (title) column.push_back(Text(*title).font(Font::system(17, Font::Weight::bold)).accessibilityIdentifier("HZCredentialRequestPaneHeader.title"));
        if (subtitle) column.push_back(Text(*subtitle).foregroundStyle(Color::secondary()).accessibilityIdentifier("HZCredentialRequestPaneHeader.subtitle"));
        return VStack(std::move(column), 8)
            .style("multilineTextAlignment", std::string("center"))
            .padding(EdgeInsets{8, 20, 16, 20})
            .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity));
    }
};

class PaneHeader final : public HZCredentialRequestPaneHeader {
public:
    static std::shared_ptr<HZCredentialRequestPaneHeader> make(std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> configuration) {
        auto state = std::make_shared<HeaderState>();
        state->configuration.set(std::move(configuration));
        return std::make_shared<PaneHeader>(state);
    }
    explicit PaneHeader(std::shared_ptr<HeaderState> state) : HZCredentialRequestPaneHeader(Element(HeaderView{state})), state_(std::move(state)) {}
    // An equal configuration is kept without redrawing the header.
    void updateWithConfiguration(const std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration>& configuration) override {
        const auto& current = state_->configuration.get();
        if (current && configuration && *current == *configuration) return;
        state_->configuration.set(configuration);
    }

private:
    std::shared_ptr<HeaderState> state_;
};

const bool kHeaderRegistered = (HZCredentialRequestPaneContext::registerClass(HZCredentialRequestPaneContext::headerClassName, &PaneHeader::make), true);

}  // namespace
