/*
 * Checks how a folder is listed, which save names are accepted, and how the file panel and the
 * alert answer the keyboard. The listing test builds real files and links in a temporary
 * directory. The dialog tests draw into a test window, send key presses through its input hook and
 * collect what each callback receives in a vector, so both the answers and their number can be
 * checked. Requests presented together are answered one at a time, in order.
 */
#include "ImGuiTestWindow.h"

#include "support/TempDir.h"
#include "ui/FileBrowserPanel.h"
#include "ui/ModalAlert.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace velorama;
using namespace velorama::ui;
using velorama::testing::ImGuiTestWindow;
using velorama::testing::TempDir;

namespace fs = std::filesystem;

namespace {

// The temporary stream closes at the end of the statement, so the file is on disk when this
// returns. The parent folder must already exist, since opening the file does not create it.
void touch(const fs::path& file) { std::ofstream(file) << "x"; }

// Marks folders with a trailing slash, so one comparison checks order and kind together: a folder
// "Pictures" becomes "Pictures/", while a file keeps its plain name.
std::vector<std::string> names(const std::vector<FileBrowserEntry>& entries)
{
    std::vector<std::string> list;
    for (const auto& entry : entries) list.push_back(entry.isFolder ? entry.name + "/" : entry.name);
    return list;
}

// Presses a key for one frame.
void press(ImGuiTestWindow& window, ImGuiKey key, const std::function<void()>& widgets)
{
    // KeysDown is indexed by the backend's own key code, hence the lookup through KeyMap. The
    // state persists between frames, so a second frame must release the key; otherwise a later
    // press of the same key would look like one long hold.
    window.beforeNewFrame = [key](ImGuiIO& io) { io.KeysDown[io.KeyMap[key]] = true; };
    window.frame(widgets);
    window.beforeNewFrame = [key](ImGuiIO& io) { io.KeysDown[io.KeyMap[key]] = false; };
    window.frame(widgets);
    // Any hook the caller had installed is gone after this.
    window.beforeNewFrame = nullptr;
}

} // namespace

TEST(FileBrowserPanel, ListsFoldersThenAllowedFilesWithoutHiddenOnesAndResolvesLinks)
{
    TempDir dir;
    fs::create_directories(dir / "Pictures");
    fs::create_directories(dir / ".cache");
    fs::create_directories(dir / "elsewhere");
    for (const char* name : {"b10.png", "b9.PNG", "clip.mp4", "notes.txt", ".hidden.png", "a.gif"}) touch(dir / name);
    touch(dir / "elsewhere" / "target.jpg");
    fs::create_symlink(dir / "elsewhere" / "target.jpg", dir / "link.jpg");
    // A link can be made to a target that does not exist; such an entry must be left out of the
    // listing although its name ends in an allowed extension.
    fs::create_symlink(dir / "missing.png", dir / "broken.png");
    fs::create_directory_symlink(dir / "elsewhere", dir / "linked folder");

    FilePanelRequest images{"Add Image or GIF", "Add Layer", imageContentTypes(), true, false};
    const auto entries = fileBrowserEntries(dir.path(), images);
    // Names sort without regard to case, so "linked folder" comes before "Pictures", and digits
    // compare as numbers, so b9 comes before b10. The extension check ignores case too, which lets
    // b9.PNG in.
    EXPECT_EQ(names(entries), (std::vector<std::string>{"elsewhere/", "linked folder/", "Pictures/", "a.gif", "b9.PNG",
                                                        "b10.png", "link.jpg"}));
    const auto link = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.name == "link.jpg"; });
    // The entry keeps the link's name but carries the target's path. Comparing with the canonical
    // path also covers links in the temporary directory's own path.
    EXPECT_EQ(link->path, fs::canonical(dir / "elsewhere" / "target.jpg"));

    FilePanelRequest movies{"Relink clip", "Relink", movieContentTypes(), false, false};
    EXPECT_EQ(names(fileBrowserEntries(dir.path(), movies)),
              (std::vector<std::string>{"elsewhere/", "linked folder/", "Pictures/", "clip.mp4"}));
    EXPECT_TRUE(fileBrowserEntries(dir / "no such folder", images).empty());
}

TEST(FileBrowserPanel, EscapeCancelsAndTheNextRequestOpens)
{
    ImGuiTestWindow window(640, 480);
    window.wrapsInWindow = false;
    FileBrowserPanel panel;
    std::vector<FilePanelResult> results;
    panel.present({"First", "Add Layer", imageContentTypes(), true, false}, [&](FilePanelResult r) {
        results.push_back(std::move(r));
    });
    // Presented while the first request is still waiting, so it has to queue rather than replace
    // it.
    panel.present({"Second", "Relink", movieContentTypes(), false, false}, [&](FilePanelResult r) {
        results.push_back(std::move(r));
    });
    const auto draw = [&] { panel.draw(); };
    window.frame(draw);
    window.frame(draw);
    EXPECT_TRUE(panel.isPresenting());
    press(window, ImGuiKey_Escape, draw);
    // One Escape answers one request; the queued one must stay unanswered. The assertion also
    // guards the index on the next line.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].isOK());
    // Gives the second request a frame on screen before its own Escape arrives.
    window.frame(draw);
    press(window, ImGuiKey_Escape, draw);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(panel.isPresenting());
}

TEST(FileBrowserPanel, ASaveAnswersTheTypedNameInTheShownFolder)
{
    const TempDir home;
    const char* saved = std::getenv("HOME");
    // Copied because setenv may invalidate the text getenv returned. Afterwards the old pointer
    // serves only to tell whether HOME was set at all.
    const std::string previous = saved ? saved : "";
    setenv("HOME", home.path().c_str(), 1);

    ImGuiTestWindow window(640, 480);
    window.wrapsInWindow = false;
    FileBrowserPanel panel;
    std::vector<FilePanelResult> results;
    FilePanelRequest request{"Export Velorama Visual", "Export", {kCraftPackageContentType}, false, false};
    request.isSave = true;
    request.suggestedName = "Night Drive.vrama";
    panel.present(request, [&](FilePanelResult r) { results.push_back(std::move(r)); });
    const auto draw = [&] { panel.draw(); };
    window.frame(draw);
    window.frame(draw);
    press(window, ImGuiKey_Enter, draw);

    // Restored before the assertions: a failed ASSERT leaves the test at once, and later tests in
    // this process would inherit a HOME whose directory has been removed.
    if (saved) setenv("HOME", previous.c_str(), 1);
    else unsetenv("HOME");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].isOK());
    EXPECT_EQ(results[0].files, (std::vector<fs::path>{home.path() / "Night Drive.vrama"}));
}

TEST(FileBrowserPanel, ASaveNameMustStayInTheFolder)
{
    for (const std::string bad : {"", ".", "..", "../up.vrama", "a/b.vrama"})
        EXPECT_FALSE(fileBrowserSaveDestination("/tmp", bad)) << bad;
    // Leading dots alone are no reason to refuse: only the exact names "." and ".." refer to
    // folders.
    EXPECT_EQ(fileBrowserSaveDestination("/tmp", "..hidden.vrama"), fs::path("/tmp/..hidden.vrama"));
}

TEST(ModalAlert, EnterChoosesTheDefaultWithTheFieldsTextAndEscapeTheLastButton)
{
    ImGuiTestWindow window(640, 480);
    window.wrapsInWindow = false;
    ImGuiAlertPresenter alerts;
    std::vector<AlertResponse> responses;
    AlertRequest name;
    name.messageText = "Save Custom Visual";
    name.informativeText = "100% %s %n of it";  // drawn as it stands
    name.field = AlertTextField{"Q Custom Visual 1"};
    name.buttons = {"Save", "Cancel"};
    alerts.present(name, [&](AlertResponse r) { responses.push_back(std::move(r)); });
    // Queued behind the first alert; it has no text field, so only the chosen button matters.
    AlertRequest confirm;
    confirm.style = AlertRequest::Style::warning;
    confirm.messageText = "Delete Custom Visual?";
    confirm.buttons = {"Delete", "Cancel"};
    alerts.present(confirm, [&](AlertResponse r) { responses.push_back(std::move(r)); });

    const auto draw = [&] { alerts.draw(); };
    window.frame(draw);
    window.frame(draw);
    press(window, ImGuiKey_Enter, draw);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_TRUE(responses[0].choseFirst());
    // Nothing was typed, so the answer carries the field's initial text.
    EXPECT_EQ(responses[0].text, "Q Custom Visual 1");

    window.frame(draw);
    press(window, ImGuiKey_Escape, draw);
    ASSERT_EQ(responses.size(), 2u);
    // Buttons count from zero, so with two of them Escape gives 1, the Cancel button.
    EXPECT_EQ(responses[1].button, 1);
    EXPECT_FALSE(alerts.isPresenting());
}
