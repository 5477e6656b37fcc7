#pragma once
// Drives the product's window from another process, as a person would: finds it by
// its caption, reads and clicks its controls, reads the progress log and message boxes.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

class ProductDriver {
public:
    ProductDriver() = default;
    ~ProductDriver();
    ProductDriver(const ProductDriver&) = delete;
    ProductDriver& operator=(const ProductDriver&) = delete;

    // Starts the program with the given argument text and waits for its window.
    bool Launch(const std::wstring& exePath, const std::wstring& arguments, DWORD timeoutMs = 20000);
    // Adopts a program someone else started (found by its window caption).
    bool Attach(DWORD timeoutMs = 20000);
    HWND Window() const { return window_; }
    DWORD ProcessId() const { return processId_; }

    HWND Control(int id) const;
    bool IsVisible(int id) const;
    bool IsEnabled(int id) const;
    bool IsChecked(int id) const;
    RECT ControlRect(int id) const;  // in the main window's client coordinates
    std::wstring Text(HWND window) const;

    void Click(int id) const;  // posted, so a long handler does not block the driver
    void PressKey(HWND target, WPARAM key) const;

    // The edition the program determined at start (a SystemEdition value); -1 when it does not answer.
    int SystemEdition() const;
    std::vector<std::wstring> Log() const;
    int SelectedLogIndex() const;
    // Ticks consent and presses Begin (posted clicks are handled in order, so Begin is
    // enabled by then); true once the run's last line is in the log.
    bool BeginAndWaitForEnd(DWORD timeoutMs);
    // Waits until the log holds the line; false on timeout or when the program ended.
    bool WaitForLogLine(const std::wstring& line, DWORD timeoutMs);
    // A message box of the program with this caption, or null after the timeout.
    HWND WaitForMessageBox(const std::wstring& caption, DWORD timeoutMs) const;
    std::wstring MessageBoxText(HWND box) const;

    // Waits for the program to end; its exit code, or nothing on timeout.
    std::optional<DWORD> WaitForExit(DWORD timeoutMs);
    bool Running() const;

private:
    bool FindWindowOf(DWORD timeoutMs);

    HANDLE process_ = nullptr;
    bool launched_ = false;
    DWORD processId_ = 0;
    HWND window_ = nullptr;
};

inline constexpr DWORD MessageTimeoutMs = 5000;

// A run without a window, watched from outside until the program ends.
struct WatchedRun {
    long exitCode = -1;   // -1 when it did not start; 99 when it was ended after the timeout
    int windowsSeen = 0;  // top-level windows of the program's process, shown or hidden
};
WatchedRun RunWatchingForWindows(const std::wstring& exePath, const std::wstring& arguments, DWORD timeoutMs);
