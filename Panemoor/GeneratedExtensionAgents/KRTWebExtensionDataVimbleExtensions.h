// What a generated extension's web extension data answers from its record in the generated
// extensions store rather than from the extension's own files: its icon and its usage
// description. The record is the one whose folder the data's engine extension was made from;
// data with no record gets the default icon and an empty description.
//
// Nothing is changed or kept; never fails. Any thread.
#pragma once

#include <memory>
#include <string>

#include "Outside/Imaging/Image.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"

namespace KRTWebExtensionDataVimbleExtensions {

// The store asked; the process-wide one unless given.
using Database = std::shared_ptr<KRTVimbleExtensionsDatabaseController>;

// The record's icon at 64 by 64 points.
outside::imaging::ImagePtr vimbleExtensionIcon(const KRTWebExtensionData& data, const Database& database = nullptr);
// The record's icon at `size` points.
outside::imaging::ImagePtr vimbleExtensionIconWithSize(const KRTWebExtensionData& data, outside::imaging::Size size,
                                                       const Database& database = nullptr);
std::string vimbleExtensionUsageDescription(const KRTWebExtensionData& data, const Database& database = nullptr);

}  // namespace KRTWebExtensionDataVimbleExtensions
