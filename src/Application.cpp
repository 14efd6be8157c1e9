#include "Application.h"

#include "MainWindow.h"

namespace Velarin {

Application::~Application() = default;

bool Application::OnInit()
{
    // The base OnInit is not called: the program takes no command line.
    mainWindow = new MainWindow("Velarin");
    mainWindow->Show(true);
    return true;
}

} // namespace Velarin

wxIMPLEMENT_APP(Velarin::Application);
