#pragma once
// The run's progress on the window's taskbar button (Windows 7 and later): a moving stripe while
// the run scans, a bar while it deletes, nothing once done, red when it ended badly. The shell
// says that the button exists with the registered "TaskbarButtonCreated" message (again after
// Explorer restarts); before that, and on systems without the interface (XP, Vista), nothing
// is shown and nothing fails.
#include "platform/Unique.h"
#include "run/RunHost.h"

#include <windows.h>
#include <shobjidl.h>

#include <optional>

class TaskbarProgress {
public:
    TaskbarProgress() = default;
    ~TaskbarProgress() { Detach(); }
    TaskbarProgress(const TaskbarProgress&) = delete;
    TaskbarProgress& operator=(const TaskbarProgress&) = delete;

    // The registered message; 0 where it cannot be registered, which no window receives.
    static UINT ButtonCreatedMessage();
    // An elevated window hears Explorer (at medium integrity) only when it lets the message in.
    static void AllowButtonCreated(HWND window);

    // The button exists: take the shell's interface and show the latest report on it.
    void ButtonCreated(HWND window);
    // The same with an interface from elsewhere (a recording one in tests).
    void Attach(HWND window, UniqueCom<ITaskbarList3> taskbar);
    // Shown at once while the button exists, else kept for when it comes.
    void Show(const RunProgress& progress);
    // Releases the interface (and COM, when this started it on the thread): the window goes.
    void Detach();

private:
    void Apply();

    HWND window_ = nullptr;
    UniqueCom<ITaskbarList3> taskbar_;
    bool comStarted_ = false;
    std::optional<RunProgress> latest_;
    std::optional<RunProgress> lastDeleting_;  // where a red bar stops
};
