#include "app/UnattendedHost.h"

UnattendedHost::UnattendedHost(UnattendedLog& log, std::vector<std::wstring> ownFiles)
    : log_(log), ownFiles_(std::move(ownFiles)) {}

void UnattendedHost::Log(const std::wstring& line) { log_.Write(line); }

void UnattendedHost::Pump() {
    // No window of ours exists; what the shell or COM posts to this thread is still handled.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void UnattendedHost::Refuse(const std::wstring& message) {
    refusal_ = message;
    log_.Write(L"Refused: " + OneLine(message));
}

std::wstring OneLine(const std::wstring& text) {
    std::wstring line;
    for (wchar_t c : text) {
        if (c == L'\r' || c == L'\n') {
            if (!line.empty() && line.back() != L' ') line += L' ';
        } else {
            line += c;
        }
    }
    return line;
}
