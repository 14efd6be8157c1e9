/*
 * Throws the misuse error here, so that the Result template's header needs no Exception.h.
 */
#include "Status.h"

#include "Exception.h"

namespace Velarin {

namespace {

const char* const sourceFile = ".\\src\\Status";

} // namespace

void rejectResultMisuse(const std::string& reason)
{
    throw LogicException(sourceFile, __LINE__, reason);
}

} // namespace Velarin
