#include "Messages.h"

#include <locale>
#include <sstream>

namespace Velarin::Messages {

// The path goes in as given, quoted on a line of its own, so a long one leaves the fixed line
// breaks around it alone.
std::string ioError(const std::string& path)
{
    return "Description:\n\n"
           "An I/O error has occurred accessing the file\n\"" +
           path +
           "\".\n\n"
           "Possible Cause:\n\n"
           "Another program might block access to this file.\n"
           "Please make sure that this file is not opened by any\n"
           "other program!";
}

std::string inconsistency()
{
    return "Description:\n\n"
           "A file system inconsistency was detected in your\n"
           "Xbox 360 NAND-flash dump. One or more blocks are\n"
           "marked as allocated, although they do not belong to\n"
           "any file.\n\n"
           "Possible Cause:\n\n"
           "Your Xbox 360 might have been turned off while\n"
           "file system operations were taking place.\n";
}

std::string outOfBlocks()
{
    return "Description:\n\n"
           "Your Xbox 360 NAND-flash dump does not contain\n"
           "enough free valid blocks to generate a Halvorn\n"
           "NAND-flash dump.\n";
}

std::string unhandled(const char* file, int line)
{
    std::ostringstream message;
    message.imbue(std::locale::classic()); // plain digits whatever the global locale
    message << "Description:\n\n"
            << "An unhandled exception occurred in file\n\n"
            << "\"" << file << "\"\n\n"
            << " in line " << line << ".";
    return message.str();
}

const char* const damagedRead = "The Xbox 360 NAND-flash dump was damaged in reading:\n"
                                "the reader lost pages or blocks of it.\n\n"
                                "Nothing was written.";

const char* const consoleLostData = "The console's own flash has lost data of its files:\n"
                                    "every read of it agrees.\n\n"
                                    "Nothing was written.";

const char* const imageCheckFailed = "The generated image failed its check,\n"
                                     "so it would not be safe to flash.\n\n"
                                     "Nothing was written.";

const char* const readsUndecided = "The reads of a dump disagree where Velarin\n"
                                   "cannot tell which read is right.\n\n"
                                   "Nothing was written.";

const char* const readsOfDifferentChips = "The reads of a dump are reads of different chips.\n\n"
                                          "Nothing was written.";

const char* const dumpsRefused = "These two dumps cannot make an image together.\n\n"
                                 "Nothing was written.";

const char* const generateDespiteLoss = "The console's own flash has lost data of its files, and\n"
                                        "the image would carry the same loss.\n\n"
                                        "Generate the image all the same?";

const char* const chipHoldsImage = "The Halvorn chip holds the image.";
const char* const chipDoesNotHoldImage = "The Halvorn chip does not hold the image.";
const char* const chipUnconfirmed = "The read-back cannot confirm that the Halvorn chip holds the image.";
const char* const notANewReadBack = "This file is no new read of the flashed Halvorn chip.";
const char* const addAnotherReadBack = "Add another read of the chip, made after this one?";
const char* const chooseFlashedImage = "Select the image flashed onto the Halvorn chip";
const char* const chooseReadBack = "Select the read-back of the flashed Halvorn chip";
const char* const chooseAnotherReadBack = "Select another read-back of the flashed Halvorn chip";

std::string failureMessage(const Failure& failure)
{
    switch (failure.headline) {
    case Headline::none:
        break;
    case Headline::ioError:
        return ioError(failure.path);
    case Headline::inconsistency:
        return inconsistency();
    case Headline::outOfBlocks:
        return outOfBlocks();
    case Headline::unhandled:
        return unhandled(failure.sourceFile, failure.line);
    case Headline::damagedRead:
        return damagedRead;
    case Headline::consoleLostData:
        return consoleLostData;
    case Headline::imageCheckFailed:
        return imageCheckFailed;
    case Headline::readsUndecided:
        return readsUndecided;
    case Headline::readsOfDifferentChips:
        return readsOfDifferentChips;
    case Headline::dumpsRefused:
        return dumpsRefused;
    case Headline::chipDoesNotHoldImage:
        return chipDoesNotHoldImage;
    case Headline::chipUnconfirmed:
        return chipUnconfirmed;
    case Headline::notANewReadBack:
        return notANewReadBack;
    }
    return std::string();
}

} // namespace Velarin::Messages
