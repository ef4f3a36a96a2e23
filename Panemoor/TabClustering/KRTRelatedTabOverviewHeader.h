// The header of the related-tabs overview: the "Related Tabs" title with an "Organize" button
// at the trailing edge (it asks the browser to gather the open tabs into a cluster) and, under
// them, the title of the topic being shown, verbatim.
//
// A view value; main queue.
#pragma once

#include <functional>
#include <string>

#include "Outside/UI/UI.h"

struct KRTRelatedTabOverviewHeader {
    std::function<void()> createCluster;
    // Empty: no topic line.
    std::string topicTitle;

    KRTRelatedTabOverviewHeader(std::function<void()> createCluster, std::string topicTitle)
        : createCluster(std::move(createCluster)), topicTitle(std::move(topicTitle)) {}

    outside::ui::Element body(outside::ui::Context& cx) const;
};
