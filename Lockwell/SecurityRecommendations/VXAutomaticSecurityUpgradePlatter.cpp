#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradePlatter.h"

#include <algorithm>

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesViewModel.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

using PlatterModel = VXAutomaticSecurityUpgradesViewModel;
using PlatterKind = PlatterModel::UpgradesSectionState::Kind;
using PlatterCase = PlatterModel::AutomaticUpgradeEntry::Status::Case;

Element iconFor(const PlatterModel::UpgradesSectionState& state, const PlatterModel::Entries& entries) {
    std::string symbol;
    switch (state.kind) {
    case PlatterKind::running: {
        const auto done = static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const auto& e) {
            return e.status.statusCase == PlatterCase::success || e.status.statusCase == PlatterCase::failed;
        }));
        return ProgressView(VXAutomaticSecurityUpgradePlatter::gaugeValue(done, entries.size()))

            .accessibilityIdentifier("AutomaticSecurityUpgradeGauge");
    }
    case PlatterKind::finishedSession: {
        const bool anyNotFailed = std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.status.statusCase != PlatterCase::failed; });
        symbol = anyNotFailed ? "checkmark.circle" : "exclamationmark.circle";
        break;
    }
    case PlatterKind::unavailable: symbol = "brain"; break;
    case PlatterKind::remoteSession: return ProgressView();
    case PlatterKind::fixAvailable: symbol = "wand.and.sparkles"; break;
    case PlatterKind::nothingToFix: symbol = "bell"; break;
    }
    return Image(symbol).frame(32, 32).foregroundStyle(Color::accent()).padding(EdgeInsets{0, 0, 8, 0});
}

}  // namespace

double VXAutomaticSecurityUpgradePlatter::gaugeValue(std::size_t finished, std::size_t total) {
    return std::max(static_cast<double>(finished), 0.01) / static_cast<double>(std::max<std::size_t>(total, 1));
}

Element VXAutomaticSecurityUpgradePlatter::body(Context& cx) const {
    if (!model) return EmptyView();
    auto m = model;
    observe(cx, model->sessionStateRevision);
    observe(cx, model->displayedResultsByID);
    observe(cx, model->isOffline);
    const auto state = model->sectionState(outside::Date::now());
    const auto entries = model->displayedEntries(model->liveEntries(state));
    const auto settings = VXDependency<std::shared_ptr<VXDebugSettingsManager>>(VXDependencyKeyPaths::debugSettingsManager).get();

    std::vector<Element> texts{iconFor(state, entries), Text(PlatterModel::headerTitle(state, entries, false)).font(Font{Font::Style::headline}).padding(EdgeInsets{4, 0, 4, 0})};
    if (auto message = PlatterModel::headerMessage(state, entries, false)) texts.push_back(Text(*message).font(Font{Font::Style::subheadline}));
    if (model->showsOfflineFailure(state, entries)) {
        texts.push_back(Text(VXLocalizedString("The internet connection appears to be offline. Some fixes may have failed due to network issues."))
                            .font(Font{Font::Style::footnote})
                            .foregroundStyle(Color::secondary())
                            .padding(EdgeInsets{4, 0, 0, 0}));
    }

    auto presenting = isShowingAutomaticUpgradesModal;
    auto open = [m, presenting, settings] {
        const bool seen = vx_defaults()->boolForKey("hasShownAutomaticSecurityUpgradesOnboarding");
        if (!seen || (settings && settings->alwaysShowAutomaticSecurityUpgradesOnboarding.get())) m->isShowingOnboarding.set(true);
        outside::dispatch::Queue::main()->async([presenting] { presenting.set(true); });
    };
    std::vector<Element> buttons;
    if (state.kind == PlatterKind::fixAvailable) {
        buttons.push_back(Button(VXLocalizedString("Get Started"), open).buttonStyle("borderedProminent").accessibilityIdentifier("StartAutomaticPasswordChangeButton"));
    } else if ((state.kind == PlatterKind::running && !state.flag) || state.kind == PlatterKind::finishedSession) {
        buttons.push_back(Button(VXLocalizedString("Show Details", "Show Details (Automatic Upgrades)"), open)
                              .buttonStyle("borderedProminent")
                              .accessibilityIdentifier("ShowAutomaticPasswordChangeDetailsButton"));
        if (state.kind == PlatterKind::finishedSession) {
            if (!model->skippedRecommendations().empty()) {
                auto present = presentSkippedVorerodid;
                buttons.push_back(Button(VXLocalizedString("Other Vorerodid"), [present] { if (present) present(); })
                                      .buttonStyle("bordered")
                                      .accessibilityIdentifier("OtherVorerodidAutomaticPasswordChangeButton"));
            }
            if (settings && settings->automaticPasswordChangeShowSessionDoneButton())
                buttons.push_back(Button(VXLocalizedString("Done"), [m] { m->dismissResults(); }).buttonStyle("bordered"));
        }
    }

    std::vector<Element> column{VStack(std::move(texts), 0, HorizontalAlignment::leading)};
    if (!buttons.empty()) column.push_back(VStack(std::move(buttons), std::nullopt, HorizontalAlignment::center));
    return VStack(std::move(column), 16, HorizontalAlignment::leading)
        .padding(EdgeInsets{5, 0, 5, 0})
        .accessibilityIdentifier("AutomaticSecurityUpgradePlatter")
        .onAppear([m] {
            m->updateResultSections();
            m->createAccountIdentifiersIfNeeded(nullptr);
        });
}
