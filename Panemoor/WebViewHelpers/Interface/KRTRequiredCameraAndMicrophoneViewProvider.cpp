/*
 * Builds the panel that asks the user to continue with camera and microphone on, and wraps it in a
 * view to be placed with constraints. The provider moves the host and a weak delegate into the
 * view value; body puts the host into the headline and connects the button to the delegate.
 */
#include "Panemoor/WebViewHelpers/Interface/KRTRequiredCameraAndMicrophoneViewProvider.h"

using namespace outside::ui;

Element KRTRequiredCameraAndMicrophoneView::body(Context&) const {
    // The closure holds the delegate weakly, so the panel does not keep it alive and an owner that
    // holds the panel forms no cycle. Locking it on each press keeps it alive during the call;
    // once it is gone, a press does nothing.
    auto accept = [weak = delegate] {
        if (auto d = weak.lock()) d->requiredCameraAndMicrophoneWasAccepted();
    };
    Font headlineFont;
    headlineFont.style = Font::Style::title2;
    // Copied from the plain headline font, so both texts share the title2 style and only the
    // headline is set in bold.
    Font detailFont = headlineFont;
    // The fixed spacers set the gaps above and below the symbol, and the last, flexible one takes
    // up the remaining height, which pushes the button to the bottom. With 80 points of padding on
    // each side, the 600-point panel leaves 440 for the text.
    Element column = VStack(
                         {
                             Spacer().frame(std::nullopt, 80),
                             HStack({Image("video.fill").font(Font::system(60)).foregroundStyle(Color::blue())}, std::nullopt,
                                    VerticalAlignment::center),
                             Spacer().frame(std::nullopt, 50),
                             Text(LocalizedStringKey("Your teacher wants your camera and microphone to be turned on while you use “%@”.").arg(host))
                                 .font(headlineFont.bold())
                                 .lineLimit(std::nullopt)  // a long host wraps within the column
                                 .foregroundStyle(Color::primary())
                                 .accessibilityIdentifier("RequiredCameraAndMicrophoneHeadline"),
                             Text("You can turn your camera and microphone off later by using the toolbar.")
                                 .font(detailFont)
                                 .lineLimit(std::nullopt)
                                 .foregroundStyle(Color::secondary()),
                             Spacer(),
                         },
                         std::nullopt, HorizontalAlignment::leading)
                         .padding(EdgeInsets{0, 80, 0, 80});
    // The padding inside the label widens the button itself, while the outer padding keeps it off
    // the panel's edges. As the default action it also answers to Return.
    Element button = Button(Text("Continue").padding(EdgeInsets{0, 15, 0, 15}), accept)
                         .style("controlSize", std::string("extraLarge"))
                         .style("tint", Color::blue())
                         .keyboardShortcut(KeyboardShortcut::defaultAction())
                         .padding(EdgeInsets{0, 0, 20, 20})
                         .accessibilityIdentifier("RequiredCameraAndMicrophoneContinue");
    return VStack({column, button}, std::nullopt, HorizontalAlignment::trailing)
        .frame(600, 500)
        .style("background", std::string("windowBackground"))
        .style("clipShape", std::string("roundedRectangle:8:continuous"))
        .accessibilityIdentifier("RequiredCameraAndMicrophoneView");
}

std::shared_ptr<View> KRTRequiredCameraAndMicrophoneViewProvider::requiredCameraAndMicrophoneViewForHost(
    std::string host, std::weak_ptr<KRTRequiredCameraAndMicrophoneViewDelegate> delegate) {
    auto view = makeHostingView(Element(KRTRequiredCameraAndMicrophoneView{std::move(host), std::move(delegate)}));
    view->translatesAutoresizingMaskIntoConstraints = false;
    return view;
}
