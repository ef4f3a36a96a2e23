/*
 * Wraps a view so that a tap copies a produced string and a flag drives about a second of
 * feedback. The flag is either the caller's binding or the view's own state, and the drawing, the
 * tap guard and the delayed reset all go through that one binding. A tap writes the pasteboard
 * first, then raises the flag, then queues the reset that lowers it.
 */
#include "Lockwell/SharedComponents/VXOneClickCopy.h"

#include <chrono>

#include "Keystile/PasswordManagerSupport/HZPasswordManagerSupportExtras.h"
#include "Lockwell/SharedComponents/VXPasteboard.h"
#include "Lockwell/SharedComponents/VXShowBackgroundHoverEffectViewModifier.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Pasteboard.h"
#include "Outside/UI/Transaction.h"

using namespace outside::ui;

namespace {

// The light rounded highlight drawn behind a hovered copy target: the shared hover background.
Element hoverBackground() { return Element(VXHoverBackgroundView{}).accessibilityIdentifier("OneClickCopyHoverBackground"); }

struct VXOneClickCopy {
    Element content;
    bool isEnabled = true;
    std::function<std::string()> producerOfStringToCopy;
    std::string labelForContextMenu;
    Alignment animationAnchor;
    std::optional<Binding<bool>> showingAnimationExternal;

    Element body(Context& cx) const {
        auto internal = cx.state<bool>("showingAnimationInternal", false);
        auto isHovering = cx.state<bool>("isHovering", false);
        const Binding<bool> showing = showingAnimationExternal ? *showingAnimationExternal : internal.binding();
        const bool shown = showing.get();

        // The content is made transparent rather than removed, so it remains the view that the
        // feedback overlay is attached to.
        Element view = content.opacity(shown ? 0 : 1).scaleEffect(shown ? 0.75 : 1);
        if (isHovering.get() && !shown) view = view.background(hoverBackground());
        if (shown) {
            Element copied = HStack({Image("doc.on.doc.fill"), Text(KRTLookUpLocalizedString("Copied"))}, 4)
                                 .fixedSize(true, true)
                                 .foregroundStyle(Color::secondary());
            // Centred over the view when it fits; when wider, the anchor picks the edge that lines up.
            Frame unbounded;
            unbounded.maxWidth = unbounded.maxHeight = Frame::infinity;
            view = view.overlay(ZStack({copied.frame(unbounded)}, animationAnchor)
                                    .style("transition", std::string("scale(0.75).combined(opacity)"))
                                    .accessibilityIdentifier("OneClickCopyFeedback"));
        }
        // A local copy lets the tap handler own the producer; naming the member inside the lambda
        // would capture this view value, which may be gone by the time of the click.
        auto producer = producerOfStringToCopy;
        return view.onHover([isHovering](bool inside) { isHovering.set(inside); })
            .animation(std::string("spring(response:0.5,dampingFraction:0.7,blendDuration:0)"))
            .onTapGesture([showing, producer] {
                // Without this check a click during the feedback would copy again and queue a
                // second reset. A flag raised by the caller blocks clicks in the same way until it
                // is lowered.
                if (showing.get()) return;
                // The producer runs on the click, not when the view is built; without one, an
                // empty string is written.
                hz_writeString(VXPasteboard::general().platformPasteboard(), producer ? producer() : std::string(), /*isSensitive=*/true);
                // The feedback comes and goes in transactions of the default animation.
                withAnimation([&] { showing.set(true); });
                // The reset writes the flag this click set, and is never cancelled.
                outside::dispatch::Queue::main()->after(std::chrono::seconds(1), [showing] { withAnimation([&] { showing.set(false); }); });
            });
    }
};

}  // namespace

Element oneClickCopy(Element content, bool isEnabled, std::string labelForContextMenu, std::function<std::string()> producerOfStringToCopy,
                     Alignment animationAnchor, std::optional<Binding<bool>> showingAnimation) {
    // The disabled case ends here, so a VXOneClickCopy built by this function has isEnabled true
    // and its body does not test it.
    if (!isEnabled) return content;
    return VXOneClickCopy{std::move(content), isEnabled, std::move(producerOfStringToCopy), std::move(labelForContextMenu), animationAnchor,
                          std::move(showingAnimation)};
}
