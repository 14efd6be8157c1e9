#include "ReadsField.h"

#include "Messages.h"
#include "RunSteps.h"
#include "Text.h"
#include "Wording.h"

#include <wx/control.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <string>
#include <utility>

namespace Velarin {

namespace {

// --- What the field tells its user -----------------------------------------

// The empty field tells how it takes reads, since nothing else on the
// window shows that it takes more than one.
const wxString emptyFieldTip =
    wxString("Drop one read of the dump here, or several to merge them; right-click to choose \"") +
    Wording::addReadItem + "\"";

wxString nameOf(const wxString& path)
{
    return wxFileName(path).GetFullName();
}

// "3 reads: a.bin, b.bin, c.bin".
wxString describeReads(const std::vector<wxString>& reads)
{
    wxString text = std::to_string(reads.size()) + " reads: ";
    for (std::size_t read = 0; read < reads.size(); ++read)
        text += (read == 0 ? "" : ", ") + nameOf(reads[read]);
    return text;
}

// A file given to the field that it holds already, and the read that holds
// it: told as "b.bin", or as "b-link.bin" (the same file as "b.bin") where
// another name reaches it.
struct HeldFile {
    wxString given;
    wxString held;
};

wxString describeHeld(const HeldFile& file)
{
    const wxString given = "\"" + nameOf(file.given) + "\"";
    return nameOf(file.held) == nameOf(file.given) ? given
                                                   : given + " (the same file as \"" + nameOf(file.held) + "\")";
}

// Tells, in one box, that the files are among the field's reads already and count once.
void tellHeldOnce(const std::vector<HeldFile>& files)
{
    const wxString names = Text::joined(files, describeHeld);
    const wxString message =
        files.size() == 1 ? names + " is already one of this row's reads: the row keeps it once."
                          : names + " are already among this row's reads: the row keeps each of them once.";
    wxMessageDialog dialog(nullptr, message, Messages::infoCaption, wxOK | wxICON_INFORMATION, wxDefaultPosition);
    dialog.SetExtendedMessage("Generate merges a row's reads page by page, by majority where they differ: a file "
                              "given twice would count twice.");
    dialog.ShowModal();
}

} // namespace

wxString askForDump(wxWindow* parent, const wxString& message)
{
    wxFileDialog dialog(parent, message, "", "", dumpWildcard, wxFD_OPEN, wxDefaultPosition, wxDefaultSize,
                        fileDialogName);
    return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
}

ReadsField::ReadsField(wxWindow* parent, const wxPoint& position, const wxSize& size, const wxString& chooseMessage)
    : wxTextCtrl(parent, wxID_ANY, "", position, size, wxTE_READONLY, wxDefaultValidator, "text"),
      chooseMessage(chooseMessage)
{
    Bind(wxEVT_CONTEXT_MENU, &ReadsField::onContextMenu, this);
    Bind(wxEVT_MENU, &ReadsField::onAddRead, this, addReadId);
    Bind(wxEVT_MENU, &ReadsField::onRemoveRead, this, firstRemoveReadId, lastRemoveReadId);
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
    if (path.empty())
        return;
    reads.clear();
    addReads(wxArrayString(1, path));
}

void ReadsField::setReads(const wxArrayString& paths)
{
    reads.clear();
    addReads(paths);
}

void ReadsField::fillContextMenu(wxMenu& menu) const
{
    menu.Append(addReadId, Wording::addReadItem);
    // One read is taken off with "Clear reads".
    if (reads.size() > 1) {
        wxMenu* removeMenu = new wxMenu;
        for (std::size_t read = 0; read < reads.size(); ++read)
            removeMenu->Append(firstRemoveReadId + static_cast<int>(read),
                               wxControl::EscapeMnemonics(nameOf(reads[read])));
        menu.AppendSubMenu(removeMenu, Wording::removeReadItem);
    }
    menu.Append(clearReadsId, Wording::clearReadsItem);
    menu.Enable(clearReadsId, holdsReads());
    if (extraAction) {
        menu.AppendSeparator();
        menu.Append(extraItemId, extraItem);
    }
}

void ReadsField::addMenuItem(const wxString& label, std::function<void()> action)
{
    extraItem = label;
    extraAction = std::move(action);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { extraAction(); }, extraItemId);
}

void ReadsField::onContextMenu(wxContextMenuEvent&)
{
    wxMenu menu;
    fillContextMenu(menu);
    PopupMenu(&menu);
}

void ReadsField::onAddRead(wxCommandEvent&)
{
    const wxString path = askForFile();
    if (path.empty())
        return;
    addReads(wxArrayString(1, path));
}

void ReadsField::onRemoveRead(wxCommandEvent& event)
{
    const std::size_t read = static_cast<std::size_t>(event.GetId() - firstRemoveReadId);
    wxCHECK_RET(read < reads.size(), "no read has this item");
    reads.erase(reads.begin() + static_cast<std::ptrdiff_t>(read));
    showReads();
}

void ReadsField::onClearReads(wxCommandEvent&)
{
    reads.clear();
    showReads();
}

wxString ReadsField::askForFile()
{
    return askForDump(wxGetTopLevelParent(this), chooseMessage);
}

void ReadsField::addReads(const wxArrayString& paths)
{
    // A file given twice would count twice in the merge's majority.
    std::vector<HeldFile> held;
    for (const wxString& path : paths) {
        const auto same = std::find_if(reads.begin(), reads.end(), [&](const wxString& read) {
            return namesOneFile(toPath(read), toPath(path));
        });
        if (same == reads.end())
            reads.push_back(path);
        else
            held.push_back({path, *same});
    }
    // The box shows over the field as it now is.
    showReads();
    if (!held.empty())
        tellHeldOnce(held);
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
    SetValue(reads.size() == 1 ? reads[0] : describeReads(reads));
    SetToolTip(paths);
    // One read shows the end of its path, the file's name, which is what
    // tells two dumps apart; several show their count first.
    if (reads.size() > 1) {
        SetInsertionPoint(0);
        ShowPosition(0);
        return;
    }
    SetInsertionPointEnd();
    ShowPosition(GetLastPosition());
}

} // namespace Velarin
