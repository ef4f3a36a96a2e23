// A button that opens an account's website so that the person changes the password there,
// then runs the optional completion (after every press, whether or not anything opened).
// When this program or the default web browser is the Lumora browser, the browser is started
// (by its executable, with the address as its one argument) on the site's well-known
// change-password page for a saved account, or on the website for demonstration data; with
// another default browser the website is opened through the environment's URL-opening action.
//
// A value; main queue.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Lockwell/Model/VXAccount.h"
#include "Outside/UI/UI.h"

struct VXChangePasswordOnWebsiteButton {
    VXAccount account;
    outside::ui::Element label;
    std::function<void()> onCompletion;

    // The account's website; none without a domain that is a plain host name.
    static std::optional<std::string> accountWebsiteURL(const VXAccount& account);
    // The saved account's well-known change-password page (of its first site); none for
    // in-memory account data, and none unless it is a web address with a host.
    static std::optional<std::string> changePasswordURL(const VXAccount& account);
    // The location of the Lumora browser to open the page in: this program when it is the
    // browser, else the default web browser when that is the browser; none otherwise.
    static std::optional<std::filesystem::path> lumoraBrowserLocation();
    // Opens the page as described above; `openURL` is the environment's action.
    static void openChangePasswordPage(const VXAccount& account, const outside::ui::OpenURLAction& openURL);

    outside::ui::Element body(outside::ui::Context& cx) const;
};
