// Velarin's only window: a fixed-size frame with the background picture, a
// grey panel holding the two read-only dump fields with their "..." browse
// buttons, and the Generate button below it. Browsing fills a field with one
// read of its dump; dropping files on a row gives the field those reads, one
// or several, and the field's context menu adds a read (see ReadsField).
// The Halvorn dump's context menu also checks a flashed chip against the
// image flashed onto it.
// Generate runs the shared GenerateRun, which merges a dump's reads first,
// and shows its outcome in a message box, in the window's words. Positions and sizes are those of a screen at
// 100 % and scale with the window's DPI where the system leaves that to
// the program.
#pragma once

#include "ReadsField.h"
#include "UniquePtr.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/stattext.h>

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
    // Asks for an image and the read-backs of the Halvorn chip it was
    // flashed onto, checks the chip (CheckFlashRun) and shows the verdict:
    // the Halvorn dump's context menu item "Check the flashed chip...".
    void checkFlashedChip();

    UniquePtr<wxBitmap> background;
    wxPanel* panel;
    wxStaticText* xboxPathLabel;
    wxStaticText* devicePathLabel;
    wxButton* browseXboxButton;
    wxButton* browseDeviceButton;
    wxButton* generateButton;
    ReadsField* xboxPathText;
    ReadsField* devicePathText;
};

} // namespace Velarin
