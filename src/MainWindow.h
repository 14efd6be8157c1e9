// Velarin's only window: a fixed-size frame with the background picture, a
// grey panel holding the two read-only dump paths with their "..." browse
// buttons, and the Generate button below it. Browsing, or dropping one file
// on a path's row, only fills a field, which then shows the file's name and
// holds the whole path; Generate runs the shared GenerateRun and shows its
// outcome in a message box. Positions and sizes are those of a screen at
// 100 % and scale with the window's DPI where the system leaves that to
// the program.
#pragma once

#include "UniquePtr.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace Velarin {

class MainWindow : public wxFrame {
public:
    enum ControlId {
        browseXboxId = 1,
        browseDeviceId = 2,
        generateId = 3,
    };

    explicit MainWindow(const wxString& title);
    ~MainWindow() override;

    virtual void onPaint(wxPaintEvent& event);
    virtual void onBrowseXbox(wxCommandEvent& event);
    virtual void onBrowseDevice(wxCommandEvent& event);
    virtual void onGenerate(wxCommandEvent& event);

private:
    void browse(const wxString& message, wxTextCtrl* field);

    UniquePtr<wxBitmap> background;
    wxPanel* panel;
    wxStaticText* xboxPathLabel;
    wxStaticText* devicePathLabel;
    wxButton* browseXboxButton;
    wxButton* browseDeviceButton;
    wxButton* generateButton;
    wxTextCtrl* xboxPathText;
    wxTextCtrl* devicePathText;
};

} // namespace Velarin
