// The provider's observer callbacks as asynchronous sequences.
#include "Plinthor/OneTimeCodes/XJAppAutoFillOneTimeCodeProvider.h"

namespace {

using outside::plinthor::AsyncSequence;

// A sequence fed by a new `SequenceObserver` holding its continuation.
template <typename SequenceObserver, typename T>
AsyncSequence<T> observingSequence(XJAppAutoFillOneTimeCodeProvider& provider) {
    return AsyncSequence<T>([&provider](typename AsyncSequence<T>::Continuation continuation) {
        auto observer = std::make_shared<SequenceObserver>(continuation);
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
    // Yields every received code into its sequence.
    class Observer final : public XJAppAutoFillOneTimeCodeProviderObserver {
    public:
        Observer() = delete;
        explicit Observer(AsyncSequence<XJAutoFillOneTimeCodePtr>::Continuation continuation) : continuation_(std::move(continuation)) {}
        void oneTimeCodeProviderDidReceiveOneTimeCode(XJAppAutoFillOneTimeCodeProvider&, const XJAutoFillOneTimeCodePtr& code) override {
            continuation_.yield(code);
        }

    private:
        AsyncSequence<XJAutoFillOneTimeCodePtr>::Continuation continuation_;
    };
    return observingSequence<Observer, XJAutoFillOneTimeCodePtr>(*this);
}

outside::plinthor::AsyncSequence<std::monostate> XJAppAutoFillOneTimeCodeProvider::deliveredCodesDidChange() {
    // Yields one event per change of the delivered codes.
    class Observer final : public XJAppAutoFillOneTimeCodeProviderObserver {
    public:
        Observer() = delete;
        explicit Observer(AsyncSequence<std::monostate>::Continuation continuation) : continuation_(std::move(continuation)) {}
        void oneTimeCodeProviderDeliveredCodesDidChange(XJAppAutoFillOneTimeCodeProvider&) override { continuation_.yield(std::monostate{}); }

    private:
        AsyncSequence<std::monostate>::Continuation continuation_;
    };
    return observingSequence<Observer, std::monostate>(*this);
}
