// Shows the main window with both paths filled in, for screenshots.
#include "MainWindow.h"

#include <wx/app.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

namespace {

class ShowWindow : public wxApp {
public:
    bool OnInit() override
    {
        auto* window = new Velarin::MainWindow("Velarin");
        wxWindowList& fields = window->GetChildren()[0]->GetChildren();
        wxDynamicCast(fields[1], wxTextCtrl)->SetValue("/home/user/dumps/xbox360-nand.bin");
        wxDynamicCast(fields[4], wxTextCtrl)->SetValue("/home/user/dumps/halvorn-nand.bin");
        window->Show(true);
        return true;
    }
};

} // namespace

wxIMPLEMENT_APP(ShowWindow);
