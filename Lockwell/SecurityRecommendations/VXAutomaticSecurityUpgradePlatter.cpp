#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradePlatter.h"

#include <algorithm>

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesViewModel.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/SharedComponents/VXPlatterView.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

using PlatterModel = VXAutomaticSecurityUpgradesViewModel;
using PlatterKind = PlatterModel::UpgradesSectionState::Kind;
using PlatterCase = PlatterModel::AutomaticUpgradeEntry::Status::Case;

Element iconFor(const PlatterModel::UpgradesSectionState& state, const PlatterModel::Entries& entries) {
    Element icon;
    switch (state.kind) {
    case PlatterKind::running: {
        const auto done = static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const auto& e) {
            return e.status.statusCase == PlatterCase::success || e.status.statusCase == PlatterCase::failed;
        }));
        icon = ProgressView(VXAutomaticSecurityUpgradePlatter::gaugeValue(done, entries.size()))
                   .style("progressViewStyle", std::string("circular"))
                   .style("tint", Color::accent())
                   .accessibilityIdentifier("AutomaticSecurityUpgradeGauge");
        break;
    }
    case PlatterKind::remoteSession: icon = ProgressView().accessibilityIdentifier("AutomaticSecurityUpgradeRemoteProgress"); break;
    default: {
        std::string symbol;
        if (state.kind == PlatterKind::finishedSession) {
            const bool anyNotFailed = std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.status.statusCase != PlatterCase::failed; });
            symbol = anyNotFailed ? "checkmark.circle" : "exclamationmark.circle";
        } else if (state.kind == PlatterKind::unavailable) {
            symbol = "brain";
        } else if (state.kind == PlatterKind::fixAvailable) {
            symbol = "wand.and.sparkles";
        } else {
            symbol = "bell";
        }
        icon = Image(symbol).style("resizable", true).accessibilityIdentifier("AutomaticSecurityUpgradeIcon");
    }
    }
    // Every icon, the gauge and the indicator too, stands in the same square.
    return icon.frame(32, 32).foregroundStyle(Color::accent()).padding(EdgeInsets{0, 0, 8, 0});
}

Element textButton(std::string title, std::function<void()> action, const char* style) {
    return Button(std::move(title), [action] { if (action) action(); })
        .buttonStyle(style)
        .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity));
}

}  // namespace

double VXAutomaticSecurityUpgradePlatter::gaugeValue(std::size_t finished, std::size_t total) {
    return std::max(static_cast<double>(finished), 0.01) / static_cast<double>(std::max<std::size_t>(total, 1));
}

Element VXAutomaticSecurityUpgradePlatter::card(const PlatterModel::UpgradesSectionState& state, const PlatterModel::Entries& entries,
                                                const Shown& shown) {
    std::vector<Element> texts{iconFor(state, entries), Text(PlatterModel::headerTitle(state, entries, false)).font(Font{Font::Style::headline}).padding(EdgeInsets{4, 0, 4, 0})};
    if (auto message = PlatterModel::headerMessage(state, entries, false)) texts.push_back(Text(*message).font(Font{Font::Style::subheadline}));
    if (shown.showsOfflineNotice) {
        texts.push_back(Text(VXLocalizedString("The internet connection appears to be offline. Some fixes may have failed due to network issues."))
                            .font(Font{Font::Style::footnote})
                            .foregroundStyle(Color::secondary())
                            .padding(EdgeInsets{4, 0, 0, 0})
                            .accessibilityIdentifier("AutomaticSecurityUpgradeOfflineNotice"));
    }

    std::vector<Element> column{VStack(std::move(texts), 0, HorizontalAlignment::leading)};
    auto showDetails = [&] {
        return textButton(VXLocalizedString("Show Details", "Show Details (Automatic Upgrades)"), shown.open, "borderedProminent")
            .accessibilityIdentifier("ShowAutomaticPasswordChangeDetailsButton");
    };
    if (state.kind == PlatterKind::fixAvailable) {
        column.push_back(textButton(VXLocalizedString("Get Started"), shown.open, "borderedProminent").accessibilityIdentifier("StartAutomaticPasswordChangeButton"));
    } else if (state.kind == PlatterKind::running && !state.flag) {
        column.push_back(showDetails());
    } else if (state.kind == PlatterKind::finishedSession) {
        std::vector<Element> buttons{showDetails()};
        if (shown.hasSkippedRecommendations) {
            buttons.push_back(textButton(VXLocalizedString("Other Vorerodid"), shown.presentSkipped, "bordered")
                                  .accessibilityIdentifier("OtherVorerodidAutomaticPasswordChangeButton"));
        }
        if (shown.showsDoneButton) buttons.push_back(textButton(VXLocalizedString("Done"), shown.done, "bordered"));
        column.push_back(VStack(std::move(buttons), std::nullopt, HorizontalAlignment::center));
    }
    return VXPlatterView{EdgeInsets{5, 0, 5, 0}, 0.0, VXPlatterViewContext::general,
                         VStack(std::move(column), 16, HorizontalAlignment::leading)};
}

Element VXAutomaticSecurityUpgradePlatter::body(Context& cx) const {
    if (!model) return EmptyView();
    auto m = model;
    observe(cx, model->sessionStateRevision);
    observe(cx, model->displayedResultsByID);
    observe(cx, model->isOffline);
    const auto state = model->sectionState(outside::Date::now());
    const auto entries = model->displayedEntries(state);
    const auto settings = VXDependency<std::shared_ptr<VXDebugSettingsManager>>(VXDependencyKeyPaths::debugSettingsManager).get();

    Shown shown;
    shown.hasSkippedRecommendations = !model->skippedRecommendations().empty();
    shown.showsDoneButton = settings ? settings->shouldShowAutomaticPasswordChangeSessionDoneButton()
                                     : KRTFeatureAvailability::isAutomaticPasswordChangeTrialmootModeEnabled();
    shown.showsOfflineNotice = model->showsOfflineFailure(state, entries);
    auto presenting = isShowingAutomaticUpgradesModal;
    shown.open = [m, presenting, settings] {
        const bool seen = vx_defaults()->boolForKey("hasShownAutomaticSecurityUpgradesOnboarding");
        if (!seen || (settings && settings->alwaysShowAutomaticSecurityUpgradesOnboarding.get())) m->isShowingOnboarding.set(true);
        // The sheet opens on the next turn of the main queue.
        outside::dispatch::Queue::main()->async([presenting] { presenting.set(true); });
    };
    shown.presentSkipped = presentSkippedVorerodid;
    shown.done = [m] { m->dismissResults(); };

    return card(state, entries, shown)
        .accessibilityIdentifier("AutomaticSecurityUpgradePlatter")
        .onAppear([m] { m->updateResultSections(); })
        // For as long as the card is shown; the view layer's tasks carry no priority.
        .task([m](TaskHandle) { m->createAccountIdentifiersIfNeeded(); }, {}, TaskPriority::userInitiated);
}
