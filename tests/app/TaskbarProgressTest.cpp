// What the window tells its taskbar button, checked on a taskbar object that records the calls
// (the shell's own shows nothing a test can read), and the real path through the shell's object.
#include "app/TaskbarProgress.h"

#include "support/HiddenForm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Takes what the shell's taskbar object would take, for one window, as lines of text.
class RecordingTaskbar final : public ITaskbarList3 {
public:
    explicit RecordingTaskbar(HWND window) : window_(window) {}
    // One reference for the test's own, handed over with each Lend.
    UniqueCom<ITaskbarList3> Lend() {
        AddRef();
        return UniqueCom<ITaskbarList3>(this);
    }
    ULONG references = 1;
    std::vector<std::string> calls;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND window, ULONGLONG done, ULONGLONG total) override {
        Record(window, "value " + std::to_string(done) + "/" + std::to_string(total));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND window, TBPFLAG flags) override {
        const char* names[] = {"none", "stripe", "normal", "?", "error"};
        Record(window, std::string("state ") + (flags <= TBPF_ERROR ? names[flags] : "?"));
        return S_OK;
    }
    // Nothing else of the interface is to be used.
    HRESULT STDMETHODCALLTYPE HrInit() override { return Unexpected("HrInit"); }
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return Unexpected("AddTab"); }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return Unexpected("DeleteTab"); }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return Unexpected("ActivateTab"); }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return Unexpected("SetActiveAlt"); }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, BOOL) override { return Unexpected("MarkFullscreen"); }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return Unexpected("RegisterTab"); }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return Unexpected("UnregisterTab"); }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return Unexpected("SetTabOrder"); }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return Unexpected("SetTabActive"); }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return Unexpected("Thumb"); }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override { return Unexpected("Thumb"); }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return Unexpected("Thumb"); }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override { return Unexpected("Overlay"); }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return Unexpected("Tooltip"); }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return Unexpected("Clip"); }

private:
    void Record(HWND window, const std::string& call) {
        EXPECT_EQ(window_, window) << call;
        calls.push_back(call);
    }
    HRESULT Unexpected(const char* name) {
        ADD_FAILURE() << name;
        return E_NOTIMPL;
    }
    HWND window_;
};

using Stage = RunProgress::Stage;
using Calls = std::vector<std::string>;
const HWND SomeWindow = reinterpret_cast<HWND>(0x1234);
}  // namespace

TEST(TaskbarProgress, EachReportShowsOnTheButton) {
    struct Case {
        std::vector<RunProgress> reports;
        Calls last;  // what the last report sends
    };
    const Case cases[] = {
        {{{Stage::Scanning}}, {"state stripe"}},
        {{{Stage::Scanning}, {Stage::Deleting, 2, 5}}, {"state normal", "value 2/5"}},
        {{{Stage::Scanning}, {Stage::Deleting, 5, 5}, {Stage::Done}}, {"state none"}},
        // Red where the deletions stopped.
        {{{Stage::Scanning}, {Stage::Deleting, 2, 5}, {Stage::Error}}, {"value 2/5", "state error"}},
        // Ended before deleting: a full red bar, not a share the shell would make up.
        {{{Stage::Scanning}, {Stage::Error}}, {"value 1/1", "state error"}},
    };
    for (const Case& c : cases) {
        RecordingTaskbar taskbar(SomeWindow);
        {
            TaskbarProgress progress;
            progress.Attach(SomeWindow, taskbar.Lend());
            size_t before = 0;
            for (const RunProgress& report : c.reports) {
                before = taskbar.calls.size();
                progress.Show(report);
            }
            EXPECT_EQ(c.last, Calls(taskbar.calls.begin() + static_cast<ptrdiff_t>(before), taskbar.calls.end()));
        }
        EXPECT_EQ(1u, taskbar.references);  // the window's reference went with it
    }
}

// The shell makes the button when the window shows, perhaps after the run has begun, and again
// after Explorer restarts: the latest report is shown then, and nothing before.
TEST(TaskbarProgress, TheLatestReportWaitsForTheButtonAndIsShownAgainOnANewOne) {
    RecordingTaskbar taskbar(SomeWindow);
    TaskbarProgress progress;
    progress.Show({Stage::Scanning});
    progress.Show({Stage::Deleting, 1, 4});
    progress.Attach(SomeWindow, taskbar.Lend());
    EXPECT_EQ((Calls{"state normal", "value 1/4"}), taskbar.calls);
    progress.Show({Stage::Deleting, 4, 4});
    progress.Show({Stage::Error});
    taskbar.calls.clear();
    progress.Attach(SomeWindow, taskbar.Lend());  // Explorer restarted
    EXPECT_EQ((Calls{"value 4/4", "state error"}), taskbar.calls);
    EXPECT_EQ(2u, taskbar.references);  // the first button's reference was let go
    progress.Detach();
    EXPECT_EQ(1u, taskbar.references);
}

// The program's window takes the shell's message and the run's reports with the shell's own
// taskbar object, whatever this system has of it (Wine: an object that shows nothing).
TEST(TaskbarProgress, TheWindowTakesTheShellsMessageAndTheRunsReports) {
    const UINT buttonCreated = TaskbarProgress::ButtonCreatedMessage();
    ASSERT_NE(0u, buttonCreated);
    EXPECT_EQ(buttonCreated, RegisterWindowMessageW(L"TaskbarButtonCreated"));
    HiddenForm form;
    ASSERT_TRUE(form);
    EXPECT_EQ(0, SendMessageW(form->Handle(), buttonCreated, 0, 0));
    for (const RunProgress& report : {RunProgress{Stage::Scanning}, RunProgress{Stage::Deleting, 3, 7},
                                      RunProgress{Stage::Deleting, 7, 7}, RunProgress{Stage::Error}})
        form->Progress(report);
    EXPECT_EQ(0, SendMessageW(form->Handle(), buttonCreated, 0, 0));  // a second button
    form->Progress({Stage::Done});
}
