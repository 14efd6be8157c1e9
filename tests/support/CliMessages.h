// What velarin-cli prints to standard error for each error of the program.
#pragma once

#include "Exception.h"
#include "Messages.h"

#include <string>

namespace Velarin::Testing {

inline std::string cliIoFailure(const std::string& path)
{
    return Messages::ioError(path) + "\nFile: " + path + "\n";
}

inline std::string cliFailure(const Exception& error)
{
    if (const auto* io = dynamic_cast<const IOError*>(&error))
        return cliIoFailure(io->getPath());
    if (const auto* lost = dynamic_cast<const LostBlockError*>(&error))
        return Messages::inconsistency() + "Block: " + std::to_string(lost->getBlock()) + "\n";
    if (dynamic_cast<const OutOfBlocksError*>(&error) != nullptr)
        return Messages::outOfBlocks();
    return Messages::unhandled(error.getFile(), error.getLine()) + "\nThrown in " + error.getFile() + " at line " +
           std::to_string(error.getLine()) + "\n";
}

} // namespace Velarin::Testing
