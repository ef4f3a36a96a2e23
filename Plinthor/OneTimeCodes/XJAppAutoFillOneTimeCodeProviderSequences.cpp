// The provider's observer callbacks as asynchronous sequences.
#include "Plinthor/OneTimeCodes/XJAppAutoFillOneTimeCodeProvider.h"

namespace {

using outside::plinthor::AsyncSequence;

// Yields every received code into its sequence.
class VerificationCodesObserver final : public XJAppAutoFillOneTimeCodeProviderObserver {
public:
    explicit VerificationCodesObserver(AsyncSequence<XJAutoFillOneTimeCodePtr>::Continuation continuation) : continuation_(std::move(continuation)) {}
    void oneTimeCodeProviderDidReceiveOneTimeCode(XJAppAutoFillOneTimeCodeProvider&, const XJAutoFillOneTimeCodePtr& code) override {
        continuation_.yield(code);
    }

private:
    AsyncSequence<XJAutoFillOneTimeCodePtr>::Continuation continuation_;
};

// Yields one event per change of the delivered codes.
class DeliveredCodesObserver final : public XJAppAutoFillOneTimeCodeProviderObserver {
public:
    explicit DeliveredCodesObserver(AsyncSequence<std::monostate>::Continuation continuation) : continuation_(std::move(continuation)) {}
    void oneTimeCodeProviderDeliveredCodesDidChange(XJAppAutoFillOneTimeCodeProvider&) override { continuation_.yield(std::monostate{}); }

private:
    AsyncSequence<std::monostate>::Continuation continuation_;
};

template <typename Observer, typename T>
AsyncSequence<T> observingSequence(XJAppAutoFillOneTimeCodeProvider& provider) {
    return AsyncSequence<T>([&provider](typename AsyncSequence<T>::Continuation continuation) {
        auto observer = std::make_shared<Observer>(continuation);
        // The termination handler keeps the observer alive as long as the sequence lives (the
        // provider holds observers weakly) and unregisters it when the sequence ends.
        continuation.setOnTermination([weakProvider = provider.weak_from_this(), observer] {
            if (auto p = weakProvider.lock()) p->removeObserver(observer);
        });
        provider.addObserver(observer);
    });
}

}  // namespace

outside::plinthor::AsyncSequence<XJAutoFillOneTimeCodePtr> XJAppAutoFillOneTimeCodeProvider::verificationCodes() {
    return observingSequence<VerificationCodesObserver, XJAutoFillOneTimeCodePtr>(*this);
}

outside::plinthor::AsyncSequence<std::monostate> XJAppAutoFillOneTimeCodeProvider::deliveredCodesDidChange() {
    return observingSequence<DeliveredCodesObserver, std::monostate>(*this);
}
