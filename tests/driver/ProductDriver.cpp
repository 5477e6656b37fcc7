/*
 * Starts a program or adopts a running one, finds its main window by caption and class, and works
 * that window from outside through window messages. Launch or Attach comes first, because they
 * fill in the window, process handle and process id that the other methods use. State is read with
 * time-limited sends, so a hung program cannot block the caller for good, while clicks and keys
 * are posted. Waiting methods poll against a deadline. A separate function at the end runs a
 * program without a driver object and counts its top-level windows until it ends.
 */
#include "driver/ProductDriver.h"

#include "app/ControlIds.h"

namespace {
// Carried through EnumWindows as its LPARAM. A processId of 0 accepts every process and a null
// className every class; found stays null when nothing matches.
struct Search {
    DWORD processId;
    const wchar_t* caption;
    const wchar_t* className;
    HWND found;
};

// Returning TRUE moves on to the next window and FALSE ends the enumeration, so the first match
// wins. Caption and class must match exactly, including case.
BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (search->processId && owner != search->processId) return TRUE;
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    wchar_t cls[64] = {};
    GetClassNameW(window, cls, 64);
    if (wcscmp(text, search->caption) != 0) return TRUE;
    if (search->className && wcscmp(cls, search->className) != 0) return TRUE;
    search->found = window;
    return FALSE;
}

HWND FindTopLevel(DWORD processId, const wchar_t* caption, const wchar_t* className) {
    Search search{processId, caption, className, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}
}  // namespace

ProductDriver::~ProductDriver() {
    if (!process_) return;
    // A program this driver started does not outlive a failed test; an adopted one is left alone.
    if (launched_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
    CloseHandle(process_);
}

// The path is quoted so that one with spaces stays a single argument. If the window does not
// appear in time the result is false, but the process handle is kept and the destructor still ends
// the program.
bool ProductDriver::Launch(const std::wstring& exePath, const std::wstring& arguments, DWORD timeoutMs) {
    std::wstring commandLine = L"\"" + exePath + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(exePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        return false;
    CloseHandle(info.hThread);
    // Set before the search below, which uses the process id to pass over windows of other
    // processes with the same caption.
    process_ = info.hProcess;
    processId_ = info.dwProcessId;
    launched_ = true;
    return FindWindowOf(timeoutMs);
}

// With no process launched, processId_ is still 0, so the search accepts the window of any
// process; the id is then read from the window found. launched_ stays false, which keeps the
// destructor from ending the program.
bool ProductDriver::Attach(DWORD timeoutMs) {
    if (!FindWindowOf(timeoutMs)) return false;
    GetWindowThreadProcessId(window_, &processId_);
    process_ = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, processId_);
    return process_ != nullptr;
}

// Looks at least once, even with a timeout of 0. A window that exists but is not yet shown does
// not count as found.
bool ProductDriver::FindWindowOf(DWORD timeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    do {
        window_ = FindTopLevel(processId_, ZC_MAIN_CAPTION, L"TMainF");
        if (window_ && IsWindowVisible(window_)) return true;
        Sleep(50);
    } while (GetTickCount64() < end);
    return false;
}

HWND ProductDriver::Control(int id) const { return GetDlgItem(window_, id); }
bool ProductDriver::IsVisible(int id) const { return IsWindowVisible(Control(id)) != FALSE; }
bool ProductDriver::IsEnabled(int id) const { return IsWindowEnabled(Control(id)) != FALSE; }

bool ProductDriver::IsChecked(int id) const {
    DWORD_PTR state = 0;
    SendMessageTimeoutW(Control(id), BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, MessageTimeoutMs, &state);
    return state == BST_CHECKED;
}

RECT ProductDriver::ControlRect(int id) const {
    RECT rect{};
    GetWindowRect(Control(id), &rect);
    // Maps the rectangle as two points, its corners, from screen to client coordinates: with the
    // client area starting at x = 100, a left edge at 110 becomes 10.
    MapWindowPoints(HWND_DESKTOP, window_, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

std::wstring ProductDriver::Text(HWND window) const {
    wchar_t buffer[2048] = {};
    DWORD_PTR length = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                        MessageTimeoutMs, &length);
    // The system copies WM_GETTEXT data between processes. The buffer starts zeroed, so a send
    // that fails gives an empty text.
    return buffer;
}

void ProductDriver::Click(int id) const { PostMessageW(Control(id), BM_CLICK, 0, 0); }

void ProductDriver::PressKey(HWND target, WPARAM key) const {
    PostMessageW(target, WM_KEYDOWN, key, 1);
    PostMessageW(target, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001));
}

int ProductDriver::SystemEdition() const {
    DWORD_PTR edition = 0;
    if (!SendMessageTimeoutW(window_, QueryEditionMessage, 0, 0, SMTO_ABORTIFHUNG, MessageTimeoutMs, &edition))
        return -1;
    return static_cast<int>(edition);
}

std::vector<std::wstring> ProductDriver::Log() const {
    const HWND list = Control(IdProcLB);
    DWORD_PTR count = 0;
    if (!SendMessageTimeoutW(list, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, MessageTimeoutMs, &count)) return {};
    std::vector<std::wstring> lines;
    for (WPARAM i = 0; i < count; ++i) {
        DWORD_PTR length = 0;
        SendMessageTimeoutW(list, LB_GETTEXTLEN, i, 0, SMTO_ABORTIFHUNG, MessageTimeoutMs, &length);
        // One extra place for the terminating null that LB_GETTEXT writes: a line of 5 characters
        // gets 6, and the resize below cuts it back to 5.
        std::wstring line(length + 1, L'\0');
        SendMessageTimeoutW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line.data()), SMTO_ABORTIFHUNG,
                            MessageTimeoutMs, &length);
        line.resize(length);
        lines.push_back(line);
    }
    return lines;
}

int ProductDriver::SelectedLogIndex() const {
    DWORD_PTR index = 0;
    SendMessageTimeoutW(Control(IdProcLB), LB_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, MessageTimeoutMs, &index);
    // With nothing selected the list box answers LB_ERR, which comes out here as -1.
    return static_cast<int>(static_cast<LRESULT>(index));
}

bool ProductDriver::BeginAndWaitForEnd(DWORD timeoutMs) {
    Click(IdAgreeCB);
    Click(IdBeginBtn);
    return WaitForLogLine(L"All operations completed.", timeoutMs);
}

bool ProductDriver::WaitForLogLine(const std::wstring& line, DWORD timeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    // The deadline is tested first, so a timeout of 0 returns false without looking. The list box
    // does the search itself, and the whole log is copied over only after a hit.
    while (GetTickCount64() < end && Running()) {
        DWORD_PTR index = static_cast<DWORD_PTR>(LB_ERR);
        if (SendMessageTimeoutW(Control(IdProcLB), LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                reinterpret_cast<LPARAM>(line.c_str()), SMTO_ABORTIFHUNG, MessageTimeoutMs, &index) &&
            static_cast<LRESULT>(index) != LB_ERR) {
            // LB_FINDSTRINGEXACT ignores case; confirm the exact text.
            for (const auto& logged : Log())
                if (logged == line) return true;
        }
        Sleep(50);
    }
    return false;
}

HWND ProductDriver::WaitForMessageBox(const std::wstring& caption, DWORD timeoutMs) const {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {  // a timeout of 0 looks once, without sleeping
        if (HWND box = FindTopLevel(processId_, caption.c_str(), L"#32770")) return box;
        if (GetTickCount64() >= end) return nullptr;
        Sleep(50);
    }
}

std::wstring ProductDriver::MessageBoxText(HWND box) const { return Text(GetDlgItem(box, 0xFFFF)); }

// The handle stays open and a timeout leaves the program running, so this can be called again.
std::optional<DWORD> ProductDriver::WaitForExit(DWORD timeoutMs) {
    if (WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
}

bool ProductDriver::Running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

namespace {
struct WindowSearch {
    DWORD processId;
    int found = 0;
};

BOOL CALLBACK CountWindowsOfProcess(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<WindowSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // Adds up over all passes: a window present in three passes adds 3.
    if (owner == search->processId) ++search->found;
    return TRUE;
}
}  // namespace

WatchedRun RunWatchingForWindows(const std::wstring& exePath, const std::wstring& arguments, DWORD timeoutMs) {
    WatchedRun run;
    std::wstring commandLine = L"\"" + exePath + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return run;
    WindowSearch search{process.dwProcessId};
    const DWORD start = GetTickCount();
    for (;;) {
        EnumWindows(CountWindowsOfProcess, reinterpret_cast<LPARAM>(&search));
        if (WaitForSingleObject(process.hProcess, 5) == WAIT_OBJECT_0) break;
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        if (GetTickCount() - start > timeoutMs) {
            TerminateProcess(process.hProcess, 99);
            // Termination completes asynchronously; without this wait the exit code could be read
            // before it is 99.
            WaitForSingleObject(process.hProcess, 5000);
            break;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    run.exitCode = static_cast<long>(code);
    run.windowsSeen = search.found;
    return run;
}
