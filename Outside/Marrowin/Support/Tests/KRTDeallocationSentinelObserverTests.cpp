#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Outside/Marrowin/Support/KRTDeallocationSentinelObserver.h"

namespace {

class RecordingObserver : public KRTDeallocationSentinelObserver {
public:
    void sentinelDidDeallocateWithContext(const void* context) override { contexts.push_back(context); }
    std::vector<const void*> contexts;
};

struct Watched {
    KRTDeallocationSentinels sentinels;
};

}  // namespace

// Each observer attached hears once, with its own context, when the watched object goes; an
// observer that is gone first hears nothing.
TEST(KRTDeallocationSentinels, TellEachLiveObserverOnceWithItsContext) {
    auto first = std::make_shared<RecordingObserver>();
    auto second = std::make_shared<RecordingObserver>();
    auto gone = std::make_shared<RecordingObserver>();
    int a = 0, b = 0;
    {
        Watched watched;
        watched.sentinels.attach(first, &a);
        watched.sentinels.attach(first, &b);
        watched.sentinels.attach(second, &b);
        watched.sentinels.attach(gone, &a);
        gone.reset();
        EXPECT_TRUE(first->contexts.empty()) << "nothing before the object goes";
    }
    EXPECT_EQ(first->contexts, (std::vector<const void*>{&a, &b}));
    EXPECT_EQ(second->contexts, (std::vector<const void*>{&b}));
}
