/*
 * Owns a hidden top-level window and takes the thread's messages, in Run until the program quits
 * and in ProcessMessages from inside longer work. Both pass messages to Dispatch, where an
 * installed key filter can swallow them first. They share the terminated flag: a quit request met
 * by the nested pump is recorded there, so Run stops at its next check.
 */
#include "app/Application.h"

namespace Application {
namespace {
HWND appWindow = nullptr;
bool terminated = false;
KeyFilter keyFilter = nullptr;

void Dispatch(MSG& message) {
    if (keyFilter && keyFilter(message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}
}  // namespace

bool Initialize(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = L"TApplication";
    if (!RegisterClassExW(&wc)) return false;
    // Hidden and never on the taskbar: the main window is the program's taskbar entry.
    appWindow = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, Title, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                instance, nullptr);
    return appWindow != nullptr;
}

HWND Handle() { return appWindow; }
void SetKeyFilter(KeyFilter filter) { keyFilter = filter; }
// terminated turns true only when a pump or the loop takes WM_QUIT off the queue.
void Terminate() { PostQuitMessage(0); }
bool Terminated() { return terminated; }

void ProcessMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Kept for the message loop: the run in progress finishes first.
            terminated = true;
            continue;
        }
        Dispatch(message);
    }
}

void Run() {
    MSG message;
    while (!terminated) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
        if (got <= 0) break;
        Dispatch(message);
    }
    terminated = true;
}

std::wstring ErrorBoxText(const std::wstring& message) {
    // "Done" gains a stop, while "Done!" is kept, since '!' sorts below '.'.
    if (!message.empty() && message.back() > L'.') return message + L'.';
    return message;
}

void ShowException(HWND owner, const std::wstring& message) {
    MessageBoxW(owner, ErrorBoxText(message).c_str(), Title, MB_OK | MB_ICONERROR);
}

}  // namespace Application
