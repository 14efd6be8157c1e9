#include "NoticeDetails.h"

namespace Velarin {

std::string describeNotice(const char* title, const Notice& notice)
{
    return title + notice.role + ": " + notice.reason + "\n" + notice.hintFor(FrontEnd::window) + "\n";
}

std::string describeFailure(const Failure& failure)
{
    return describeNotice("Reason: ", failure);
}

std::string describeWarning(const Notice& warning)
{
    return describeNotice("Warning: ", warning);
}

} // namespace Velarin
