// The texts of the window's message boxes, in one place: the captions, the
// two reminders, the success message, the four error messages, and the
// headlines of the failures Velarin tells beyond those. A run's Failure
// names its box (Headline); failureMessage gives the box's text.
#pragma once

#include "RunOutcome.h"

#include <string>

namespace Velarin::Messages {

inline constexpr const char* infoCaption = "Info";
inline constexpr const char* errorCaption = "Error";

inline constexpr const char* selectXboxDumpFirst = "Please select your Xbox 360 NAND-flash dump first!";
inline constexpr const char* selectDeviceDumpFirst = "Please select your Halvorn NAND-flash dump first!";
inline constexpr const char* generated = "Halvorn image generated successfully!\n";

// A file could not be opened, read or written; `path` names that file. The
// box keeps its words, which put every such failure down to another
// program; its details tell what failed and why (the failure's reason and
// hint), which is most often something else: a missing file, a full disk.
std::string ioError(const std::string& path);
// A block is allocated but belongs to no file.
std::string inconsistency();
// No free valid block was left for a relocation.
std::string outOfBlocks();
// Any other error, with the source file and line where it was thrown.
std::string unhandled(const char* file, int line);
// The text of the message box that tells `failure`.
std::string failureMessage(const Failure& failure);

// What happened, in plain words, for the failures that Velarin tells
// beyond those: their details say where and what to do.
// A dump lacks marks that a console always leaves on its flash.
extern const char* const damagedRead;
// The console's own flash lost data that the image would lose too.
extern const char* const consoleLostData;
// The new image failed the check it must pass before it is saved.
extern const char* const imageCheckFailed;
// A dump's reads disagree where no rule decides.
extern const char* const readsUndecided;
// Reads given as one dump's are reads of different chips.
extern const char* const readsOfDifferentChips;
// The two dumps cannot make an image together.
extern const char* const dumpsRefused;
// Asked before an image is made that carries the console's own loss.
extern const char* const generateDespiteLoss;

// The verdicts of a check of the flashed Halvorn chip against its image.
extern const char* const chipHoldsImage;
extern const char* const chipDoesNotHoldImage;
extern const char* const chipUnconfirmed;
// A file chosen as a read-back that is no new read of the chip: the image
// itself, or a read-back given already.
extern const char* const notANewReadBack;
// Asked after a verdict that a further read-back may settle.
extern const char* const addAnotherReadBack;
// The messages of the file dialogs of that check.
extern const char* const chooseFlashedImage;
extern const char* const chooseReadBack;
extern const char* const chooseAnotherReadBack;

} // namespace Velarin::Messages
