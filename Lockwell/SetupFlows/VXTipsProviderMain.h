// The tips provider of the app: every stream of tips() asks its tip source which tip is due, once
// when the stream is made and again at each refresh, and yields the answer (none included).
// A refresh reaches every live stream; it happens on refreshTips(), after each
// acknowledgement, and whenever KRTVaultringSyncStatusMayHaveChangedNotification is posted
// (any sender). Within one stream the source is asked one request after another, in the order
// of the refreshes, and each refresh asks once; a stream whose consumer stops reading is
// forgotten.
//
// The source decides which tip is due and hears acknowledgements. Without one, no tip is
// ever due.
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
        // Answers once, on any thread, with the tip due now or none.
        virtual void fetchTipToShow(std::function<void(std::optional<VXTip>)> completion) = 0;
        // The user dealt with `tip`.
        virtual void userDidAcknowledgeTip(const VXTip& tip) = 0;
    };

    explicit VXTipsProviderMain(std::shared_ptr<TipSource> source = nullptr);
    ~VXTipsProviderMain() override;
    VXTipsProviderMain(const VXTipsProviderMain&) = delete;
    VXTipsProviderMain& operator=(const VXTipsProviderMain&) = delete;

    TipsSequence tips() const override;
    // Tells the source, then refreshes.
    void acknowledge(const VXTip& tip) override;
    void refreshTips() override;

    // The streams that are still read.
    std::size_t subscriptionCount() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    outside::Subscription syncStatusObservation_;
};
