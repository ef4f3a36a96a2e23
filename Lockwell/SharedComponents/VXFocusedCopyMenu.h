// Menu content that offers one copy button for each part of an item that has something to
// copy, in the parts' declared order: for an account its user name, password, verification code
// and website; for a Wi-Fi network its name and password. A part with nothing to copy has no
// button (the menu bar's Edit menu is where every part keeps its command, disabled, with its
// shortcut). It brings no section, separator or shortcut of its own: the surrounding menu
// decides those. A button copies from the value the menu was built from, the value of that moment (a
// verification code is the one valid when the button is chosen).
//
// VXFocusedCopyable<Model> says what a model offers: its Member type, allCases, and
// canCopy/copy/copyTitle; an account's is here, a Wi-Fi network's in
// Lockwell/WiFiAndCodes/VXWiFiNetworkFocusedCopyable.h. A view value; build and evaluate it on the main queue.
#pragma once

#include <string>
#include <vector>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXAccountCopyMember.h"
#include "Outside/UI/UI.h"

template <class Model>
struct VXFocusedCopyable;

template <>
struct VXFocusedCopyable<VXAccount> {
    using Member = VXAccountCopyMember;
    static std::vector<Member> allCases();
    static bool canCopy(const VXAccount& account, Member member);
    static void copy(const VXAccount& account, Member member);
    static std::string copyTitle(const VXAccount& account, Member member);
};

template <class Model>
struct VXFocusedCopyMenu {
    Model model;

    outside::ui::Element body(outside::ui::Context&) const {
        using Copyable = VXFocusedCopyable<Model>;
        std::vector<typename Copyable::Member> members;
        for (auto member : Copyable::allCases())
            if (Copyable::canCopy(model, member)) members.push_back(member);
        // Asked again as each button is built: a part whose answer changed since the filtering
        // keeps its button, disabled.
        return outside::ui::ForEach(members, [](auto member) { return member; }, [this](auto member) {
            return outside::ui::Button(outside::ui::Label(Copyable::copyTitle(model, member), "document.on.document"),
                                       [model = model, member] { Copyable::copy(model, member); })
                .disabled(!Copyable::canCopy(model, member));
        });
    }
};
