// What the coordinator needs of the system's collaboration highlights: the highlight of a
// shared tab group, found by its share's link, and the posting of change and persistence
// events on it, so that the other participants can be told of this user's edits. The system
// supplies the centre; without one no events are posted.
//
// Implementations are thread-safe; answers may come on any queue.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Outside/Base/Error.h"

class CloudTabGroupHighlightCenter {
public:
    struct Highlight {
        std::string identifier;
        std::string url;
    };
    enum class EventKind { Change, Persistence };
    // Type values of the events.
    static constexpr std::int64_t kChangeEventType = 1;
    static constexpr std::int64_t kDeleteEventType = 2;
    static constexpr std::int64_t kRenameEventType = 3;

    virtual ~CloudTabGroupHighlightCenter() = default;
    virtual void getCollaborationHighlightForURL(const std::string& url,
                                                 std::function<void(std::optional<Highlight>, std::optional<outside::Error>)> completion) = 0;
    virtual void postNoticeForEvent(const Highlight& highlight, EventKind kind, std::int64_t type) = 0;
};
