#pragma once
// The program's only window: the consent view with its bilingual warning, and the
// progress view that shows a run's log.
#include "app/TaskbarProgress.h"
#include "platform/Unique.h"
#include "run/RunHost.h"

#include <windows.h>

class TMainF final : public RunHost {
public:
    // Creates the window (FormCreate runs now, before it is shown). Null on failure.
    static TMainF* Create(HINSTANCE instance);
    void Show();
    HWND Handle() const { return handle_; }

    HWND AlertImage1 = nullptr;
    HWND AlertImage2 = nullptr;
    HWND WarnLabP = nullptr;
    HWND WarnLabE = nullptr;
    HWND AgreeCB = nullptr;
    HWND BeginBtn = nullptr;
    HWND Diveder = nullptr;
    HWND ExitBtn = nullptr;
    HWND DescLabP = nullptr;
    HWND DescLabE = nullptr;
    HWND ProcLB = nullptr;

    void ExitBtnClick();
    void AgreeCBClick();
    void BeginBtnClick();
    void FormCreate();

    // Enter and Esc as the window's default and cancel button, Tab between controls.
    bool FilterKeys(MSG& message);

    // Stacks the shown labels from the top, each as tall as its text needs in its font, and
    // gives the list box the rest. Runs once the controls exist, shown or not, and again when
    // the view changes.
    void LayoutTopAligned();

    // RunHost
    void Log(const std::wstring& line) override;
    void Pump() override;
    bool Terminating() const override;
    HWND Owner() const override;
    void Refuse(const std::wstring& message) override;
    void EnterProgressView() override;
    void FinishRun() override;
    void Progress(const RunProgress& progress) override;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    bool OnCreate();
    void OnCommand(int id, int code);
    LRESULT OnCtlColorStatic(HDC dc, HWND control);
    void OnDrawItem(const DRAWITEMSTRUCT& item);
    void OnMoving(RECT& rect);
    void OnTaskbarButtonCreated();
    void OnDestroy();

    HWND handle_ = nullptr;
    HFONT windowFont_ = nullptr;
    HFONT warnFont_ = nullptr;
    HBITMAP warning_ = nullptr;
    int warningWidth_ = 0;
    int warningHeight_ = 0;
    // msimg32 is not one of the system's known DLLs: it is loaded from the system folder.
    UniqueModule msimg32_;
    decltype(&::AlphaBlend) alphaBlend_ = nullptr;
    bool refused_ = false;  // a safety gate refused: no run in this process
    TaskbarProgress taskbar_;
};

extern TMainF* MainF;
