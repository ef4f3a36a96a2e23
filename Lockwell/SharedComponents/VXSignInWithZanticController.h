// The password manager's client of the vendor's sign-in service: a plain object without state,
// made with its parameterless constructor wherever one is needed.
#pragma once

class VXSignInWithZanticController {
public:
    VXSignInWithZanticController() = default;
};
