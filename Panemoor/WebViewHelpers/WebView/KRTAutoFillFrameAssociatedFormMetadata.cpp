#include "Panemoor/WebViewHelpers/WebView/KRTAutoFillFrameAssociatedFormMetadata.h"


std::string KRTAutoFillFrameAssociatedFormMetadata::description() const {
    const auto& f = frameInfo_;
    std::string frame = "<FrameInfo; handle = " + f.frameID + "; url = " + (f.url.empty() ? std::string("(none)") : f.url) +
                        "; mainFrame = " + (f.isMainFrame ? "YES" : "NO") + ">";
    return "<KRTAutoFillFrameAssociatedFormMetadata; frameInfo = " + frame + "; formMetadata = " + formMetadata_->description() + ">";
}
