// The tips provider of the app: every stream of tipUpdates() asks its tip source which tip is
// due, once when the stream is made and again at each refresh, and yields the tip of the kind
// it answers (the none kind: no tip).
// A refresh reaches every live stream; it happens on refreshTips(), after each
// acknowledgement, and whenever KRTVaultringSyncStatusMayHaveChangedNotification is posted
// (any sender). Within one stream the source is asked one request after another, in the order
// of the refreshes, and each refresh asks once; a stream whose consumer stops reading is
// forgotten.
//
// The source decides which tip is due and hears acknowledgements; the standard one is the
// tip manager (`_HZAccountManagerTipManager`).
//
// Thread-safe: refreshes, acknowledgements and the source's answers may come on any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "Lockwell/SetupFlows/VXTipsProvider.h"
#include "Outside/Dispatch/Subscription.h"

class VXTipsProviderMain final : public VXTipsProvider {
public:
    class TipSource {
    public:
        virtual ~TipSource() = default;
        // Answers once, on any thread, with the kind of the tip due now (the none kind: none).
        virtual void fetchTipToShow(std::function<void(HZAccountManagerTipType)> completion) = 0;
        // The user dealt with the tip of this kind.
        virtual void userDidAcknowledgeTip(HZAccountManagerTipType type) = 0;
    };
    // The tip manager as a source.
    static std::shared_ptr<TipSource> tipManagerSource();

    // Over the tip manager.
    VXTipsProviderMain();
    explicit VXTipsProviderMain(std::shared_ptr<TipSource> source);
    ~VXTipsProviderMain() override;
    VXTipsProviderMain(const VXTipsProviderMain&) = delete;
    VXTipsProviderMain& operator=(const VXTipsProviderMain&) = delete;

    TipsSequence tipUpdates() const override;
    // Tells the source, then refreshes.
    void acknowledgeTip(HZAccountManagerTipType type) override;
    void refreshTips() override;

    // The streams that are still read.
    std::size_t subscriptionCount() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    outside::Subscription syncStatusObservation_;
};
