// The round picture of one group member: the member's contact picture once its model has it,
// else the generic person symbol. The picture fills a square of `imageSize` points (the excess
// cut off, aspect ratio kept) masked by a circle; `highInterpolation` asks for high-quality
// resampling. The view reads the model's picture as an observed value, so it is drawn again
// when the picture arrives.
//
// `VXGroupMemberImageModel` holds the picture its loader set (none until then). Its picture is
// read and set on the main queue.
#pragma once

#include <memory>
#include <optional>

#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/UI.h"

class VXGroupMemberImageModel {
public:
    static std::shared_ptr<VXGroupMemberImageModel> make() { return std::make_shared<VXGroupMemberImageModel>(); }
    outside::Observable<std::optional<outside::ui::BitmapImage>> image;
};

struct VXGroupMemberImage {
    std::shared_ptr<VXGroupMemberImageModel> imageHolder;
    double imageSize = 0;
    bool highInterpolation = false;

    bool operator==(const VXGroupMemberImage&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
