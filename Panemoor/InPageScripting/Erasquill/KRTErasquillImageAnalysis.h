// The text an Erasquill target shows only as pixels (a banner that is one picture), read by the
// system's text recogniser from the target's part of a web view snapshot, one image at a time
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

// Whether the target's text for similarity checks comes from its image: its rendered text is
// too short to compare, or it holds a large image, video or the like.
bool lumora_prefersImageAnalysisTextWhenCheckingSimilarity(const KRTErasquillTargetedElement& target);
// The text recognised in the target's snapshot, its lines joined by one space (an image
// without text: the empty string); none for a target under the minimum size, without a
// snapshot, or when recognition fails or no recogniser is installed.
void lumora_imageAnalysisTextWithCompletion(const KRTErasquillTargetedElement& target, const std::shared_ptr<outside::webengine::WebView>& webView,
                                            std::function<void(std::optional<std::string>)> completion,
                                            std::shared_ptr<outside::imaging::TextRecognizer> recognizer = outside::imaging::TextRecognizer::shared(),
                                            // On the main queue, before `completion`, once the picture is taken (or none
                                            // will be): from then on the page may change without changing the text read.
                                            std::function<void()> pictureTaken = nullptr);
// The rendered text, or the image's text when the target prefers it and it is not empty.
void lumora_renderedTextForCheckingSimilarityWithCompletion(const KRTErasquillTargetedElement& target,
                                                            const std::shared_ptr<outside::webengine::WebView>& webView,
                                                            std::function<void(std::string)> completion);
