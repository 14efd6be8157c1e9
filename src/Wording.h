// The words that Velarin's texts share across its layers, each defined
// once: the chip an image is made for and its dump, the window's menu
// items that hints name, and the advice that names a velarin-cli command
// or a window control, in each front end's words. The file system, the
// image and the checks name such words only through these declarations:
// their texts are in Wording.cpp, beside the runs and the front ends that
// speak them.
#pragma once

#include "Hints.h"

#include <string>

namespace Velarin::Wording {

// The chip an image is made for, and the dump read from it, as texts name
// them: "Halvorn chip", "Halvorn dump".
extern const char* const deviceChip;
extern const char* const deviceDump;

// The window's menu item that adds a read to a dump's row, which the
// window's hints name.
extern const char* const addReadItem;
// The item that takes every read off a row, for the user to give it its reads again.
extern const char* const clearReadsItem;
// The submenu of a row of several reads that takes one of them off the
// row, each read an item of its own under its file's name.
extern const char* const removeReadItem;
// The Halvorn dump's menu item that checks a flashed chip against its image.
extern const char* const checkFlashItem;

// How a user learns whether a read of a chip is damaged: two reads that
// agree are good. In the window, a row given two reads has them merged,
// which tells where they disagree.
const Hint& checkTwoReads();
// How a user adds a read of a damaged dump, in the window: a drop gives the
// row the reads dropped, in place of those it held.
const std::string& addReadInWindow();
// What to do about a read whose pages a mount finds damaged: read again,
// and merge the reads.
const Hint& readAgainAndMerge();
// What to do when standard input holds no dump: it is a terminal, or
// nothing was piped in.
extern const char* const pipeADump;
// What to do with two reads of a chip that differ where neither is sound:
// read the chip again, or rebuild one dump from the reads.
extern const char* const rebuildFromTheReads;

} // namespace Velarin::Wording
