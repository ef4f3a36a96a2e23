// Limits of shared password groups that every screen keeps to.
#pragma once

#include <cstddef>

// The most characters (user-perceived) a group's name may have.
inline constexpr std::size_t KRTOngoingSharingMaxGroupNameCharacterCount = 64;
