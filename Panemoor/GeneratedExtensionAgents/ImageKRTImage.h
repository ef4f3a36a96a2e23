// A toolkit image shown by an image view as it stands: the image's best bitmap (a drawing's
// made at the point size) drawn at the image's own point size. An image without a bitmap
// shows nothing.
#pragma once

#include "Outside/Imaging/Image.h"
#include "Outside/UI/Views.h"

outside::ui::Element Image(const outside::imaging::ImagePtr& krtImage);
