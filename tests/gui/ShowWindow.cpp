// Shows the main window with both paths filled in, for screenshots. With
// --failure it then presses Generate on a console dump whose page 3 of
// block 11 is damaged, so that the error box with its details shows.
#include "MainWindow.h"

#include "support/ImageBuilder.h"
#include "support/TempDirectory.h"

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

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

class ShowWindow : public wxApp {
public:
    bool OnInit() override
    {
        auto* window = new Velarin::MainWindow("Velarin");
        wxWindowList& fields = window->GetChildren()[0]->GetChildren();
        auto* xboxField = wxDynamicCast(fields[1], wxTextCtrl);
        auto* deviceField = wxDynamicCast(fields[4], wxTextCtrl);
        xboxField->SetValue("/home/user/dumps/xbox360-nand.bin");
        deviceField->SetValue("/home/user/dumps/halvorn-nand.bin");
        window->Show(true);
        if (argc > 1 && argv[1] == "--failure")
            showFailure(window, xboxField, deviceField);
        return true;
    }

    int OnExit() override
    {
        hook.reset();
        dumps.reset();
        return wxApp::OnExit();
    }

private:
    void showFailure(Velarin::MainWindow* window, wxTextCtrl* xboxField, wxTextCtrl* deviceField)
    {
        dumps = std::make_unique<TempDirectory>();
        Velarin::XNandFlashUPtr xbox = ImageBuilder().file("kernel", {10, 11, 12}).usedFreeBlocks(100, 103).build();
        xbox->getPage(11, 3)[200] ^= 0x10;
        xbox->save(dumps->file("xbox360-nand.bin"));
        ImageBuilder::saveBlankDump(dumps->file("halvorn-nand.bin"), {11});
        xboxField->SetValue(dumps->file("xbox360-nand.bin"));
        deviceField->SetValue(dumps->file("halvorn-nand.bin"));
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
