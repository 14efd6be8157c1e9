#include "MainWindow.h"

#include "CheckFlashRun.h"
#include "DumpMerge.h"
#include "GenerateRun.h"
#include "Messages.h"
#include "NoticeDetails.h"
#include "RunSteps.h"
#include "Wording.h"

#include "background.xpm"
#include "velarin_icon.xpm"

#include <wx/dcclient.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <string>

namespace Velarin {

namespace {

constexpr long frameStyle = wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX;

void showMessage(const wxString& message, const wxString& caption, long style,
                 const wxString& extendedMessage = wxString())
{
    wxMessageDialog dialog(nullptr, message, caption, style, wxDefaultPosition);
    if (!extendedMessage.empty())
        dialog.SetExtendedMessage(extendedMessage);
    dialog.ShowModal();
}

// A drop of a folder is refused in these words, naming the folder as it
// was dropped where it has no name of its own (the root).
wxString refusedFolder(const wxString& folder)
{
    const wxString name = wxFileName(folder).GetFullName();
    return "Only files can be dropped here: \"" + (name.empty() ? folder : name) + "\" is a folder.";
}
const char* const refusedFolderDetails =
    "Open the folder and drop the dump's files themselves on the row: one read of the chip, or several reads to "
    "merge them.";

// Takes the dropped files as the reads of a dump's field, one or several;
// a drop that holds a folder is refused, says why and changes nothing.
class PathDropTarget : public wxFileDropTarget {
public:
    explicit PathDropTarget(ReadsField* field) : field(field) {}

    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) override
    {
        if (files.empty())
            return false;
        const auto folder =
            std::find_if(files.begin(), files.end(), [](const wxString& file) { return wxFileName::DirExists(file); });
        if (folder != files.end()) {
            showMessage(refusedFolder(*folder), Messages::infoCaption, wxOK | wxICON_EXCLAMATION,
                        refusedFolderDetails);
            return false;
        }
        field->setReads(files);
        return true;
    }

private:
    ReadsField* field;
};

// Lets every window of a path's row (label, field, button) take dropped files.
void acceptDrops(ReadsField* field, std::initializer_list<wxWindow*> row)
{
    for (wxWindow* window : row)
        window->SetDropTarget(new PathDropTarget(field));
}

// The window's icon at the sizes title and task bars use.
wxIconBundle windowIcons()
{
#ifdef __WXMSW__
    return wxIconBundle("AAAA_VELARIN", nullptr);
#else
    wxIconBundle icons;
    for (const char* const* xpm : {velarin_icon_16_xpm, velarin_icon_32_xpm, velarin_icon_48_xpm})
        icons.AddIcon(wxIcon(xpm));
    return icons;
#endif
}

// How many blocks of each kind the success box names before "and N more".
constexpr std::size_t listedChanges = 8;

// The warnings of a run, each with its hint, to go below the rest of the details.
std::string describeWarnings(const std::vector<Notice>& warnings)
{
    std::string text;
    for (const Notice& warning : warnings)
        text += "\n" + describeWarning(warning);
    return text;
}

// The box that tells a check of the flashed chip.
struct VerdictBox {
    wxString message;
    wxString caption;
    long style;
    wxString details;
};

VerdictBox verdictBox(const CheckFlashRun::Outcome& outcome, const std::vector<std::string>& readBacks,
                      const std::string& imagePath)
{
    const std::string tail = addedToReport(outcome) + describeWarnings(outcome.warnings);
    if (outcome.failure) {
        const std::string unresolved =
            outcome.merge.resolved() ? std::string() : "\n" + describeUnresolved(outcome.merge);
        return {fromPath(Messages::failureMessage(*outcome.failure)), Messages::errorCaption, wxOK | wxICON_HAND,
                fromPath(describeFailure(*outcome.failure) + unresolved + tail)};
    }
    if (outcome.holds())
        return {Messages::chipHoldsImage, Messages::infoCaption, wxOK | wxICON_INFORMATION,
                fromPath(holdsText() + tail)};
    return {outcome.onlyMisread() ? Messages::chipUnconfirmed : Messages::chipDoesNotHoldImage, Messages::errorCaption,
            wxOK | wxICON_HAND,
            fromPath(describeFlashDifferences(outcome.differences, listedChanges) + "\n" +
                     describeNotice("Verdict: ", notHeldNotice(outcome, readBacks, imagePath)) + tail)};
}

} // namespace

MainWindow::MainWindow(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, FromDIP(wxSize(320, 240), nullptr), frameStyle, "frame")
{
    // Every position and size is in pixels at 100 %; FromDIP scales them
    // where the system does not (Windows), and leaves them where it does (GTK).
    background = UniquePtr<wxBitmap>(new wxBitmap(background_xpm));
    const wxSize pictureSize = FromDIP(background->GetSize());
    if (pictureSize != background->GetSize())
        *background = wxBitmap(background->ConvertToImage().Scale(pictureSize.x, pictureSize.y, wxIMAGE_QUALITY_HIGH));
    SetIcons(windowIcons());
    Connect(wxID_ANY, wxID_ANY, wxEVT_PAINT, wxPaintEventHandler(MainWindow::onPaint));

    panel = new wxPanel(this, wxID_ANY, FromDIP(wxPoint(35, 30)), FromDIP(wxSize(240, 120)), wxSIMPLE_BORDER, "panel");
    panel->SetBackgroundColour(wxColour(136, 136, 136, 255));

    xboxPathLabel = new wxStaticText(panel, wxID_ANY, "Path to Xbox 360 dump file:", FromDIP(wxPoint(12, 9)),
                                     wxDefaultSize, 0, "staticText");
    xboxPathText =
        new ReadsField(panel, FromDIP(wxPoint(10, 25)), FromDIP(wxSize(180, 20)), "Select Xbox 360 dump");
    browseXboxButton = new wxButton(panel, browseXboxId, "...", FromDIP(wxPoint(195, 25)), FromDIP(wxSize(35, 20)), 0,
                                    wxDefaultValidator, "button");
    Connect(browseXboxId, wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(MainWindow::onBrowseXbox));
    acceptDrops(xboxPathText, {xboxPathLabel, xboxPathText, browseXboxButton});

    devicePathLabel = new wxStaticText(panel, wxID_ANY, "Path to Halvorn dump file:", FromDIP(wxPoint(12, 69)),
                                       wxDefaultSize, 0, "staticText");
    devicePathText =
        new ReadsField(panel, FromDIP(wxPoint(10, 85)), FromDIP(wxSize(180, 20)), "Select Halvorn dump");
    browseDeviceButton = new wxButton(panel, browseDeviceId, "...", FromDIP(wxPoint(195, 85)), FromDIP(wxSize(35, 20)),
                                      0, wxDefaultValidator, "button");
    Connect(browseDeviceId, wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(MainWindow::onBrowseDevice));
    acceptDrops(devicePathText, {devicePathLabel, devicePathText, browseDeviceButton});
    devicePathText->addMenuItem(Wording::checkFlashItem, [this] { checkFlashedChip(); });

    generateButton = new wxButton(this, generateId, "Generate", FromDIP(wxPoint(120, 170)), FromDIP(wxSize(70, 20)), 0,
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
    xboxPathText->chooseRead();
}

void MainWindow::onBrowseDevice(wxCommandEvent&)
{
    devicePathText->chooseRead();
}

void MainWindow::onGenerate(wxCommandEvent&)
{
    if (!xboxPathText->holdsReads()) {
        showMessage(Messages::selectXboxDumpFirst, Messages::infoCaption, wxOK | wxICON_EXCLAMATION);
        return;
    }
    if (!devicePathText->holdsReads()) {
        showMessage(Messages::selectDeviceDumpFirst, Messages::infoCaption, wxOK | wxICON_EXCLAMATION);
        return;
    }

    // Saving over an existing file asks nothing: the save is the user's
    // choice. A dump it would replace is kept beside it first.
    wxFileDialog saveDialog(this, "Save generated image as", "", "", dumpWildcard, wxFD_SAVE, wxDefaultPosition,
                            wxDefaultSize, fileDialogName);
    if (saveDialog.ShowModal() != wxID_OK)
        return;
    const std::string outputPath = toPath(saveDialog.GetPath());

    // The message boxes keep their texts; why a run failed and what to do,
    // what the merges decided, what it changed, where the image is and what
    // it warns of go in their details.
    GenerateRun::Outcome outcome =
        GenerateRun::run(xboxPathText->getReadPaths(), devicePathText->getReadPaths(), outputPath);
    // A loss that every read of the console agrees on goes into the image
    // only when the user, told of it, says so.
    if (outcome.lossMayBeAccepted) {
        wxMessageDialog question(nullptr, Messages::generateDespiteLoss, Messages::errorCaption,
                                 wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION, wxDefaultPosition);
        question.SetExtendedMessage(fromPath(describeFailure(*outcome.failure)));
        if (question.ShowModal() != wxID_YES)
            return;
        GenerateRun::Options accepting;
        accepting.acceptLostData = true;
        outcome = GenerateRun::run(xboxPathText->getReadPaths(), devicePathText->getReadPaths(), outputPath,
                                   accepting);
    }
    const std::string warnings = describeWarnings(outcome.warnings);
    if (outcome.failure) {
        const DumpMerge::Decisions* unresolved = outcome.unresolvedMerge();
        showMessage(fromPath(Messages::failureMessage(*outcome.failure)), Messages::errorCaption, wxOK | wxICON_HAND,
                    fromPath(describeFailure(*outcome.failure) +
                             (unresolved != nullptr ? "\n" + describeUnresolved(*unresolved) : std::string()) +
                             warnings));
        return;
    }
    // No success stands above a loss: an image that carries one says so first.
    const std::string success = describeSuccess(outcome, outputPath, FrontEnd::window, listedChanges);
    showMessage(Messages::generated, Messages::infoCaption,
                wxOK | (outcome.carriesLoss ? wxICON_WARNING : wxICON_INFORMATION),
                fromPath(outcome.carriesLoss ? warnings.substr(1) + "\n" + success : success + warnings));
}

void MainWindow::checkFlashedChip()
{
    const wxString image = askForDump(this, Messages::chooseFlashedImage);
    const wxString first = image.empty() ? wxString() : askForDump(this, Messages::chooseReadBack);
    if (first.empty())
        return;
    const std::string imagePath = toPath(image);
    std::vector<std::string> readBacks{toPath(first)};
    // A verdict that a further read may settle asks for it, and checks again
    // with every read-back the user gave.
    for (;;) {
        const CheckFlashRun::Outcome outcome = CheckFlashRun::run(imagePath, readBacks);
        const VerdictBox box = verdictBox(outcome, readBacks, imagePath);
        if (!outcome.anotherReadMaySettle()) {
            showMessage(box.message, box.caption, box.style, box.details);
            return;
        }
        wxMessageDialog question(nullptr, box.message + "\n\n" + Messages::addAnotherReadBack, box.caption,
                                 wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION, wxDefaultPosition);
        question.SetExtendedMessage(box.details);
        if (question.ShowModal() != wxID_YES)
            return;
        const wxString another = askForDump(this, Messages::chooseAnotherReadBack);
        if (another.empty())
            return;
        // A read given twice would count twice in the merge: it is told, and
        // the check asks again.
        if (std::any_of(readBacks.begin(), readBacks.end(),
                        [&](const std::string& read) { return namesOneFile(read, toPath(another)); }))
            showMessage(Messages::notANewReadBack, Messages::infoCaption, wxOK | wxICON_EXCLAMATION,
                        "\"" + wxFileName(another).GetFullName() + "\" is one of the read-backs already: choose a new "
                        "read of the chip.");
        else
            readBacks.push_back(toPath(another));
    }
}

} // namespace Velarin
