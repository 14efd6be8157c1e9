/*
 * Keeps the list of dump files chosen for one field and draws the field from it. Choosing or
 * setting files replaces the list, while the context menu extends or empties it; paths enter
 * through addRead, which drops a file already held. The text and the tooltip are derived from the
 * list alone, so a change to it must be followed by showReads.
 */
#include "ReadsField.h"

#include "Hints.h"
#include "RunSteps.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/menu.h>

#include <algorithm>
#include <string>

namespace Velarin {

namespace {

// --- What the field tells its user -----------------------------------------

// The empty field tells how it takes reads, since nothing else on the
// window shows that it takes more than one.
const wxString emptyFieldTip =
    wxString("Drop one read of the dump here, or several to merge them; right-click to choose \"") +
    Hints::addReadItem + "\"";

// "3 reads: a.bin, b.bin, c.bin".
wxString describeReads(const std::vector<wxString>& reads)
{
    wxString text = std::to_string(reads.size()) + " reads: ";
    for (std::size_t read = 0; read < reads.size(); ++read)
        text += (read == 0 ? "" : ", ") + wxFileName(reads[read]).GetFullName();
    return text;
}

} // namespace

std::string toPath(const wxString& text)
{
#ifdef _WIN32
    return text.utf8_string();
#else
    return std::string(text.fn_str());
#endif
}

ReadsField::ReadsField(wxWindow* parent, const wxPoint& position, const wxSize& size, const wxString& chooseMessage)
    : wxTextCtrl(parent, wxID_ANY, "", position, size, wxTE_READONLY, wxDefaultValidator, "text"),
      chooseMessage(chooseMessage)
{
    // The popup menu sends its commands to this window, so the two menu ids need to differ only
    // from each other.
    Bind(wxEVT_CONTEXT_MENU, &ReadsField::onContextMenu, this);
    Bind(wxEVT_MENU, &ReadsField::onAddRead, this, addReadId);
    Bind(wxEVT_MENU, &ReadsField::onClearReads, this, clearReadsId);
    showReads();
}

std::vector<std::string> ReadsField::getReadPaths() const
{
    std::vector<std::string> paths;
    for (const wxString& read : reads)
        paths.push_back(toPath(read));
    return paths;
}

bool ReadsField::holdsReads() const
{
    return !reads.empty();
}

void ReadsField::chooseRead()
{
    const wxString path = askForFile();
    // A cancelled dialog returns here, before the clear, so the reads already held survive it.
    if (path.empty())
        return;
    reads.clear();
    addRead(path);
    showReads();
}

void ReadsField::setReads(const wxArrayString& paths)
{
    // An empty array leaves the field empty, and of two names for one file the first keeps its
    // place.
    reads.clear();
    for (const wxString& path : paths)
        addRead(path);
    showReads();
}

void ReadsField::onContextMenu(wxContextMenuEvent&)
{
    wxMenu menu;
    menu.Append(addReadId, Hints::addReadItem);
    menu.Append(clearReadsId, Hints::clearReadsItem);
    menu.Enable(clearReadsId, holdsReads());
    // PopupMenu returns only once the menu is closed, so the menu can live on the stack.
    PopupMenu(&menu);
}

void ReadsField::onAddRead(wxCommandEvent&)
{
    const wxString path = askForFile();
    if (path.empty())
        return;
    addRead(path);
    showReads();
}

void ReadsField::onClearReads(wxCommandEvent&)
{
    reads.clear();
    showReads();
}

wxString ReadsField::askForFile()
{
    wxFileDialog dialog(wxGetTopLevelParent(this), chooseMessage, "", "", dumpWildcard, wxFD_OPEN, wxDefaultPosition,
                        wxDefaultSize, fileDialogName);
    return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
}

// Leaves the display alone, so that setReads can add many paths and draw once.
void ReadsField::addRead(const wxString& path)
{
    // A file given twice would count twice in the merge's majority.
    const bool held = std::any_of(reads.begin(), reads.end(),
                                  [&](const wxString& read) { return namesOneFile(toPath(read), toPath(path)); });
    if (!held)
        reads.push_back(path);
}

void ReadsField::showReads()
{
    if (reads.empty()) {
        SetValue("");
        SetToolTip(emptyFieldTip);
        return;
    }
    wxString paths;
    for (const wxString& read : reads)
        paths += (paths.empty() ? "" : "\n") + read;
    // One read shows its whole path; two show as "2 reads: a.bin, b.bin".
    SetValue(reads.size() == 1 ? reads[0] : describeReads(reads));
    SetToolTip(paths);
    // One read shows the end of its path, the file's name, which is what
    // tells two dumps apart.
    SetInsertionPointEnd();
    ShowPosition(GetLastPosition());
}

} // namespace Velarin
