// What a host's fetcher offers so that it can be paused while its results are not wanted.
// Nothing in this library adopts or calls it. Thread-safety is the adopter's.
#pragma once

class VXPausableFetching {
public:
    virtual ~VXPausableFetching() = default;
    virtual void suspendFetching() = 0;
    virtual void resumeFetching() = 0;
};
