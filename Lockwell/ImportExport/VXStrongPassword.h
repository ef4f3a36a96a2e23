// A strong password offered to the user: its text and the name under which it is offered
// ("Strong Password", "Without Special Characters"). An interface; implementations are
// immutable values, safe to share between threads.
#pragma once

#include <cstddef>
#include <string>

class VXStrongPassword {
public:
    virtual ~VXStrongPassword() = default;

    virtual std::string localizedName() const = 0;
    virtual const std::string& value() const = 0;

    // True only for another password of the same class that is equal to this one; false for
    // null and for passwords of any other class.
    virtual bool isEqual(const VXStrongPassword* other) const = 0;
    virtual std::size_t hash() const = 0;
};
