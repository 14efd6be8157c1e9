// The application object: creates and shows the main window at start-up.
#pragma once

#include <wx/app.h>

namespace Velarin {

class MainWindow;

class Application : public wxApp {
public:
    ~Application() override;
    bool OnInit() override;

private:
    MainWindow* mainWindow = nullptr; // owned by the library, like every top-level window
};

} // namespace Velarin
