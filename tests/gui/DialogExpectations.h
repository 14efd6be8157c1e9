// Answering modal dialogs in window tests. Unexpected, missing or
// mismatching dialogs become GoogleTest failures in every build type.
#pragma once

#define wxTEST_DIALOG_HOOK_CLASS ::Velarin::Testing::GTestModalHook
#include <wx/app.h>
#include <wx/testing.h>
#include <wx/time.h>
#include <wx/utils.h>

#include "support/Platform.h"

#include <gtest/gtest.h>

namespace Velarin::Testing {

class GTestModalHook : public wxTestingModalHook {
public:
    GTestModalHook(const char* file, int line, const char* function)
        : wxTestingModalHook(file, line, function), file(file), line(line)
    {
    }

protected:
    // A dialog that no expectation answers is cancelled instead of being
    // shown, so that a failing test ends instead of waiting for a user.
    int Enter(wxDialog* dialog) override
    {
        const int result = wxTestingModalHook::Enter(dialog);
        return result == wxID_NONE ? wxID_CANCEL : result;
    }

    void ReportFailure(const wxString& message) override
    {
        ADD_FAILURE_AT(file, line) << message.utf8_string();
    }

private:
    const char* file;
    int line;
};

// A message box with exactly this text, caption, style and extended
// message (none when empty), and no parent, answered with `answer`.
class ExpectMessage : public wxExpectModalBase<wxMessageDialog, ExpectMessage> {
public:
    ExpectMessage(const wxString& message, const wxString& caption, long style,
                  const wxString& extendedMessage = wxString(), int answer = wxID_OK)
        : message(message), caption(caption), style(style), extendedMessage(extendedMessage), answer(answer)
    {
    }

protected:
    int OnInvoked(wxMessageDialog* dialog) const override
    {
        EXPECT_EQ(dialog->GetMessage().utf8_string(), message.utf8_string());
        EXPECT_EQ(dialog->GetCaption().utf8_string(), caption.utf8_string());
        EXPECT_EQ(dialog->GetMessageDialogStyle(), style);
        EXPECT_EQ(dialog->GetExtendedMessage().utf8_string(), extendedMessage.utf8_string());
        return answer;
    }

    wxString GetDefaultDescription() const override { return "message box \"" + message + "\""; }

private:
    wxString message;
    wxString caption;
    long style;
    wxString extendedMessage;
    int answer;
};

// Any message box, answered with OK; its extended message is kept for the
// test to look into.
class CaptureMessage : public wxExpectModalBase<wxMessageDialog, CaptureMessage> {
public:
    explicit CaptureMessage(wxString& extendedMessage) : extendedMessage(&extendedMessage) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override
    {
        *extendedMessage = dialog->GetExtendedMessage();
        return wxID_OK;
    }

    wxString GetDefaultDescription() const override { return "a message box"; }

private:
    wxString* extendedMessage;
};

// A file dialog of the window's kind with this message and style, answered
// with `path` and OK, or cancelled when `path` is empty.
class ExpectFileDialog : public wxExpectModalBase<wxFileDialog, ExpectFileDialog> {
public:
    ExpectFileDialog(const wxString& message, long style, const wxString& path = wxString())
        : message(message), style(style), path(path)
    {
    }

protected:
    int OnInvoked(wxFileDialog* dialog) const override
    {
        EXPECT_EQ(dialog->GetMessage().utf8_string(), message.utf8_string());
        // wxMSW gives a bare pattern the description Windows shows beside it.
        EXPECT_EQ(dialog->GetWildcard(), onWindows ? ".bin files (*.bin)|*.bin" : "*.bin");
        EXPECT_EQ(dialog->GetWindowStyle() & (wxFD_OPEN | wxFD_SAVE | wxFD_OVERWRITE_PROMPT | wxFD_FILE_MUST_EXIST),
                  style);
        EXPECT_TRUE(dialog->GetDirectory().empty());
        EXPECT_TRUE(dialog->GetFilename().empty());
        if (path.empty())
            return wxID_CANCEL;
        dialog->SetPath(path);
        // GTK takes a chosen file over once it has read the file's folder,
        // which a loaded machine may take long for; only a dialog that hangs
        // reaches the limit.
        const wxLongLong deadline = wxGetLocalTimeMillis() + hungDialogMilliseconds;
        while (dialog->GetPath() != path && wxGetLocalTimeMillis() < deadline) {
            wxTheApp->Yield(true);
            wxMilliSleep(10);
        }
        EXPECT_EQ(dialog->GetPath().utf8_string(), path.utf8_string());
        return wxID_OK;
    }

    wxString GetDefaultDescription() const override { return "file dialog \"" + message + "\""; }

    static constexpr int hungDialogMilliseconds = 60000;

private:
    wxString message;
    long style;
    wxString path;
};

} // namespace Velarin::Testing
