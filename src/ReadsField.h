// A dump's path field in the window: read-only, it holds the reads chosen
// for its dump, one or several, and shows them: one read as its path with
// the end, the file's name, in sight; several as "3 reads: a.bin, b.bin,
// c.bin". Its tooltip lists the whole paths, one a line. Its context menu
// adds a read through the window's open dialog, takes one read of several
// off, or clears the reads. A file it already holds is not taken twice, and
// a box tells the user so.
#pragma once

#include "WindowPaths.h"

#include <wx/arrstr.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <functional>
#include <string>
#include <vector>

namespace Velarin {

// The wildcard and the name of the window's file dialogs.
inline constexpr const char* dumpWildcard = "*.bin";
inline constexpr const char* fileDialogName = "filedlg";

// The file chosen in the window's open dialog with `message`, over
// `parent`; empty when the dialog was cancelled.
wxString askForDump(wxWindow* parent, const wxString& message);

class ReadsField : public wxTextCtrl {
public:
    enum MenuId {
        addReadId = 1,
        clearReadsId = 2,
        // The "Remove read" items, one a read, have the ids from this one
        // on, below the text control's own ids (wxID_LOWEST and up).
        firstRemoveReadId = 3,
        lastRemoveReadId = wxID_LOWEST - 1,
        // The item addMenuItem adds, above the text control's own ids.
        extraItemId = wxID_HIGHEST + 1,
    };

    // `chooseMessage` is the open dialog's message, which names the dump.
    ReadsField(wxWindow* parent, const wxPoint& position, const wxSize& size, const wxString& chooseMessage);

    // The reads' paths in the file-name encoding the core opens them with.
    std::vector<std::string> getReadPaths() const;
    bool holdsReads() const;

    // Opens the open dialog; a chosen file becomes the field's one read.
    void chooseRead();
    // The files become the field's reads, in their order, each file once.
    void setReads(const wxArrayString& paths);

    // Adds an item after the field's own, which runs `action`: what the
    // window does with the dump's chip beyond taking its reads.
    void addMenuItem(const wxString& label, std::function<void()> action);

    // The items of the field's context menu, as onContextMenu shows them.
    void fillContextMenu(wxMenu& menu) const;
    virtual void onContextMenu(wxContextMenuEvent& event);
    // Opens the open dialog; a chosen file is added to the field's reads.
    virtual void onAddRead(wxCommandEvent& event);
    // Takes the read of the item's id off the field.
    virtual void onRemoveRead(wxCommandEvent& event);
    virtual void onClearReads(wxCommandEvent& event);

private:
    // The file the open dialog returns; empty when it was cancelled.
    wxString askForFile();
    // Adds the files the field does not hold yet, and tells of those it holds.
    void addReads(const wxArrayString& paths);
    void showReads();

    wxString chooseMessage;
    wxString extraItem;
    std::function<void()> extraAction;
    std::vector<wxString> reads;
};

} // namespace Velarin
