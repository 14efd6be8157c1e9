// How paths and texts travel between the window and the core. The core
// takes a path in the system's file-name encoding, so that any path the
// dialogs return opens; on Windows it takes UTF-8 and opens files through
// the wide-character calls. Each system's way is in a file of its own,
// chosen by the build.
#pragma once

#include <wx/string.h>

#include <string>

namespace Velarin {

// A path as the core opens it.
std::string toPath(const wxString& path);
// A text of the core, its paths among them, in the encoding paths travel to it in.
wxString fromPath(const std::string& text);

} // namespace Velarin
