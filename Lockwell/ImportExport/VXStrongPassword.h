// A strong password offered to the user: its text and the name under which it is offered
// ("Strong Password", "Without Special Characters"). An interface; implementations are
// immutable values, safe to share between threads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class VXStrongPassword {
public:
    virtual ~VXStrongPassword() = default;

    // The object of the password generator's own records that stands for this password, where
    // the implementation keeps one; null where it has none.
    virtual std::shared_ptr<const void> asGeneratedPassword() const = 0;
    virtual std::string localizedName() const = 0;
    virtual const std::string& value() const = 0;

    // True only for another password of the same class that is equal to this one; false for
    // null and for passwords of any other class.
    virtual bool isEqual(const VXStrongPassword* other) const = 0;
    virtual std::size_t hash() const = 0;
};
