#include "MainWindow.h"

#include "DumpMerge.h"
#include "GenerateRun.h"

#include "Messages.h"
#include "RunSteps.h"
#include "Velarin.h"
#include "gui/DialogExpectations.h"
#include "support/CliMessages.h"
#include "support/ImageBuilder.h"
#include "support/Platform.h"
#include "support/ReadFaults.h"
#include "support/Scenarios.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dnd.h>
#include <wx/iconbndl.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#ifdef _WIN32
#include <windows.h>
#else
#include <gtk/gtk.h>
#endif

namespace Velarin {
namespace {

// Expected both in a new window and after the reads of a row are cleared.
const wxString emptyFieldTip =
    "Drop one read of the dump here, or several to merge them; right-click to choose \"Add another read...\"";

using namespace Testing;

// ExpectMessage compares the whole style, so each flag of the box has to be listed.
constexpr long errorStyle = wxOK | wxICON_HAND;
// These captions tell the file dialogs apart: a click that opened the other row's dialog would
// fail on its message.
const char* const selectXboxCaption = "Select Xbox 360 dump";
const char* const selectDeviceCaption = "Select Halvorn dump";
const char* const saveAs = "Save generated image as";

using Scenarios::console;
using Scenarios::generated;

// GoogleTest makes a new fixture object for each test, so fields, files and window state do not
// carry over from one to the next.
class MainWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        window = new MainWindow("Velarin");
        window->Show(true);
    }

    void TearDown() override
    {
        // Destroying a top-level window only puts it on the list of objects to delete. The idle
        // processing below empties that list, so that the window is gone before the next test
        // makes its own.
        window->Destroy();
        wxTheApp->ProcessIdle();
    }

    std::string path(const std::string& name) const { return directory.file(name); }

    // Relies on the panel being the frame's first child; the cast gives null when that child is of
    // another class.
    wxPanel* panel() const { return wxDynamicCast(window->GetChildren()[0], wxPanel); }
    // Each row adds a label, a field and a browse button to the panel, in that order, so the
    // fields are children 1 and 3 + 1 = 4. LayoutAndStyles checks this order.
    ReadsField* xboxField() const { return dynamic_cast<ReadsField*>(panel()->GetChildren()[1]); }
    ReadsField* deviceField() const { return dynamic_cast<ReadsField*>(panel()->GetChildren()[4]); }

    // Clicks a button as the user would: the event starts at the button and
    // travels up to the frame's handlers.
    void click(int id)
    {
        wxWindow* button = window->FindWindow(id);
        // A failed assertion leaves click only, not the test that called it.
        ASSERT_NE(button, nullptr);
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(button);
        // Handled before this returns, so the dialogs the click opens come up while wxTEST_DIALOG
        // is still waiting for them.
        button->GetEventHandler()->ProcessEvent(event);
    }

    // Fills both fields through the browse buttons.
    void choose(const std::string& xbox, const std::string& device)
    {
        // The paths are UTF-8, hence FromUTF8. An empty path would make ExpectFileDialog cancel,
        // and the field would keep what it had.
        wxTEST_DIALOG(click(MainWindow::browseXboxId), ExpectFileDialog(selectXboxCaption, wxFD_OPEN, wxString::FromUTF8(xbox)));
        wxTEST_DIALOG(click(MainWindow::browseDeviceId),
                      ExpectFileDialog(selectDeviceCaption, wxFD_OPEN, wxString::FromUTF8(device)));
    }

    // Leaves exactly xbox.bin and halvorn.bin in the directory, which is why the tests of runs
    // that save nothing expect just those two entries.
    void writeDumps(const ImageBuilder& xbox, const std::set<std::uint16_t>& deviceBad)
    {
        xbox.save(path("xbox.bin"));
        ImageBuilder::saveBlankDump(path("halvorn.bin"), deviceBad);
        choose(path("xbox.bin"), path("halvorn.bin"));
    }

    // `result` is the message box the run ends with: an ExpectMessage or a CaptureMessage.
    template <typename Result>
    void generateInto(const std::string& output, const Result& result)
    {
        // The save dialog has to come first. A run that stops before it, such as one with an empty
        // field, cannot use this helper.
        wxTEST_DIALOG(click(MainWindow::generateId), ExpectFileDialog(saveAs, wxFD_SAVE, wxString::FromUTF8(output)),
                      result);
    }

    // wxWidgets deletes the window after Destroy, so the fixture must not delete it.
    MainWindow* window = nullptr;
    TempDirectory directory;
};

const char* const checkedBeforeSaved = "The image was checked before it was saved: it mounts, its bad blocks are "
                                       "the Halvorn chip's and every file holds the Xbox 360 dump's data.\n";

const char* const checkFlashAfterFlashing =
    "After flashing, read the Halvorn chip back into a new file, then right-click the Halvorn dump's field, choose "
    "\"Check the flashed chip...\" and select the image and that read: it tells whether the chip holds the image.\n";

// The success box; its details say what the merges decided, what changed,
// where the image and its report went, that it was checked, how to check
// the flashed chip, and what the run warns of.
ExpectMessage success(const std::string& changes, const std::string& output, const std::string& warnings = "",
                      const std::string& merges = "")
{
    return ExpectMessage(Messages::generated, "Info", wxOK | wxICON_INFORMATION,
                         wxString::FromUTF8(merges + changes + "Root rewritten: block 1 (sequence 7)\nSaved to: " +
                                            output + "\nReport saved to: " + output + ".txt\n" + checkedBeforeSaved +
                                            checkFlashAfterFlashing + warnings));
}

// The change lines of a run on a chip without bad blocks.
const char* const noChanges = "Restored blocks: none\nBlocks marked bad: none\nRelocated blocks: none\n";

TEST_F(MainWindowTest, LayoutAndStyles)
{
    EXPECT_EQ(window->GetTitle(), "Velarin");
    EXPECT_EQ(window->GetName(), "frame");
    EXPECT_EQ(window->GetSize(), wxSize(320, 240));
    // The client area lies within the outer size and holds the panel and the Generate button.
    const wxSize client = window->GetClientSize();
    EXPECT_LE(client.x, 320);
    EXPECT_LE(client.y, 240);
    // The smallest client area that holds the children: the panel ends at 35 + 240 = 275 across,
    // and Generate at 170 + 20 = 190 down.
    EXPECT_GE(client.x, 275);
    EXPECT_GE(client.y, 190);
    EXPECT_EQ(window->GetWindowStyleFlag(), wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX);
    EXPECT_EQ(window->GetWindowStyleFlag() & (wxRESIZE_BORDER | wxMAXIMIZE_BOX), 0);
    // Stops here when the count is wrong, because panel() takes the first child by its index.
    ASSERT_EQ(window->GetChildren().size(), 2u);

    wxPanel* grey = panel();
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey->GetName(), "panel");
    EXPECT_EQ(grey->GetPosition(), wxPoint(35, 30));
    EXPECT_EQ(grey->GetSize(), wxSize(240, 120));
    EXPECT_EQ(grey->GetBackgroundColour(), wxColour(136, 136, 136));
    EXPECT_TRUE(grey->HasFlag(wxSIMPLE_BORDER));

    struct Control {
        wxClassInfo* kind;
        int id;
        const char* label;
        wxPoint position;
        const char* name;
    };
    // Listed in the order the panel holds its children. The second row repeats the first 60 pixels
    // lower: labels at 9 and 69, fields and buttons at 25 and 85.
    const std::vector<Control> controls = {
        {wxCLASSINFO(wxStaticText), wxID_ANY, "Path to Xbox 360 dump file:", {12, 9}, "staticText"},
        {wxCLASSINFO(wxTextCtrl), wxID_ANY, "", {10, 25}, "text"},
        {wxCLASSINFO(wxButton), 1, "...", {195, 25}, "button"},
        {wxCLASSINFO(wxStaticText), wxID_ANY, "Path to Halvorn dump file:", {12, 69}, "staticText"},
        {wxCLASSINFO(wxTextCtrl), wxID_ANY, "", {10, 85}, "text"},
        {wxCLASSINFO(wxButton), 2, "...", {195, 85}, "button"},
    };
    ASSERT_EQ(grey->GetChildren().size(), controls.size());
    for (std::size_t i = 0; i < controls.size(); ++i) {
        wxWindow* child = grey->GetChildren()[i];
        // IsKindOf also accepts derived classes, so a ReadsField passes as a wxTextCtrl.
        EXPECT_TRUE(child->IsKindOf(controls[i].kind)) << i;
        // For wxID_ANY, wxWidgets picks an id of its own, so there is no fixed number to compare.
        if (controls[i].id != wxID_ANY) {
            EXPECT_EQ(child->GetId(), controls[i].id) << i;
        }
        EXPECT_EQ(child->GetLabel(), controls[i].label) << i;
        EXPECT_EQ(child->GetPosition(), controls[i].position) << i;
        EXPECT_EQ(child->GetName(), controls[i].name) << i;
    }
    for (wxTextCtrl* field : {xboxField(), deviceField()}) {
        // Text cannot be typed into the fields; paths come in through browsing, dropping or the
        // context menu.
        EXPECT_FALSE(field->IsEditable());
        EXPECT_EQ(field->GetSize(), wxSize(180, 20));
    }

    wxWindow* generate = window->FindWindow(MainWindow::generateId);
    ASSERT_NE(generate, nullptr);
    // A child of the frame, not of the panel, so its position below counts from the frame's client
    // area.
    EXPECT_EQ(generate->GetParent(), window);
    EXPECT_EQ(generate->GetLabel(), "Generate");
    EXPECT_EQ(generate->GetPosition(), wxPoint(120, 170));
    EXPECT_EQ(generate->GetSize(), wxSize(70, 20));
}

// How far the field's text has scrolled to the left: in pixels with GTK, in
// characters on Windows.
int scrollOffset(wxTextCtrl* field)
{
#ifdef _WIN32
    // For a single-line edit control this message returns the index of the first visible
    // character, not of a line.
    return static_cast<int>(SendMessageW(static_cast<HWND>(field->GetHandle()), EM_GETFIRSTVISIBLELINE, 0, 0));
#else
    // The variable has to be a gint to match the property, since g_object_get writes through an
    // untyped pointer. The closing null ends its argument list.
    gint offset = 0;
    g_object_get(G_OBJECT(field->GetHandle()), "scroll-offset", &offset, nullptr);
    return offset;
#endif
}

TEST_F(MainWindowTest, ChosenFileShowsItsNameAndKeepsTheWholePath)
{
    // Long enough that the path cannot fit a field 180 pixels wide, whatever the temporary
    // directory is called.
    const std::string longPath = path("a-folder-name-long-enough-to-overflow-the-field-" + std::string(40, 'x'));
    ASSERT_TRUE(std::filesystem::create_directory(fsPath(longPath)));
    const std::string dump = longPath + "/xbox.bin";
    // Empty files are enough here, because the test only chooses them and never generates.
    writeFile(dump, {});
    writeFile(path("halvorn.bin"), {});
    choose(dump, path("halvorn.bin"));
    // Lets pending events run, so that the field has scrolled before its offset is read.
    wxTheApp->Yield(true);
    EXPECT_EQ(xboxField()->GetValue().utf8_string(), dump);
    EXPECT_EQ(xboxField()->GetToolTipText().utf8_string(), dump);
    // The insertion point at the end is what makes the field scroll to the end of the path.
    EXPECT_EQ(xboxField()->GetInsertionPoint(), xboxField()->GetLastPosition());
    // The start of the path has scrolled out of sight, so that its end shows.
    EXPECT_GT(scrollOffset(xboxField()), 0);
    EXPECT_EQ(deviceField()->GetToolTipText().utf8_string(), path("halvorn.bin"));
}

// The drop target of a window of the path rows.
wxFileDropTarget* dropTarget(wxWindow* window)
{
    // Null when the window has no drop target or one that does not take files; the tests also use
    // this to show that a window takes no drops.
    return dynamic_cast<wxFileDropTarget*>(window->GetDropTarget());
}

TEST_F(MainWindowTest, DropOnAnyWindowOfARowFillsItsField)
{
    writeFile(path("dropped.bin"), {});
    writeFile(path("other.bin"), {});
    const wxWindowList& rows = panel()->GetChildren();
    for (std::size_t row = 0; row < 2; ++row) {
        wxTextCtrl* field = row == 0 ? xboxField() : deviceField();
        wxTextCtrl* otherField = row == 0 ? deviceField() : xboxField();
        for (std::size_t column = 0; column < 3; ++column) {
            // The files alternate, so each drop has to change the field. With one file for all
            // three columns, a drop that did nothing would pass from the second column on.
            const std::string file = path(column % 2 == 0 ? "dropped.bin" : "other.bin");
            // Column 0 is the label, 1 the field and 2 the button: row 1 with column 2 gives child
            // 5, the Halvorn row's browse button.
            wxFileDropTarget* target = dropTarget(rows[3 * row + column]);
            ASSERT_NE(target, nullptr) << row << ", " << column;
            const wxString otherBefore = otherField->GetValue();
            // Calls the target directly instead of simulating a drag; the position within the
            // window plays no part in the test.
            EXPECT_TRUE(target->OnDropFiles(0, 0, wxArrayString(1, wxString::FromUTF8(file))));
            EXPECT_EQ(field->GetValue().utf8_string(), file);
            EXPECT_EQ(field->GetToolTipText().utf8_string(), file);
            // A drop must not reach the other row.
            EXPECT_EQ(otherField->GetValue(), otherBefore);
        }
    }
    // Outside the two rows nothing takes a drop: neither the frame nor the Generate button.
    EXPECT_EQ(window->GetDropTarget(), nullptr);
    EXPECT_EQ(dropTarget(window->FindWindow(MainWindow::generateId)), nullptr);
}

// The files' paths as a drop or a dialog returns them.
wxArrayString files(const std::vector<std::string>& paths)
{
    wxArrayString list;
    for (const std::string& path : paths)
        list.Add(wxString::FromUTF8(path));
    return list;
}

// The box of a drop refused for the folder it holds, which it names.
ExpectMessage refusedFolder(const std::string& named)
{
    return ExpectMessage(wxString::FromUTF8("Only files can be dropped here: \"" + named + "\" is a folder."), "Info",
                         wxOK | wxICON_EXCLAMATION,
                         "Open the folder and drop the dump's files themselves on the row: one read of the chip, or "
                         "several reads to merge them.");
}

// The box that tells of files given that the row holds, `names` ("\"a.bin\"
// and \"b.bin\"") naming them.
ExpectMessage heldOnce(const std::string& names, std::size_t count = 1)
{
    return ExpectMessage(wxString::FromUTF8(names + (count == 1 ? " is already one of this row's reads: the row keeps "
                                                                  "it once."
                                                                : " are already among this row's reads: the row "
                                                                  "keeps each of them once.")),
                         "Info", wxOK | wxICON_INFORMATION,
                         "Generate merges a row's reads page by page, by majority where they differ: a file given "
                         "twice would count twice.");
}

TEST_F(MainWindowTest, DropOfSeveralFilesGivesTheRowSeveralReads)
{
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        writeFile(path(name), {});
    choose(path("a.bin"), path("b.bin"));
    // Dropped on the label, the row's field takes the three reads.
    EXPECT_TRUE(dropTarget(panel()->GetChildren()[3])
                    ->OnDropFiles(0, 0, files({path("a.bin"), path("b.bin"), path("c.bin")})));
    EXPECT_EQ(deviceField()->GetValue(), "3 reads: a.bin, b.bin, c.bin");
    EXPECT_EQ(deviceField()->GetToolTipText().utf8_string(),
              path("a.bin") + "\n" + path("b.bin") + "\n" + path("c.bin"));
    EXPECT_EQ(deviceField()->getReadPaths(), (std::vector<std::string>{path("a.bin"), path("b.bin"), path("c.bin")}));
    EXPECT_EQ(xboxField()->GetValue().utf8_string(), path("a.bin"));
    // A file dropped twice is one read: it would count twice in a majority.
    wxTEST_DIALOG(EXPECT_TRUE(dropTarget(xboxField())
                                  ->OnDropFiles(0, 0, files({path("b.bin"), path("c.bin"), path("b.bin")}))),
                  heldOnce("\"b.bin\""));
    EXPECT_EQ(xboxField()->GetValue(), "2 reads: b.bin, c.bin");
    // A drop that holds a folder is refused and changes nothing.
    const std::string folder = fsPath(directory.path()).filename().u8string();
    for (wxWindow* window : {static_cast<wxWindow*>(xboxField()), panel()->GetChildren()[5]}) {
        wxTEST_DIALOG(EXPECT_FALSE(dropTarget(window)->OnDropFiles(0, 0, files({path("a.bin"), directory.path()}))),
                      refusedFolder(folder));
        wxTEST_DIALOG(EXPECT_FALSE(dropTarget(window)->OnDropFiles(0, 0, files({directory.path()}))),
                      refusedFolder(folder));
    }
    EXPECT_EQ(xboxField()->GetValue(), "2 reads: b.bin, c.bin");
    EXPECT_EQ(deviceField()->GetValue(), "3 reads: a.bin, b.bin, c.bin");
    // Browsing chooses one read again.
    choose(path("c.bin"), path("a.bin"));
    EXPECT_EQ(xboxField()->GetValue().utf8_string(), path("c.bin"));
    EXPECT_EQ(xboxField()->GetToolTipText().utf8_string(), path("c.bin"));
    EXPECT_EQ(deviceField()->getReadPaths(), std::vector<std::string>{path("a.bin")});
    // Reads too long for the field show their count, at its start.
    std::vector<std::string> longReads;
    for (const char* read : {"-1.bin", "-2.bin", "-3.bin"}) {
        longReads.push_back(path("a-read-whose-name-is-long-enough-to-overflow-the-field" + std::string(read)));
        writeFile(longReads.back(), {});
    }
    EXPECT_TRUE(dropTarget(deviceField())->OnDropFiles(0, 0, files(longReads)));
    wxTheApp->Yield(true);
    EXPECT_EQ(deviceField()->GetValue().utf8_string().substr(0, 9), "3 reads: ");
    EXPECT_EQ(deviceField()->GetInsertionPoint(), 0);
    EXPECT_EQ(scrollOffset(deviceField()), 0);
}

TEST_F(MainWindowTest, ContextMenuAddsAReadAndClearsTheReads)
{
    for (const char* name : {"a.bin", "b.bin"})
        writeFile(path(name), {});
    choose(path("a.bin"), path("b.bin"));
    wxCommandEvent menuEvent;
    wxTEST_DIALOG(xboxField()->onAddRead(menuEvent),
                  ExpectFileDialog(selectXboxCaption, wxFD_OPEN, wxString::FromUTF8(path("b.bin"))));
    EXPECT_EQ(xboxField()->GetValue(), "2 reads: a.bin, b.bin");
    EXPECT_EQ(xboxField()->GetToolTipText().utf8_string(), path("a.bin") + "\n" + path("b.bin"));
    // A cancelled dialog and a read the row holds change nothing; the latter says so.
    wxTEST_DIALOG(xboxField()->onAddRead(menuEvent), ExpectFileDialog(selectXboxCaption, wxFD_OPEN));
    wxTEST_DIALOG(xboxField()->onAddRead(menuEvent),
                  ExpectFileDialog(selectXboxCaption, wxFD_OPEN, wxString::FromUTF8(path("a.bin"))),
                  heldOnce("\"a.bin\""));
    EXPECT_EQ(xboxField()->GetValue(), "2 reads: a.bin, b.bin");
    // The Halvorn row's dialog names its dump; a read added to an empty row is its one read.
    deviceField()->onClearReads(menuEvent);
    EXPECT_EQ(deviceField()->GetValue(), "");
    EXPECT_EQ(deviceField()->GetToolTipText(), emptyFieldTip);
    wxTEST_DIALOG(click(MainWindow::generateId),
                  ExpectMessage(Messages::selectDeviceDumpFirst, "Info", wxOK | wxICON_EXCLAMATION));
    wxTEST_DIALOG(deviceField()->onAddRead(menuEvent),
                  ExpectFileDialog(selectDeviceCaption, wxFD_OPEN, wxString::FromUTF8(path("b.bin"))));
    EXPECT_EQ(deviceField()->GetValue().utf8_string(), path("b.bin"));
}

// A folder dropped on any window of a row, alone or among files, is
// refused with a box that names it (the first, of several), and both rows
// keep their reads.
TEST_F(MainWindowTest, ADropThatHoldsAFolderSaysWhyAndChangesNothing)
{
    for (const char* name : {"a.bin", "b.bin"})
        writeFile(path(name), {});
    for (const char* name : {"reads", "more reads"})
        ASSERT_TRUE(std::filesystem::create_directory(fsPath(path(name))));
    xboxField()->setReads(files({path("a.bin"), path("b.bin")}));
    deviceField()->setReads(files({path("b.bin")}));
    // The root has no name of its own: it is named as it was dropped.
    const std::string root = onWindows ? directory.path().substr(0, 3) : "/";
    const struct {
        std::vector<std::string> dropped;
        std::string named;
    } drops[] = {
        {{path("reads")}, "reads"},
        {{path("a.bin"), path("more reads"), path("b.bin")}, "more reads"},
        {{path("b.bin"), path("reads"), path("more reads")}, "reads"},
        {{root}, root},
    };
    for (wxWindow* window : panel()->GetChildren())
        for (const auto& drop : drops) {
            wxTEST_DIALOG(EXPECT_FALSE(dropTarget(window)->OnDropFiles(0, 0, files(drop.dropped))),
                          refusedFolder(drop.named));
        }
    EXPECT_EQ(xboxField()->GetValue(), "2 reads: a.bin, b.bin");
    EXPECT_EQ(xboxField()->GetToolTipText().utf8_string(), path("a.bin") + "\n" + path("b.bin"));
    EXPECT_EQ(deviceField()->GetValue().utf8_string(), path("b.bin"));
    EXPECT_EQ(deviceField()->getReadPaths(), std::vector<std::string>{path("b.bin")});
}

// A file that a drop gives twice, under the same name, another spelling of
// its path or a hard link's, or that "Add another read..." brings to a row
// that holds it, is one read: one box for the drop or the add names the
// files given again, and what the row keeps shows in the field.
TEST_F(MainWindowTest, AFileGivenTwiceIsOneReadAndABoxSaysSo)
{
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        writeFile(path(name), {});
    std::filesystem::create_hard_link(fsPath(path("a.bin")), fsPath(path("a-link.bin")));
    const std::string respelled = path(std::string(".") + TempDirectory::separator + "b.bin");
    const std::string a = path("a.bin"), b = path("b.bin"), c = path("c.bin");
    const struct {
        std::vector<std::string> dropped;
        std::vector<std::string> kept;
        std::string names;
        std::size_t count;
    } drops[] = {
        {{a, b, a}, {a, b}, "\"a.bin\"", 1},
        {{a, path("a-link.bin"), b}, {a, b}, "\"a-link.bin\" (the same file as \"a.bin\")", 1},
        {{b, respelled}, {b}, "\"b.bin\"", 1},
        {{a, b, c, b, a}, {a, b, c}, "\"b.bin\" and \"a.bin\"", 2},
    };
    for (const auto& drop : drops) {
        wxTEST_DIALOG(EXPECT_TRUE(dropTarget(deviceField())->OnDropFiles(0, 0, files(drop.dropped))),
                      heldOnce(drop.names, drop.count));
        EXPECT_EQ(deviceField()->getReadPaths(), drop.kept);
        std::string tip;
        for (const std::string& read : drop.kept)
            tip += (tip.empty() ? "" : "\n") + read;
        EXPECT_EQ(deviceField()->GetToolTipText().utf8_string(), tip);
    }
    EXPECT_EQ(deviceField()->GetValue(), "3 reads: a.bin, b.bin, c.bin");

    xboxField()->setReads(files({a, c}));
    wxCommandEvent menuEvent;
    wxTEST_DIALOG(xboxField()->onAddRead(menuEvent),
                  ExpectFileDialog(selectXboxCaption, wxFD_OPEN, wxString::FromUTF8(path("a-link.bin"))),
                  heldOnce("\"a-link.bin\" (the same file as \"a.bin\")"));
    EXPECT_EQ(xboxField()->GetValue(), "2 reads: a.bin, c.bin");
    EXPECT_EQ(xboxField()->getReadPaths(), (std::vector<std::string>{a, c}));
}

// The field's context menu as the user reads it, one label a line: a
// submenu's items follow it, indented, and a disabled item says so.
std::vector<std::string> contextMenu(const ReadsField& field)
{
    wxMenu menu;
    field.fillContextMenu(menu);
    std::vector<std::string> labels;
    for (const wxMenuItem* item : menu.GetMenuItems()) {
        labels.push_back(item->GetItemLabelText().utf8_string() + (item->IsEnabled() ? "" : " (disabled)"));
        if (item->IsSubMenu())
            for (const wxMenuItem* subItem : item->GetSubMenu()->GetMenuItems())
                labels.push_back("  " + subItem->GetItemLabelText().utf8_string());
    }
    return labels;
}

// Chooses the item labelled `label` in the field's context menu, under
// the submenu labelled `submenu` when one is named: the menu's event goes
// to the field, as from the popup.
void chooseMenuItem(ReadsField& field, const std::string& label, const std::string& submenu = "")
{
    wxMenu menu;
    field.fillContextMenu(menu);
    const wxMenuItem* chosen = nullptr;
    for (const wxMenuItem* item : menu.GetMenuItems()) {
        if (submenu.empty() && item->GetItemLabelText().utf8_string() == label)
            chosen = item;
        if (!submenu.empty() && item->GetItemLabelText().utf8_string() == submenu)
            for (const wxMenuItem* subItem : item->GetSubMenu()->GetMenuItems())
                if (subItem->GetItemLabelText().utf8_string() == label)
                    chosen = subItem;
    }
    ASSERT_NE(chosen, nullptr) << label;
    wxCommandEvent event(wxEVT_MENU, chosen->GetId());
    event.SetEventObject(&menu);
    field.GetEventHandler()->ProcessEvent(event);
}

// Chooses the read named `name` under "Remove read" in the field's context menu.
void removeRead(ReadsField& field, const std::string& name)
{
    chooseMenuItem(field, name, "Remove read");
}

// The Halvorn dump's context menu checks the flashed chip: the image, then
// its read-back, chosen in two dialogs; the verdict's box says whether the
// chip holds the image and, where it does not, which place and what to do.
// A verdict that another read may settle asks for one, and checks again.
TEST_F(MainWindowTest, TheFlashedChipIsCheckedFromTheHalvornDumpsMenu)
{
    EXPECT_EQ(contextMenu(*deviceField()),
              (std::vector<std::string>{"Add another read...", "Clear reads (disabled)", "", "Check the flashed chip..."}));
    EXPECT_EQ(contextMenu(*xboxField()), (std::vector<std::string>{"Add another read...", "Clear reads (disabled)"}));

    Scenarios::generatedImage(console(), {11})->save(path("image.bin"));
    const auto readBack = [&](const std::string& name, const ReadFaults::Fault& fault) {
        const XNandFlashUPtr read = Scenarios::generatedImage(console(), {11});
        fault(*read);
        read->save(path(name));
        return wxString::FromUTF8(path(name));
    };
    const ExpectFileDialog chooseImage(Messages::chooseFlashedImage, wxFD_OPEN, wxString::FromUTF8(path("image.bin")));
    const ExpectMessage holds(Messages::chipHoldsImage, "Info", wxOK | wxICON_INFORMATION,
                              "The chip holds the image: every page of its good blocks reads back as the image's, and "
                              "each block the image marks bad reads bad.\n");
    const wxString intact = readBack("intact.bin", ReadFaults::intact);
    wxTEST_DIALOG(chooseMenuItem(*deviceField(), "Check the flashed chip..."), chooseImage,
                  ExpectFileDialog(Messages::chooseReadBack, wxFD_OPEN, intact), holds);

    const wxString misread = readBack("misread.bin", ReadFaults::misreadBit(10, 3, 17));
    const ExpectMessage addAnother(
        std::string(Messages::chipUnconfirmed) + "\n\n" + Messages::addAnotherReadBack, "Error",
        wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION,
        "Block 10, page 3 (file kernel): fails its EDC check in the read-back: misread\n\nVerdict: read-back: the "
        "chip cannot be confirmed to hold the image: 1 place differs in 1 block\nRead the chip again into a new file "
        "and add it when asked: a read that holds a page whole settles it.\n",
        wxID_YES);
    // The same read again is told, and asked for anew.
    const ExpectMessage sameReadAgain(Messages::notANewReadBack, "Info", wxOK | wxICON_EXCLAMATION,
                                      "\"misread.bin\" is one of the read-backs already: choose a new read of the "
                                      "chip.");
    wxTEST_DIALOG(chooseMenuItem(*deviceField(), "Check the flashed chip..."), chooseImage,
                  ExpectFileDialog(Messages::chooseReadBack, wxFD_OPEN, misread), addAnother,
                  ExpectFileDialog(Messages::chooseAnotherReadBack, wxFD_OPEN, misread), sameReadAgain, addAnother,
                  ExpectFileDialog(Messages::chooseAnotherReadBack, wxFD_OPEN, intact), holds);

    const wxString newBad = readBack("new-bad.bin", ReadFaults::markedBad(13));
    wxTEST_DIALOG(chooseMenuItem(*deviceField(), "Check the flashed chip..."), chooseImage,
                  ExpectFileDialog(Messages::chooseReadBack, wxFD_OPEN, newBad),
                  ExpectMessage(Messages::chipDoesNotHoldImage, "Error", errorStyle,
                                "Block 13 (file kernel): is good on the image but reads bad: the chip has a new bad "
                                "block\n\nVerdict: read-back: the chip does not hold the image: 1 place differs in 1 "
                                "block\nThe chip has a new bad block: read the whole chip again, give that read as the "
                                "Halvorn dump, generate a new image and flash it.\n"));
}

// A row of several reads lists them under "Remove read", by their files'
// names; taking the middle one of three off leaves the other two in their
// order, in the field, its tooltip and the run Generate makes of them.
TEST_F(MainWindowTest, RemoveReadTakesOneReadOffTheRow)
{
    // The middle read is no dump: a run that read it would fail.
    const std::vector<std::string> reads = {path("xbox-1.bin"), path("R&D.bin"), path("xbox-3.bin")};
    const XNandFlashUPtr first = Scenarios::consoleRead(10, 3);
    const XNandFlashUPtr third = Scenarios::consoleRead(20, 0);
    first->save(reads[0]);
    writeFile(reads[1], {});
    third->save(reads[2]);
    ImageBuilder::saveBlankDump(path("halvorn.bin"), {});
    EXPECT_EQ(contextMenu(*xboxField()), (std::vector<std::string>{"Add another read...", "Clear reads (disabled)"}));
    xboxField()->setReads(files(reads));
    deviceField()->setReads(files({path("halvorn.bin")}));
    EXPECT_EQ(contextMenu(*xboxField()),
              (std::vector<std::string>{"Add another read...", "Remove read", "  xbox-1.bin", "  R&D.bin",
                                        "  xbox-3.bin", "Clear reads"}));

    removeRead(*xboxField(), "R&D.bin");
    EXPECT_EQ(xboxField()->GetValue(), "2 reads: xbox-1.bin, xbox-3.bin");
    EXPECT_EQ(xboxField()->GetToolTipText().utf8_string(), reads[0] + "\n" + reads[2]);
    EXPECT_EQ(xboxField()->getReadPaths(), (std::vector<std::string>{reads[0], reads[2]}));
    EXPECT_EQ(contextMenu(*xboxField()),
              (std::vector<std::string>{"Add another read...", "Remove read", "  xbox-1.bin", "  xbox-3.bin",
                                        "Clear reads"}));
    // The success box's details begin with what the merge of the two decided.
    const DumpMerge::Decisions decisions = DumpMerge::merge({first.get(), third.get()});
    wxString details;
    generateInto(path("out.bin"), CaptureMessage(details));
    EXPECT_EQ(details.utf8_string().find("Xbox 360 dump, 2 reads merged: " + describeDecisions(decisions) +
                                         "Restored blocks: none\n"),
              0u)
        << details.utf8_string();
    EXPECT_EQ(readFile(path("out.bin")), generated(console(), {}));

    // One read is taken off with "Clear reads".
    removeRead(*xboxField(), "xbox-3.bin");
    EXPECT_EQ(xboxField()->GetValue().utf8_string(), reads[0]);
    EXPECT_EQ(xboxField()->getReadPaths(), std::vector<std::string>{reads[0]});
    EXPECT_EQ(contextMenu(*xboxField()), (std::vector<std::string>{"Add another read...", "Clear reads"}));
}

TEST_F(MainWindowTest, ShowsTheIconAtThreeSizes)
{
    const wxIconBundle& icons = window->GetIcons();
    // Exactly three, so an icon of a further size would fail here while the loop below looks for
    // the expected ones.
    ASSERT_EQ(icons.GetIconCount(), 3u);
    for (const int size : {16, 32, 48})
        EXPECT_EQ(icons.GetIconOfExactSize(wxSize(size, size)).GetWidth(), size);
}

// Run again with GDK_SCALE=2 by CTest: whatever the scale, every control
// lies inside its parent and none covers another.
TEST_F(MainWindowTest, ControlsFitTheWindowAndDoNotOverlap)
{
    if (const char* scale = std::getenv("GDK_SCALE")) {
        // Shows that the scale took effect; otherwise the second run would only repeat the first.
        EXPECT_EQ(window->GetContentScaleFactor(), std::atof(scale));
    }
    const std::vector<wxWindow*> parents = {window, panel()};
    for (wxWindow* parent : parents) {
        // Children are placed relative to their parent's client area, so the area itself starts at
        // (0, 0).
        const wxRect inside(wxPoint(0, 0), parent->GetClientSize());
        const wxWindowList& children = parent->GetChildren();
        for (std::size_t i = 0; i < children.size(); ++i) {
            const wxRect rect = children[i]->GetRect();
            EXPECT_TRUE(inside.Contains(rect)) << parent->GetName() << " child " << i;
            // Starting after i compares each pair once and no control with itself.
            for (std::size_t j = i + 1; j < children.size(); ++j) {
                // Since rect is const, Intersect returns the common part and leaves rect unchanged
                // for the next comparison.
                const wxRect overlap = rect.Intersect(children[j]->GetRect());
                // GTK's labels are a line of 17 pixels where the layout
                // leaves 16 above each field: a label may reach 2 pixels into
                // the field's border, never into its text.
                const bool labelOverField = children[i]->IsKindOf(wxCLASSINFO(wxStaticText)) &&
                                            children[j]->IsKindOf(wxCLASSINFO(wxTextCtrl)) && overlap.height <= 2;
                // A label at 9 that is 17 pixels high covers rows 9 to 25, and its field starts at
                // 25: an overlap of 1 pixel, which is allowed. Between other kinds of control even
                // 1 pixel fails.
                EXPECT_TRUE(overlap.IsEmpty() || labelOverField)
                    << parent->GetName() << " " << i << ", " << j << ": " << overlap.width << "x" << overlap.height;
            }
        }
    }
}

// An empty field tells how it takes reads; Generate only reminds.
TEST_F(MainWindowTest, EmptyFieldsOnlyRemind)
{
    for (ReadsField* field : {xboxField(), deviceField()})
        EXPECT_EQ(field->GetToolTipText(), emptyFieldTip);
    // With both fields empty, the Xbox 360 dump is asked for first, and only that one reminder
    // appears.
    wxTEST_DIALOG(click(MainWindow::generateId),
                  ExpectMessage(Messages::selectXboxDumpFirst, "Info", wxOK | wxICON_EXCLAMATION));
    // Sets the reads without a dialog. The file is never written, so the reminder below has to
    // come before the run opens any dump.
    xboxField()->setReads(wxArrayString(1, wxString::FromUTF8(path("xbox.bin"))));
    wxTEST_DIALOG(click(MainWindow::generateId),
                  ExpectMessage(Messages::selectDeviceDumpFirst, "Info", wxOK | wxICON_EXCLAMATION));
}

TEST_F(MainWindowTest, BrowseCancelKeepsTheTextAndOkReplacesIt)
{
    for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"})
        writeFile(path(name), {});
    // Cancels on an empty field first; the end of the test cancels on a filled one.
    wxTEST_DIALOG(click(MainWindow::browseXboxId), ExpectFileDialog(selectXboxCaption, wxFD_OPEN));
    EXPECT_EQ(xboxField()->GetValue(), "");
    choose(path("a.bin"), path("b.bin"));
    // The second round must replace the first: with a.bin kept, the field would show two reads.
    choose(path("c.bin"), path("d.bin"));
    EXPECT_EQ(xboxField()->GetValue(), path("c.bin"));
    EXPECT_EQ(deviceField()->GetValue(), path("d.bin"));
    wxTEST_DIALOG(click(MainWindow::browseDeviceId), ExpectFileDialog(selectDeviceCaption, wxFD_OPEN));
    EXPECT_EQ(deviceField()->GetValue(), path("d.bin"));
}

TEST_F(MainWindowTest, CancelledSaveDoesNothing)
{
    writeDumps(console(), {11});
    // No result box is expected after the cancelled dialog, so one that appeared would fail the
    // test.
    wxTEST_DIALOG(click(MainWindow::generateId), ExpectFileDialog(saveAs, wxFD_SAVE));
    // Neither an image nor a temporary file is left behind.
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"halvorn.bin", "xbox.bin"}));
}

TEST_F(MainWindowTest, GenerateSavesTheGeneratedImageEveryTime)
{
    writeDumps(console(), {11, 500});
    // Replaced without a question, but kept beside the image; the same image
    // again keeps nothing.
    writeFile(path("out.bin"), {1, 2, 3});
    const std::string changes =
        "Restored blocks: none\nBlocks marked bad (2): 11, 500\nRelocated blocks (1): 11 -> 100 (kernel)\n";
    const auto [reason, hint] = keptCopy(path("out.bin.orig"));
    generateInto(path("out.bin"), success(changes, path("out.bin"), "\nWarning: output file: " + reason + "\n" + hint + "\n"));
    const std::vector<std::uint8_t> expected = generated(console(), {11, 500});
    EXPECT_EQ(readFile(path("out.bin")), expected);
    EXPECT_EQ(readFile(path("out.bin.orig")), (std::vector<std::uint8_t>{1, 2, 3}));
    // The report is made anew, and keeps the first one beside it.
    const auto [reportReason, reportHint] = keptCopy(path("out.bin.txt.orig"));
    generateInto(path("out.bin"),
                 success(changes, path("out.bin"), "\nWarning: report: " + reportReason + "\n" + reportHint + "\n"));
    EXPECT_EQ(readFile(path("out.bin")), expected);
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"halvorn.bin", "out.bin", "out.bin.orig", "out.bin.txt",
                                                             "out.bin.txt.orig", "xbox.bin"}));
}

// Saving over the Xbox 360 dump works, and keeps the dump beside it first.
TEST_F(MainWindowTest, SavingOverADumpKeepsItBesideTheImage)
{
    writeDumps(console(), {11});
    const std::string kept = path("xbox.bin.orig");
    // The output is one of the inputs. The advice therefore differs from that for an ordinary
    // replaced file: it names the copy as the place where the dump now is.
    generateInto(path("xbox.bin"),
                 success("Restored blocks: none\nBlocks marked bad (1): 11\nRelocated blocks (1): 11 -> 100 (kernel)\n",
                         path("xbox.bin"),
                         "\nWarning: output file: " + keptCopy(kept, "Xbox 360 dump").first + "\nKeep '" + kept +
                             "' safe: it holds the Xbox 360 dump as this run read it.\n"));
    EXPECT_EQ(readFile(path("xbox.bin")), generated(console(), {11}));
    // The copy must be the dump as it was before the run, since the original path now holds the
    // generated image.
    EXPECT_EQ(readFile(kept), console().bytes());
}

TEST_F(MainWindowTest, LongListsOfChangesAreShortenedAndWarningsFollow)
{
    std::set<std::uint16_t> deviceBad;
    for (std::uint16_t block = 200; block < 220; ++block)
        deviceBad.insert(block);
    writeDumps(console(), deviceBad);
    generateInto(path("out.bin"),
                 success("Restored blocks: none\n"
                         "Blocks marked bad (20): 200, 201, 202, 203, 204, 205, 206, 207 and 12 more\n"
                         "Relocated blocks: none\n",
                         path("out.bin")));
    // Another console's dump, with its remaps, as the Halvorn dump: warned of, below the rest.
    Scenarios::consoleWithRemap().save(path("console.bin"));
    choose(path("xbox.bin"), path("console.bin"));
    generateInto(path("out.bin"),
                 success("Restored blocks: none\nBlocks marked bad (1): 40\nRelocated blocks: none\n", path("out.bin"),
                         "\nWarning: Halvorn dump: holds a file system: it may be a console dump rather than a read of "
                         "the Halvorn chip\nMake sure it was read from the Halvorn chip, not from the console.\n"
                         "\nWarning: output file: " +
                             keptCopy(path("out.bin.orig")).first + "\n" + keptCopy(path("out.bin.orig")).second +
                             "\n\nWarning: report: " + keptCopy(path("out.bin.txt.orig")).first + "\n" +
                             keptCopy(path("out.bin.txt.orig")).second + "\n"));
    // The Xbox 360 dump chosen for both rows makes no image, and says so in plain words.
    choose(path("xbox.bin"), path("xbox.bin"));
    generateInto(path("other.bin"),
                 ExpectMessage(Messages::dumpsRefused, "Error", errorStyle,
                               wxString::FromUTF8("Reason: Halvorn dump: is the same file as the Xbox 360 dump '" +
                                                  path("xbox.bin") +
                                                  "': the image needs the dump read from the Halvorn chip\n"
                                                  "Choose the dump read from the Halvorn chip: an image made without "
                                                  "its bad blocks would not be safe to flash on it.\n")));
    EXPECT_FALSE(std::filesystem::exists(fsPath(path("other.bin"))));
}

// A read that a reader damaged makes no image: the box says so in plain
// words, and its details name the place and the next step in the window.
TEST_F(MainWindowTest, ADamagedReadIsRefusedInPlainWords)
{
    XNandFlashUPtr read = console().build();
    ReadFaults::droppedPage(10, 7, 0xFF)(*read);
    read->save(path("xbox.bin"));
    ImageBuilder::saveBlankDump(path("halvorn.bin"), {11});
    choose(path("xbox.bin"), path("halvorn.bin"));
    generateInto(path("out.bin"),
                 ExpectMessage(Messages::damagedRead, "Error", errorStyle,
                               wxString::FromUTF8("Reason: Xbox 360 dump: the read is damaged: page 7 of block 10, in "
                                                  "file \"kernel\", reads erased: the reader dropped it\nNothing was "
                                                  "written. Read the console's NAND again and right-click the dump's "
                                                  "field and choose \"Add another read...\", or drop every read of the "
                                                  "dump on its row at once: the merge takes each page from a read that "
                                                  "holds it.\n")));
    EXPECT_FALSE(std::filesystem::exists(fsPath(path("out.bin"))));
}

// A bad block of a file that no reserve block stands in for, alike in
// every read: no read can mend it, so the window asks before it makes an
// image that carries the loss, and makes none unless the answer is yes.
TEST_F(MainWindowTest, TheConsolesOwnLossGoesIntoAnImageOnlyWhenTheUserSaysSo)
{
    const ImageBuilder lost = console().badBlock(10);
    lost.save(path("xbox-1.bin"));
    lost.save(path("xbox-2.bin"));
    ImageBuilder::saveBlankDump(path("halvorn.bin"), {});
    xboxField()->setReads(files({path("xbox-1.bin"), path("xbox-2.bin")}));
    deviceField()->setReads(files({path("halvorn.bin")}));
    const std::string place =
        "block 10, in file \"kernel\", is bad and no reserve block stands in for it: its data is lost, alike in every "
        "read: the console's own flash lost this data";
    const wxString question = wxString::FromUTF8(
        "Reason: Xbox 360 dump merged from 2 reads: " + place +
        "\nNothing was written. Another read cannot help, and the image would carry the same loss as the console's "
        "flash: answer Yes only to make it all the same.\n");
    const long asking = wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION;
    generateInto(path("out.bin"), ExpectMessage(Messages::generateDespiteLoss, "Error", asking, question, wxID_NO));
    EXPECT_FALSE(std::filesystem::exists(fsPath(path("out.bin"))));

    // The box that ends the run warns of the loss before it tells of the image.
    wxString details;
    wxTEST_DIALOG(click(MainWindow::generateId), ExpectFileDialog(saveAs, wxFD_SAVE, wxString::FromUTF8(path("out.bin"))),
                  ExpectMessage(Messages::generateDespiteLoss, "Error", asking, question, wxID_YES),
                  CaptureMessage(details));
    EXPECT_EQ(details.utf8_string().find("Warning: Xbox 360 dump merged from 2 reads: " + place +
                                         ", and the image carries the same loss, as asked\n"),
              0u)
        << details.utf8_string();
    EXPECT_TRUE(std::filesystem::exists(fsPath(path("out.bin"))));
}

TEST_F(MainWindowTest, NonAsciiPathsOpen)
{
    writeDumps(console(), {});
    // The dump is written under a plain name and then renamed through fsPath, which takes the
    // UTF-8 text. The choice made by writeDumps points to the old name, so both files are chosen
    // again.
    std::filesystem::rename(fsPath(path("xbox.bin")), fsPath(path("Käse-dümp.bin")));
    choose(path("Käse-dümp.bin"), path("halvorn.bin"));
    generateInto(path("ausgabe-ö.bin"), success(noChanges, path("ausgabe-ö.bin")));
    // Reading the image back under the same name shows that it was not saved under a garbled one.
    EXPECT_EQ(readFile(path("ausgabe-ö.bin")), generated(console(), {}));
}

// Three reads of the console, each with a page misread that the other two
// read right, merged in the window: the image is the console's, and the
// details say what the merge decided.
TEST_F(MainWindowTest, SeveralReadsAreMergedBeforeGenerating)
{
    // Block and page of the misread in each read. No two are the same, so each damaged page has
    // two good reads against it.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> misread = {{10, 3}, {20, 0}, {12, 31}};
    std::vector<std::string> reads;
    std::vector<XNandFlashUPtr> images;
    for (std::size_t read = 0; read < misread.size(); ++read) {
        reads.push_back(path("xbox-" + std::to_string(read + 1) + ".bin"));
        // The images are kept in memory too, because the merge below needs them to work out the
        // expected text.
        images.push_back(Scenarios::consoleRead(misread[read].first, misread[read].second));
        images.back()->save(reads.back());
    }
    ImageBuilder::saveBlankDump(path("halvorn.bin"), {11});
    EXPECT_TRUE(dropTarget(xboxField())->OnDropFiles(0, 0, files(reads)));
    EXPECT_TRUE(dropTarget(deviceField())->OnDropFiles(0, 0, files({path("halvorn.bin")})));
    // The same merge done outside the window: its decisions give the details the box must show.
    const DumpMerge::Decisions decisions = DumpMerge::merge({images[0].get(), images[1].get(), images[2].get()});
    // One decision by EDC for each misread page. Without this check, a merge that decided nothing
    // could still match the box's text.
    ASSERT_EQ(decisions.count(DumpMerge::Decision::edc), 3u);
    generateInto(path("out.bin"),
                 success("Restored blocks: none\nBlocks marked bad (1): 11\nRelocated blocks (1): 11 -> 100 (kernel)\n",
                         path("out.bin"), "", "Xbox 360 dump, 3 reads merged: " + describeDecisions(decisions)));
    EXPECT_EQ(readFile(path("out.bin")), generated(console(), {11}));
    // The reads are only inputs: the first still holds its misread page after the run.
    EXPECT_EQ(readFile(reads[0]), imageBytes(*Scenarios::consoleRead(10, 3)));
}

// Two reads that hold two contents passing their EDC check in one page: no
// rule chooses, and the details list the page with what to do in the window.
TEST_F(MainWindowTest, AnUnresolvedPageShowsTheMergesListingAndSavesNothing)
{
    console().save(path("xbox-1.bin"));
    Scenarios::consoleRead(10, 3, true)->save(path("xbox-2.bin"));
    ImageBuilder::saveBlankDump(path("halvorn.bin"), {11});
    xboxField()->setReads(files({path("xbox-1.bin"), path("xbox-2.bin")}));
    deviceField()->setReads(files({path("halvorn.bin")}));
    const GenerateRun::Outcome outcome =
        GenerateRun::run({path("xbox-1.bin"), path("xbox-2.bin")}, {path("halvorn.bin")}, path("other.bin"));
    ASSERT_TRUE(outcome.failure && outcome.unresolvedMerge() != nullptr);
    generateInto(path("out.bin"),
                 ExpectMessage(Messages::failureMessage(*outcome.failure), "Error", errorStyle,
                               wxString::FromUTF8(
                                   "Reason: Xbox 360 dump merged from 2 reads: its 2 reads cannot be merged: 1 page "
                                   "is left unresolved\nNothing was written. Read the chip again and right-click the "
                                   "dump's field and choose \"Add another read...\", or drop every read of the dump on "
                                   "its row at once: another read can settle each unresolved page.\n\n" +
                                   describeUnresolved(*outcome.unresolvedMerge()))));
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"halvorn.bin", "xbox-1.bin", "xbox-2.bin"}));
}

struct WindowWordsCase {
    const char* name;
    // Writes the file itself instead of returning a builder, so that a case can also write bytes
    // that no builder makes, such as a dump cut in half.
    std::function<void(const std::string& xboxPath)> writeXbox;
    // What the details tell the user to do, in the window.
    std::string hint;
};

void PrintTo(const WindowWordsCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in testing::Test a second
// time, beside the one from MainWindowTest.
class WindowWords : public MainWindowTest, public testing::WithParamInterface<WindowWordsCase> {};

// The details of every box tell what to do in the window, never a command.
TEST_P(WindowWords, DetailsNameWhatToDoInTheWindow)
{
    GetParam().writeXbox(path("xbox.bin"));
    ImageBuilder::saveBlankDump(path("halvorn.bin"), {11});
    choose(path("xbox.bin"), path("halvorn.bin"));
    // CaptureMessage keeps a pointer to this string and fills it when the box opens, so it has to
    // outlive the run.
    wxString details;
    generateInto(path("out.bin"), CaptureMessage(details));
    // The whole text goes into the failure message, because neither check says what the box showed
    // instead.
    EXPECT_EQ(details.find("velarin-cli"), wxString::npos) << details.utf8_string();
    EXPECT_NE(details.find(GetParam().hint), wxString::npos) << details.utf8_string();
}

// Dumps chosen the wrong way round are told in the rows' words.
TEST_F(MainWindowTest, SwappedDumpsAreToldInTheWordsOfTheRows)
{
    ImageBuilder::saveBlankDump(path("xbox.bin"), {11});
    console().save(path("halvorn.bin"));
    choose(path("xbox.bin"), path("halvorn.bin"));
    wxString details;
    generateInto(path("out.bin"), CaptureMessage(details));
    EXPECT_NE(details.find("Swap the two rows' files: choose the console's dump for \"Path to Xbox 360 dump file:\" "
                           "and the Halvorn chip's for \"Path to Halvorn dump file:\"."),
              wxString::npos)
        << details.utf8_string();
    EXPECT_FALSE(std::filesystem::exists(fsPath(path("out.bin"))));
}

INSTANTIATE_TEST_SUITE_P(
    Details, WindowWords,
    testing::Values(
        WindowWordsCase{"Success", [](const std::string& xbox) { console().save(xbox); }, checkedBeforeSaved},
        WindowWordsCase{"DamagedRead", [](const std::string& xbox) { Scenarios::consoleRead(10, 3)->save(xbox); },
                        "The read is damaged: read the NAND again and right-click the dump's field and choose \"Add "
                        "another read...\", or drop every read of the dump on its row at once: Generate merges the "
                        "reads into one good dump."},
        WindowWordsCase{"AllZero",
                        [](const std::string& xbox) {
                            writeFile(xbox, std::vector<std::uint8_t>(XNandFlash::imageBytes, 0x00));
                        },
                        "read the NAND again and give the dump's row two reads (drop both files on it), which "
                        "Generate merges page by page."},
        WindowWordsCase{"CutShort",
                        [](const std::string& xbox) {
                            std::vector<std::uint8_t> bytes = console().bytes();
                            bytes.resize(bytes.size() / 2);
                            writeFile(xbox, bytes);
                        },
                        "The dump is cut short: read the chip again and give the dump's row two reads"},
        WindowWordsCase{"FailedCheck",
                        [](const std::string& xbox) { console().file("shares", {30, 11}).save(xbox); },
                        "Read the console's NAND again and give the dump's row two reads (drop both files on it), "
                        "which Generate merges page by page; if they agree, use another Halvorn chip."}),
    [](const testing::TestParamInfo<WindowWordsCase>& info) { return std::string(info.param.name); });

// A pair of dumps that cannot be generated, with the text the error box must show.
struct ErrorCase {
    const char* name;
    // A function, so the image is built when the test runs and not while the cases are being
    // registered.
    std::function<ImageBuilder()> xbox;
    std::set<std::uint16_t> deviceBad;
    // Also called only when the test runs, since two of the cases have to generate the pair to
    // learn their message.
    std::function<std::string(const std::string& directory)> message;
    // Compared in full with the box's extended message, so a changed word or line break fails the
    // case.
    std::string details;
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class GenerateError : public MainWindowTest, public testing::WithParamInterface<ErrorCase> {};

TEST_P(GenerateError, ShowsItsMessageAndSavesNothing)
{
    const ErrorCase& c = GetParam();
    writeDumps(c.xbox(), c.deviceBad);
    generateInto(path("out.bin"), ExpectMessage(wxString::FromUTF8(c.message(directory.path())), "Error", errorStyle,
                                                wxString::FromUTF8(c.details)));
    // A failed run leaves neither out.bin nor a partly written file, although its path was chosen.
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"halvorn.bin", "xbox.bin"}));
}

// The general message for the error that generating this pair throws.
std::string unhandledMessageFor(const ImageBuilder& xbox, const std::set<std::uint16_t>& deviceBad)
{
    // The general message names the source file and line of the throw. Taking both from a real
    // error keeps the expected text right when that line moves.
    try {
        generated(xbox, deviceBad);
    } catch (const Exception& error) {
        // The path is written with backslashes on every platform, not only on Windows.
        EXPECT_STREQ(error.getFile(), ".\\src\\XFlashFileSystem");
        return Messages::unhandled(error.getFile(), error.getLine());
    }
    // Reached only when nothing was thrown; an exception of another type leaves this function and
    // fails the test.
    ADD_FAILURE() << "the pair generates without an error";
    return "";
}

// The first two cases have messages of their own, and the last two get the general one. Each
// depends on the chip's bad blocks meeting the right block: the reserved value is in entry 30 and
// block 30 is bad, so the run has to deal with it. In OutOfBlocks, two blocks need a new home and
// one is free.
INSTANTIATE_TEST_SUITE_P(
    Errors, GenerateError,
    testing::Values(
        ErrorCase{"LostBlock", Scenarios::lostBlock, Scenarios::lostBlockDevice,
                  [](const std::string&) { return Messages::inconsistency(); },
                  "Reason: Xbox 360 dump: block 60 is allocated (last block of a file, 0x1FFF) but no file uses it\n"
                  "Velarin cannot move a block that belongs to no file: use another Halvorn chip on which block 60 "
                  "is good.\n"},
        ErrorCase{"OutOfBlocks", Scenarios::outOfBlocks, Scenarios::outOfBlocksDevice,
                  [](const std::string&) { return Messages::outOfBlocks(); },
                  "Reason: Xbox 360 dump: no free good block is left to take the data of block 11 (file \"big\"): 2 "
                  "blocks that are bad on the Halvorn chip hold file data and need a new home, but 1 free good block "
                  "is left\nUse another Halvorn chip, one with fewer bad blocks: this console's flash has too few "
                  "free blocks for this chip's.\n"},
        ErrorCase{"ReservedEntry", [] { return console().tableEntry(30, 0x1FFD); }, {30},
                  [](const std::string&) { return unhandledMessageFor(console().tableEntry(30, 0x1FFD), {30}); },
                  "Reason: Xbox 360 dump: block 30 has the reserved block-table value 0x1FFD\n"
                  "Velarin does not move a block with this value: use another Halvorn chip on which block 30 is "
                  "good.\n"},
        ErrorCase{"RootOnAHalvornBadBlock", [] { return console().tableEntry(1, 0x1FFE); }, {1},
                  [](const std::string&) { return unhandledMessageFor(console().tableEntry(1, 0x1FFE), {1}); },
                  "Reason: Xbox 360 dump: block 1 holds the file-system root and is bad on the Halvorn chip\n"
                  "This Halvorn chip cannot take this image: the console keeps its file-system root in a block that "
                  "is bad on the chip. Use another Halvorn chip on which block 1 is good.\n"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, IOErrorNamesTheFileThatFailed)
{
    writeDumps(console(), {});
    // The field still holds the path, so the failure comes when the run opens the file.
    std::filesystem::remove(fsPath(path("halvorn.bin"))); // gone after it was chosen
    generateInto(path("out.bin"), ExpectMessage(Messages::ioError(path("halvorn.bin")), "Error", errorStyle,
                                                "Reason: Halvorn dump: cannot open: " +
                                                    systemWords(SystemError::fileNotFound) +
                                                    "\nCheck the file's name and folder, or choose the dump again.\n"));
    // Puts the dump back, so that the second run gets past reading and fails on its output. The
    // row still names this path and needs no new choice.
    ImageBuilder::saveBlankDump(path("halvorn.bin"), {});
    ASSERT_TRUE(std::filesystem::create_directory(fsPath(path("out.bin")))); // an output that cannot be written
    generateInto(path("out.bin"), ExpectMessage(Messages::ioError(path("out.bin")), "Error", errorStyle,
                                                "Reason: output file: is a directory\n"
                                                "Choose a file name, not a folder.\n"));
    // Here out.bin is the folder made above: it was neither replaced nor kept under another name.
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"halvorn.bin", "out.bin", "xbox.bin"}));
}

} // namespace
} // namespace Velarin
