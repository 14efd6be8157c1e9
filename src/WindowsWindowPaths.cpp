#include "WindowPaths.h"

namespace Velarin {

std::string toPath(const wxString& path)
{
    return path.utf8_string();
}

wxString fromPath(const std::string& text)
{
    return wxString::FromUTF8(text);
}

} // namespace Velarin
