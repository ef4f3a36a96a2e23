// The small alert in which the person types a value none of the passkey registration form's
// suggestions offers: a name (given and family name), an e-mail address or a phone number.
// "OK" is enabled only while the trimmed entry is valid (a name needs either part; an address
// or number must be one the contacts service accepts) and hands the trimmed result to
// onSubmit; "Cancel" hands nothing. Both close the alert and empty its fields, so the next
// presentation starts blank.
//
// A view modifier value; main queue only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "Outside/Pinhallow/RequestModel/JWXPhoneNumber.h"
#include "Outside/UI/UI.h"

struct UserInputAlert {
    enum class Context { name, emailAddress, phoneNumber };

    // A person's name: the given and family parts (an empty part is empty, not missing).
    struct PersonName {
        std::string givenName;
        std::string familyName;
        friend bool operator==(const PersonName&, const PersonName&) = default;
    };
    using Result = std::variant<PersonName, std::string, JWXPhoneNumber>;

    std::optional<Context> context;
    outside::ui::Binding<bool> isPresented;
    std::function<void(Result)> onSubmit;
    outside::ui::Element content;

    static std::string title(Context context);
    // Whether "OK" may be used for the texts as typed.
    static bool isValid(Context context, const std::string& text1, const std::string& text2);
    // The result of the texts as typed: an e-mail address as a string, a number as a phone number.
    static Result result(Context context, const std::string& text1, const std::string& text2);

    outside::ui::Element body(outside::ui::Context& cx) const;
};
