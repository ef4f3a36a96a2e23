/*
 * Judges whether a click may count by combining occlusion reports with a token and a cursor
 * assertion that are taken and dropped along with them. The modifier places an observer behind the
 * content; when that appears, its coordinator makes the detection view, attaches it and forwards
 * the view's two notifications to the protection on the main queue. The protection holds the view
 * weakly, so it relies on the coordinator to keep the view alive. On disappearance the coordinator
 * undoes all this, and the check refuses until a new view reports itself unoccluded.
 */
#include "Panemoor/GeneratedExtensionUI/ClickjackingProtection.h"

#include <string>
#include <utility>
#include <vector>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"

namespace ui = outside::ui;

bool ClickjackingProtection::isInteractionAllowed() const {
    if (isOccluded_) return false;
    auto view = occlusionDetectionView_.lock();
    if (!view) return false;
    if (!unoccludedValidationToken_ || !cursorAssertion_) return false;
    if (!cursorAssertion_->isValid()) return false;
    // The flag changes only when a notification is handled, so the view itself is asked too: an
    // occlusion since the token's report counts even if its notification is still waiting on the
    // queue.
    return view->hasRemainedUnoccludedSince(*unoccludedValidationToken_);
}

void ClickjackingProtection::didBecomeOccluded() {
    Velloway::intelligenceLog().notice("Vimble Extensions clickjacking protection view became occluded", {});
    isOccluded_ = true;
    unoccludedValidationToken_.reset();
    // Resetting the pointer alone would leave the assertion valid for anyone who copied it from
    // cursorAssertion().
    if (cursorAssertion_) cursorAssertion_->invalidate();
    cursorAssertion_.reset();
}

void ClickjackingProtection::didBecomeUnoccluded(const outside::Value::Dictionary& details) {
    Velloway::intelligenceLog().notice("Vimble Extensions clickjacking protection view became unoccluded", {});
    // Cleared first, so that a report with no token, or one of another type, does not leave the
    // previous token in force; the check then refuses although the flag says unoccluded.
    unoccludedValidationToken_.reset();
    if (auto it = details.find(std::string(ui::OcclusionDetectionView::kValidationTokenKey));
        it != details.end() && it->second.type() == outside::Value::Type::Unsigned)
        unoccludedValidationToken_ = it->second.asUInt64();
    isOccluded_ = false;
    if (!cursorAssertion_ || !cursorAssertion_->isValid()) cursorAssertion_ = ui::SecureCursorAssertion::make();
}

// The flag and the token stay as they were: the missing assertion is enough to make the check
// refuse.
void ClickjackingProtection::didDismantle() {
    if (cursorAssertion_) cursorAssertion_->invalidate();
    cursorAssertion_.reset();
}

namespace {

// The observer view's coordinator: it holds the protection and the two registrations made for
// its detection view, and lives as long as the observer's identity.
struct OcclusionObserverCoordinator {
    ClickjackingProtectionPtr protection;
    std::vector<outside::Subscription> observerTokens;
    // The hosted view: the coordinator holds it as the hosting view would, for as long as it is shown.
    std::shared_ptr<ui::OcclusionDetectionView> view;

    void make() {
        view = ui::OcclusionDetectionView::make();
        protection->attach(view);
        auto& centre = outside::NotificationCenter::defaultCenter();
        const std::weak_ptr<ClickjackingProtection> weak = protection;
        observerTokens.push_back(centre.addObserver(std::string(ui::OcclusionDetectionView::kOccludedNotification), view.get(),
                                                    outside::dispatch::Queue::main(), [weak](const outside::Notification&) {
                                                        if (auto p = weak.lock()) p->didBecomeOccluded();
                                                    }));
        observerTokens.push_back(centre.addObserver(std::string(ui::OcclusionDetectionView::kUnoccludedNotification), view.get(),
                                                    outside::dispatch::Queue::main(), [weak](const outside::Notification& n) {
                                                        if (auto p = weak.lock()) p->didBecomeUnoccluded(n.details);
                                                    }));
    }

    void dismantle() {
        // The registrations go before the assertion is given up, since an unoccluded report
        // handled afterwards would take a new one.
        observerTokens.clear();
        protection->didDismantle();
        view.reset();
    }
};

struct OcclusionObserver {
    ClickjackingProtectionPtr protection;

    bool operator==(const OcclusionObserver& other) const { return protection == other.protection; }

    ui::Element body(ui::Context& cx) const {
        auto coordinator = cx.lazyState<std::shared_ptr<OcclusionObserverCoordinator>>("coordinator", [&] {
            return std::make_shared<OcclusionObserverCoordinator>(OcclusionObserverCoordinator{protection, {}, nullptr});
        });
        auto c = coordinator.get();
        return ui::ZStack({})
            .accessibilityIdentifier("ClickjackingProtectionOcclusionView")
            .onAppear([c] {
                // The view doubles as the mark of being set up: a repeated appearance registers
                // nothing twice, and dismantling clears it so that a later appearance can start
                // again.
                if (!c->view) c->make();
            })
            .onDisappear([c] {
                if (c->view) c->dismantle();
            });
    }
};

}  // namespace

ui::Element ClickjackingProtectionModifier::apply(ui::Element content) const {
    return content.background(ui::Element(OcclusionObserver{protection}));
}
