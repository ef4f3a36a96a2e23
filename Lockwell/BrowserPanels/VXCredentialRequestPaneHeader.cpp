// The header this library draws for the request panes of the authorization panel (the
// security key panes, the PIN pane, the error panes): the configuration's icon, its title in
// bold and its subtitle below, centred over the pane. It is redrawn when one of the values
// changes (a wrong PIN's subtitle, say) and when the pane hands it a different configuration;
// an equal one takes the place of the one held without a redraw. The panes find it by the
// name they look up.
//
// Main queue only, like the panes.
#include <cstdint>
#include <vector>

#include "Keystile/RequestPanes/HZCredentialRequestPaneViewController.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

// The configuration shown, and a revision the view observes: it moves when the pane hands
// over a different configuration or a value of the one held changes. An equal configuration
// replaces the one held (its values are followed from then on) without moving the revision.
struct HeaderState {
    std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> configuration;
    outside::Observable<std::uint64_t> revision{0};
    std::vector<outside::Subscription> followed;

    void hold(std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> next, bool redraw) {
        configuration = std::move(next);
        followed.clear();
        if (configuration) {
            const auto& raw = configuration->rawConfiguration();
            auto bump = [this] { revision.set(revision.get() + 1); };
            followed.push_back(raw->title.observeChanges(bump));
            followed.push_back(raw->subtitle.observeChanges(bump));
            followed.push_back(raw->icon.observeChanges(bump));
        }
        if (redraw) revision.set(revision.get() + 1);
    }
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
        observe(cx, state->revision);
        const auto& configuration = state->configuration;
        if (!configuration) return EmptyView();
        const auto icon = configuration->icon();
        const auto title = configuration->title();
        const auto subtitle = configuration->subtitle();
        std::vector<Element> column;
        if (icon) column.push_back(iconImage(*icon).frame(48, 48).accessibilityIdentifier("HZCredentialRequestPaneHeader.icon"));
        if (title) column.push_back(Text(*title).font(Font::system(17, Font::Weight::bold)).accessibilityIdentifier("HZCredentialRequestPaneHeader.title"));
        if (subtitle) column.push_back(Text(*subtitle).foregroundStyle(Color::secondary()).accessibilityIdentifier("HZCredentialRequestPaneHeader.subtitle"));
        return VStack(std::move(column), 8)
            .style("multilineTextAlignment", std::string("center"))
            .padding(EdgeInsets{8, 0, 16, 0})
            .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity));
    }
};

class PaneHeader final : public HZCredentialRequestPaneHeader {
public:
    static std::shared_ptr<HZCredentialRequestPaneHeader> make(std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> configuration) {
        auto state = std::make_shared<HeaderState>();
        state->hold(std::move(configuration), false);
        return std::make_shared<PaneHeader>(state);
    }
    explicit PaneHeader(std::shared_ptr<HeaderState> state) : HZCredentialRequestPaneHeader(Element(HeaderView{state})), state_(std::move(state)) {}
    // An equal configuration is stored too (later changes to it are drawn), without redrawing.
    void updateWithConfiguration(const std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration>& configuration) override {
        const auto& current = state_->configuration;
        const bool equal = current == configuration || (current && configuration && *current == *configuration);
        state_->hold(configuration, !equal);
    }

private:
    std::shared_ptr<HeaderState> state_;
};

const bool kHeaderRegistered = (HZCredentialRequestPaneContext::registerClass(HZCredentialRequestPaneContext::headerClassName, &PaneHeader::make), true);

}  // namespace
