// Advice that several of Velarin's hints give in the same words, kept here
// so that it reads alike wherever it is given.
#pragma once

namespace Velarin::Hints {

// How a user learns whether a read of a chip is damaged: two reads that
// agree are good.
inline constexpr const char* checkTwoReads = "check two reads with velarin-cli compare";

} // namespace Velarin::Hints
