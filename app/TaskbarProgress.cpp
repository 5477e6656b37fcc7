#include "app/TaskbarProgress.h"

#include "platform/SystemFunctions.h"

namespace {
// Declared here: the program's headers stop at XP, and no import library is needed.
constexpr CLSID TaskbarListClass = {0x56fdf344, 0xfd6d, 0x11d0, {0x95, 0x8a, 0x00, 0x60, 0x97, 0xc9, 0xa0, 0x90}};
constexpr IID TaskbarList3Interface = {0xea1afb91, 0x9e28, 0x4b86, {0x90, 0xe9, 0x9e, 0x9f, 0x8a, 0x5e, 0xef, 0xaf}};
constexpr DWORD MessageFilterAllow = 1;  // MSGFLT_ALLOW
using ChangeWindowMessageFilterExFunction = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
}  // namespace

UINT TaskbarProgress::ButtonCreatedMessage() {
    static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
    return message;
}

void TaskbarProgress::AllowButtonCreated(HWND window) {
    // Windows 7 and later; before that there is no button progress to wait for.
    const auto allow = LoadedFunction<ChangeWindowMessageFilterExFunction>(L"user32.dll", "ChangeWindowMessageFilterEx");
    if (allow && ButtonCreatedMessage() != 0) allow(window, ButtonCreatedMessage(), MessageFilterAllow, nullptr);
}

void TaskbarProgress::ButtonCreated(HWND window) {
    if (!comStarted_) comStarted_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    UniqueCom<ITaskbarList3> taskbar;
    // XP's and Vista's taskbar objects answer without this interface.
    if (FAILED(CoCreateInstance(TaskbarListClass, nullptr, CLSCTX_INPROC_SERVER, TaskbarList3Interface,
                                reinterpret_cast<void**>(taskbar.put()))) ||
        FAILED(taskbar.get()->HrInit()))
        return;
    Attach(window, std::move(taskbar));
}

void TaskbarProgress::Attach(HWND window, UniqueCom<ITaskbarList3> taskbar) {
    window_ = window;
    taskbar_ = std::move(taskbar);
    Apply();
}

void TaskbarProgress::Show(const RunProgress& progress) {
    latest_ = progress;
    if (progress.stage == RunProgress::Stage::Deleting) lastDeleting_ = progress;
    Apply();
}

void TaskbarProgress::Detach() {
    taskbar_.reset();
    window_ = nullptr;
    if (comStarted_) CoUninitialize();
    comStarted_ = false;
}

void TaskbarProgress::Apply() {
    if (!taskbar_ || !latest_) return;
    ITaskbarList3& taskbar = *taskbar_.get();
    switch (latest_->stage) {
        case RunProgress::Stage::Scanning: taskbar.SetProgressState(window_, TBPF_INDETERMINATE); break;
        case RunProgress::Stage::Deleting:
            taskbar.SetProgressState(window_, TBPF_NORMAL);
            taskbar.SetProgressValue(window_, latest_->done, latest_->total);
            break;
        case RunProgress::Stage::Done: taskbar.SetProgressState(window_, TBPF_NOPROGRESS); break;
        case RunProgress::Stage::Error:
            // Red where the deletions stopped; when the run ended before them, a full red bar
            // instead of the share the shell picks for a stripe that turns red.
            if (lastDeleting_) taskbar.SetProgressValue(window_, lastDeleting_->done, lastDeleting_->total);
            else taskbar.SetProgressValue(window_, 1, 1);
            taskbar.SetProgressState(window_, TBPF_ERROR);
            break;
    }
}
