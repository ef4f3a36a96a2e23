// The text an Erasquill target shows only as pixels (a banner that is one picture), read by the
// system's text recogniser from the engine's snapshot of the target element alone (nothing that
// covers it is read), one image at a time
// on a serial queue; answers come back on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/TextRecognizer.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillElement.h"

// Targets narrower or lower than this, in web view points, are not read.
inline constexpr double kErasquillMinimumImageAnalysisSize = 30;

// The queue recognitions run on, made on first use.
std::shared_ptr<outside::dispatch::Queue> imageAnalysisQueue();

// The element's own image text operations are members of KRTErasquillTargetedElement.
