// A request the core library runs in the background for its caller (a fetch of a website's
// name or metadata), which the caller may cancel. Cancelling is safe from any thread and more
// than once; a request cancelled after it answered does nothing.
#pragma once

class KRTAsynchronousRequest {
public:
    virtual ~KRTAsynchronousRequest() = default;
    virtual void cancel() = 0;
};
