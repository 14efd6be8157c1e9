#include "WindowPaths.h"

namespace Velarin {

std::string toPath(const wxString& path)
{
    return std::string(path.fn_str());
}

wxString fromPath(const std::string& text)
{
    return wxString(text.c_str(), *wxConvFileName);
}

} // namespace Velarin
