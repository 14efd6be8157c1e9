#include "MainWindow.h"

#include "GenerateRun.h"
#include "Messages.h"

#include "background.xpm"

#include <wx/dcclient.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include <string>

namespace Velarin {

namespace {

constexpr long frameStyle = wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX;
const wxString dumpWildcard = "*.bin";
const wxString fileDialogName = "filedlg";

// Paths travel to the core in the file-name encoding, so that any path the
// dialogs return opens. On Windows the core takes UTF-8 and opens files
// through the wide-character calls.
std::string toPath(const wxString& text)
{
#ifdef _WIN32
    return text.utf8_string();
#else
    return std::string(text.fn_str());
#endif
}

wxString fromPath(const std::string& text)
{
#ifdef _WIN32
    return wxString::FromUTF8(text);
#else
    return wxString(text.c_str(), *wxConvFileName);
#endif
}

// How many blocks of each kind the success box names before "and N more".
constexpr std::size_t listedChanges = 8;

void showMessage(const wxString& message, const wxString& caption, long style,
                 const wxString& extendedMessage = wxString())
{
    wxMessageDialog dialog(nullptr, message, caption, style, wxDefaultPosition);
    if (!extendedMessage.empty())
        dialog.SetExtendedMessage(extendedMessage);
    dialog.ShowModal();
}

// The warnings of a run, one line each, to go below the rest of the details.
std::string describeWarnings(const std::vector<std::string>& warnings)
{
    std::string text;
    for (const std::string& warning : warnings)
        text += "\nWarning: " + warning + "\n";
    return text;
}

} // namespace

MainWindow::MainWindow(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(320, 240), frameStyle, "frame")
{
    background = UniquePtr<wxBitmap>(new wxBitmap(background_xpm));
    Connect(wxID_ANY, wxID_ANY, wxEVT_PAINT, wxPaintEventHandler(MainWindow::onPaint));

    panel = new wxPanel(this, wxID_ANY, wxPoint(35, 30), wxSize(240, 120), wxSIMPLE_BORDER, "panel");
    panel->SetBackgroundColour(wxColour(136, 136, 136, 255));

    xboxPathLabel = new wxStaticText(panel, wxID_ANY, "Path to Xbox 360 dump file:", wxPoint(12, 9),
                                     wxDefaultSize, 0, "staticText");
    xboxPathText = new wxTextCtrl(panel, wxID_ANY, "", wxPoint(10, 25), wxSize(180, 20), wxTE_READONLY,
                                  wxDefaultValidator, "text");
    browseXboxButton = new wxButton(panel, browseXboxId, "...", wxPoint(195, 25), wxSize(35, 20), 0,
                                    wxDefaultValidator, "button");
    Connect(browseXboxId, wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(MainWindow::onBrowseXbox));

    devicePathLabel = new wxStaticText(panel, wxID_ANY, "Path to Halvorn dump file:", wxPoint(12, 69),
                                       wxDefaultSize, 0, "staticText");
    devicePathText = new wxTextCtrl(panel, wxID_ANY, "", wxPoint(10, 85), wxSize(180, 20), wxTE_READONLY,
                                    wxDefaultValidator, "text");
    browseDeviceButton = new wxButton(panel, browseDeviceId, "...", wxPoint(195, 85), wxSize(35, 20), 0,
                                      wxDefaultValidator, "button");
    Connect(browseDeviceId, wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(MainWindow::onBrowseDevice));

    generateButton = new wxButton(this, generateId, "Generate", wxPoint(120, 170), wxSize(70, 20), 0,
                                  wxDefaultValidator, "button");
    Connect(generateId, wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(MainWindow::onGenerate));

    Centre(wxBOTH);
}

MainWindow::~MainWindow() = default;

void MainWindow::onPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    dc.DrawBitmap(*background, 0, 0, false);
}

void MainWindow::onBrowseXbox(wxCommandEvent&)
{
    browse("Select Xbox 360 dump", xboxPathText);
}

void MainWindow::onBrowseDevice(wxCommandEvent&)
{
    browse("Select Halvorn dump", devicePathText);
}

void MainWindow::browse(const wxString& message, wxTextCtrl* field)
{
    wxFileDialog dialog(this, message, "", "", dumpWildcard, wxFD_OPEN, wxDefaultPosition, wxDefaultSize,
                        fileDialogName);
    if (dialog.ShowModal() != wxID_OK)
        return;
    field->SetValue(dialog.GetPath());
}

void MainWindow::onGenerate(wxCommandEvent&)
{
    if (xboxPathText->GetValue().empty()) {
        showMessage(Messages::selectXboxDumpFirst, Messages::infoCaption, wxOK | wxICON_EXCLAMATION);
        return;
    }
    if (devicePathText->GetValue().empty()) {
        showMessage(Messages::selectDeviceDumpFirst, Messages::infoCaption, wxOK | wxICON_EXCLAMATION);
        return;
    }
    const std::string xboxPath = toPath(xboxPathText->GetValue());
    const std::string devicePath = toPath(devicePathText->GetValue());

    // Saving over an existing file asks nothing: the save is the user's choice.
    wxFileDialog saveDialog(this, "Save generated image as", "", "", dumpWildcard, wxFD_SAVE, wxDefaultPosition,
                            wxDefaultSize, fileDialogName);
    if (saveDialog.ShowModal() != wxID_OK)
        return;
    const std::string outputPath = toPath(saveDialog.GetPath());

    // The message boxes keep their texts; why a run failed, what it changed
    // and what it warns of go in their details.
    const GenerateRun::Outcome outcome = GenerateRun::run(xboxPath, devicePath, outputPath);
    const std::string warnings = describeWarnings(outcome.warnings);
    if (outcome.failure) {
        showMessage(fromPath(outcome.failure->message), Messages::errorCaption, wxOK | wxICON_HAND,
                    fromPath(describeFailure(*outcome.failure) + warnings));
        return;
    }
    showMessage(Messages::generated, Messages::infoCaption, wxOK | wxICON_INFORMATION,
                fromPath(describeChanges(outcome.changes, listedChanges) + "Saved to: " + outputPath + "\n" +
                         warnings));
}

} // namespace Velarin
