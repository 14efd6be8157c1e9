// Runs the window tests inside a started wxWidgets application.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

namespace {

// A failed wxWidgets assertion fails the test that met it, instead of
// asking in a box (on Windows) that nobody answers.
void failTheTest(const wxString& file, int line, const wxString& function, const wxString& condition,
                 const wxString& message)
{
    ADD_FAILURE_AT(file.utf8_string().c_str(), line)
        << "wxWidgets assertion in " << function.utf8_string() << ": " << condition.utf8_string() << " "
        << message.utf8_string();
}

// A warning or error that wxWidgets logs fails the test that caused it,
// instead of showing in a box that nobody closes.
class FailingLog : public wxLog {
protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info) override
    {
        if (level <= wxLOG_Warning)
            ADD_FAILURE() << "wxWidgets logged: " << message.utf8_string();
        else
            wxLog::DoLogRecord(level, message, info);
    }
};

class TestApplication : public wxApp {
public:
    bool OnInit() override { return true; }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    wxSetAssertHandler(failTheTest);
    delete wxLog::SetActiveTarget(new FailingLog);
    wxApp::SetInstance(new TestApplication);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        fprintf(stderr, "cannot start wxWidgets (is there a display?)\n");
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
