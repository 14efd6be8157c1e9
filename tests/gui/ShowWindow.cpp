// Shows the main window for screenshots, with both dumps dropped on their
// rows. With --dropped only the Halvorn dump is dropped, and its tooltip
// shows the whole path; with --failure it
// then presses Generate on a console dump whose page 3 of block 11 is
// damaged, so that the error box with its details shows.
#include "MainWindow.h"

#include "support/ImageBuilder.h"
#include "support/TempDirectory.h"

#include <wx/app.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>

#include <memory>

namespace {

using namespace Velarin::Testing;

// Answers the save dialog with `output`; every other dialog shows as usual.
class SaveDialogAnswer : public wxModalDialogHook {
public:
    explicit SaveDialogAnswer(const wxString& output) : output(output) {}

protected:
    int Enter(wxDialog* dialog) override
    {
        auto* save = wxDynamicCast(dialog, wxFileDialog);
        if (save == nullptr)
            return wxID_NONE;
        save->SetPath(output);
        return wxID_OK;
    }

    void Exit(wxDialog*) override {}

private:
    wxString output;
};

// Drops `path` on a window as a file manager would.
void drop(wxWindow* window, const std::string& path)
{
    dynamic_cast<wxFileDropTarget*>(window->GetDropTarget())->OnDropFiles(0, 0, wxArrayString(1, path));
}

class ShowWindow : public wxApp {
public:
    bool OnInit() override
    {
        auto* window = new Velarin::MainWindow("Velarin");
        wxWindowList& row = window->GetChildren()[0]->GetChildren();
        const wxString mode = argc > 1 ? argv[1] : wxString();
        if (mode != "--dropped")
            drop(row[1], "/home/user/dumps/xbox360-nand.bin");
        drop(row[4], "/home/user/dumps/halvorn-nand.bin");
        window->Show(true);
        // The pointer starts in the middle of the screen, over the Halvorn
        // field: the tooltip with its whole path shows in the picture of a
        // drop, and the pointer moves off the panel for the others.
        if (mode != "--dropped")
            window->CallAfter([window] { window->WarpPointer(5, 5); });
        if (mode == "--failure")
            showFailure(window, row[1], row[4]);
        return true;
    }

    int OnExit() override
    {
        hook.reset();
        dumps.reset();
        return wxApp::OnExit();
    }

private:
    void showFailure(Velarin::MainWindow* window, wxWindow* xboxField, wxWindow* deviceField)
    {
        dumps = std::make_unique<TempDirectory>();
        Velarin::XNandFlashUPtr xbox = ImageBuilder().file("kernel", {10, 11, 12}).usedFreeBlocks(100, 103).build();
        xbox->getPage(11, 3)[200] ^= 0x10;
        xbox->save(dumps->file("xbox360-nand.bin"));
        ImageBuilder::saveBlankDump(dumps->file("halvorn-nand.bin"), {11});
        drop(xboxField, dumps->file("xbox360-nand.bin"));
        drop(deviceField, dumps->file("halvorn-nand.bin"));
        hook = std::make_unique<SaveDialogAnswer>(dumps->file("image.bin"));
        hook->Register();
        window->CallAfter([window] {
            wxCommandEvent click(wxEVT_BUTTON, Velarin::MainWindow::generateId);
            window->GetEventHandler()->ProcessEvent(click);
        });
    }

    std::unique_ptr<TempDirectory> dumps;
    std::unique_ptr<SaveDialogAnswer> hook;
};

} // namespace

wxIMPLEMENT_APP(ShowWindow);
