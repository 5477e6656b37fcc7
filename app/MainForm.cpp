/*
 * Builds and runs the main window: consent labels and buttons first, a log list once a run starts.
 * Create makes the window, WindowProc ties its handle to the object, and HandleMessage passes
 * messages to the handlers, of which OnCreate makes the fonts, bitmap and controls. Ticking the
 * box enables Begin, whose click calls CleanupRun with this object as its host. That call is made
 * inside the click handler, so Log and Pump are what let other messages through meanwhile. A
 * refusal sets refused_, which bars later runs, and ends the program.
 */
#include "app/MainForm.h"

#include "app/Application.h"
#include "app/Captions.h"
#include "app/CommandLine.h"
#include "app/ControlIds.h"
#include "app/DebugMode.h"
#include "app/LogProgress.h"
#include "app/PngImage.h"
#include "app/ResourceIds.h"
#include "platform/SystemFunctions.h"
#include "platform/SystemLibraries.h"
#include "run/CleanupRun.h"
#include "run/RunError.h"
#include "run/SafetyGates.h"

#include <commctrl.h>

// Lets LogProgress and the key filter reach the form, as neither is handed the object. LogProgress
// uses it unchecked, so it must be set before a line is logged.
TMainF* MainF = nullptr;

namespace {
constexpr int ClientWidth = 500;
constexpr int ClientHeight = 350;
constexpr int SnapDistance = 10;  // pixels within which a moved window sticks to a screen edge
constexpr wchar_t ClassName[] = L"TMainF";

struct Margins {
    int left, top, right, bottom;
};
// Side margins of 100 leave the warning labels 300 of the 500 pixels.
constexpr Margins WarnPMargins{100, 15, 100, 5};
constexpr Margins WarnEMargins{100, 15, 100, 40};
constexpr Margins DescMargins{5, 5, 5, 10};
// The bottom margin of 50 ends the list at y = 300, above the divider at 305 and the buttons at
// 312.
constexpr Margins ProcLBMargins{5, 5, 5, 50};

HFONT MakeFont(int pixelHeight, int weight) {
    // A negative height asks for the character height, without the internal leading a positive
    // cell height would include.
    return CreateFontW(-pixelHeight, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
}

// Turns the PNG resource into a 32-bit bitmap. The bitmap is handed to the caller and must be
// deleted there; width and height are set only on success.
bool LoadWarningBitmap(HINSTANCE instance, HBITMAP& bitmap, int& width, int& height) {
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(IDP_WARNING), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return false;
    DecodedImage image;
    if (!DecodePng({static_cast<const uint8_t*>(bytes), SizeofResource(instance, found)}, image)) return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = image.width;
    info.bmiHeader.biHeight = -image.height;  // top-down, as decoded
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (!bitmap) return false;
    // One copy is enough because both sides use width * 4 bytes a row: 32-bit bitmap rows need no
    // padding.
    memcpy(pixels, image.bgra.data(), image.bgra.size());
    width = image.width;
    height = image.height;
    return true;
}

// Height of a label's text at its width, in the font it is drawn with.
int TextHeight(HWND label, HFONT font, int width, UINT extraFlags) {  // extraFlags: wrapping and reading order
    const int length = GetWindowTextLengthW(label);
    // One character more than the text, because GetWindowTextW counts the terminating null in the
    // size it is given.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(label, text.data(), length + 1);
    HDC dc = GetDC(label);
    // DrawTextW measures with the font selected in the DC, and GetDC does not bring along the font
    // the label was given.
    HGDIOBJ old = SelectObject(dc, font);
    RECT rect{0, 0, width, 0};
    // DT_CALCRECT draws nothing; it sets the rectangle's bottom to fit the text, wrapping at the
    // given width when DT_WORDBREAK is passed.
    DrawTextW(dc, text.c_str(), length, &rect, DT_CALCRECT | DT_NOPREFIX | extraFlags);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    return rect.bottom - rect.top;
}

bool KeyModifierHeld() {
    // GetKeyState sets the top bit for a held key, so its value is negative. OR-ing the three
    // keeps that bit if one or more are down.
    return (GetKeyState(VK_SHIFT) | GetKeyState(VK_CONTROL) | GetKeyState(VK_MENU)) < 0;
}

// A plain function, because SetKeyFilter takes a function pointer that cannot carry an object.
bool MainFilterKeys(MSG& message) { return MainF && MainF->FilterKeys(message); }
}  // namespace

TMainF* TMainF::Create(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APPICON));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_APPICON), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = ClassName;
    if (!RegisterClassExW(&wc)) return nullptr;

    // A fixed dialog frame with the close box only, sized so the client area is 500 x 350.
    const DWORD style = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_APPWINDOW;
    RECT frame{0, 0, ClientWidth, ClientHeight};
    // Grows the client rectangle by the caption and borders. Its left and top become negative, so
    // the outer size is taken as differences.
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    RECT desktop;
    GetWindowRect(GetDesktopWindow(), &desktop);
    // Centres the window: a frame 506 wide on a desktop 1920 wide starts at (1920 - 506) / 2 =
    // 707.
    const int left = desktop.left + (desktop.right - desktop.left - width) / 2;
    const int top = desktop.top + (desktop.bottom - desktop.top - height) / 2;

    auto* form = new TMainF();
    MainF = form;
    // WM_NCCREATE and WM_CREATE arrive inside this call, with form as the create parameter. On
    // success the controls therefore exist already; when OnCreate fails the call returns null and
    // the object is deleted here.
    if (!CreateWindowExW(exStyle, ClassName, Application::Title, style, left, top, width, height, nullptr, nullptr,
                         instance, form)) {
        MainF = nullptr;
        delete form;
        return nullptr;
    }
    // Installed only once the window and its controls exist, since FilterKeys uses their handles.
    Application::SetKeyFilter(MainFilterKeys);
    return form;
}

void TMainF::Show() {
    ShowWindow(handle_, SW_SHOWNORMAL);
    UpdateWindow(handle_);
    // With the focus on the check box, Enter means Exit; FilterKeys starts a run only when Begin
    // has the focus.
    SetFocus(AgreeCB);
}

LRESULT CALLBACK TMainF::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    TMainF* self = nullptr;
    // The object arrives with this message and is stored in the window for later ones. handle_ is
    // set here, not after CreateWindowExW returns, because OnCreate already needs it. A message
    // that comes earlier finds no object and gets the default handling.
    if (message == WM_NCCREATE) {
        self = static_cast<TMainF*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->handle_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = reinterpret_cast<TMainF*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    }
    return self ? self->HandleMessage(message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT TMainF::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            // -1 makes Windows abandon the window, so Create returns null when the warning image
            // cannot be loaded.
            return OnCreate() ? 0 : -1;
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_CTLCOLORSTATIC:
            return OnCtlColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
        case WM_DRAWITEM:
            OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        case WM_MOVING:
            OnMoving(*reinterpret_cast<RECT*>(lParam));
            return TRUE;
        case WM_CLOSE:
            // Closing the main window quits the application; during a run the quit waits for the loop.
            Application::Terminate();
            return 0;
        case WM_DESTROY:
            OnDestroy();
            return 0;
        case QueryEditionMessage:
            return static_cast<LRESULT>(CurrentSystemEdition());
        default:
            // A registered message has no fixed number to switch on.
            if (message == TaskbarProgress::ButtonCreatedMessage() && message != 0) {
                OnTaskbarButtonCreated();
                return 0;
            }
            return DefWindowProcW(handle_, message, wParam, lParam);
    }
}

bool TMainF::OnCreate() {
    const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(handle_, GWLP_HINSTANCE));
    windowFont_ = MakeFont(11, FW_NORMAL);
    warnFont_ = MakeFont(13, FW_BOLD);
    if (!LoadWarningBitmap(instance, warning_, warningWidth_, warningHeight_)) return false;
    msimg32_ = LoadSystemLibrary(L"msimg32.dll");
    // The pointer leads into msimg32_, so the library has to stay loaded as long as the window may
    // be painted.
    alphaBlend_ = ModuleFunction<decltype(alphaBlend_)>(msimg32_.get(), "AlphaBlend");

    // For a child window the menu argument carries the control's id, which comes back in
    // WM_COMMAND. The font is sent explicitly, as a control otherwise draws in the system font.
    auto make = [&](const wchar_t* cls, const wchar_t* text, DWORD style, DWORD exStyle, int id, int x, int y, int w,
                    int h, HFONT font) {
        HWND control = CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, handle_,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return control;
    };
    const DWORD rtl = WS_EX_RTLREADING | WS_EX_RIGHT;
    // Creation order is the tab order.
    AlertImage1 = make(L"STATIC", L"", SS_OWNERDRAW, 0, IdAlertImage1, 5, 0, warningWidth_, warningHeight_,
                       windowFont_);
    AlertImage2 = make(L"STATIC", L"", SS_OWNERDRAW, 0, IdAlertImage2, 399, 0, warningWidth_, warningHeight_,
                       windowFont_);
    // The warnings stay on one line (a text static with SS_CENTERIMAGE is drawn single-line).
    // The labels and the list box are placed by LayoutTopAligned, from their text.
    const DWORD oneLine = SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX;
    WarnLabP = make(L"STATIC", WarnLabPCaption, oneLine, WS_EX_RTLREADING, IdWarnLabP, 0, 0, 0, 0, warnFont_);
    WarnLabE = make(L"STATIC", WarnLabECaption, oneLine, 0, IdWarnLabE, 0, 0, 0, 0, warnFont_);
    Diveder = make(L"STATIC", L"", SS_OWNERDRAW, 0, IdDiveder, 5, 305, 490, 2, windowFont_);
    DescLabP = make(L"STATIC", DescLabPCaption, SS_RIGHT | SS_NOPREFIX, rtl, IdDescLabP, 0, 0, 0, 0, windowFont_);
    DescLabE = make(L"STATIC", DescLabECaption, SS_LEFT | SS_NOPREFIX, 0, IdDescLabE, 0, 0, 0, 0, windowFont_);
    AgreeCB = make(L"BUTTON", AgreeCBCaption, BS_AUTOCHECKBOX | BS_RIGHTBUTTON | BS_RIGHT | WS_TABSTOP, rtl,
                   IdAgreeCB, 176, 320, 149, 17, windowFont_);
    // Disabled from the start; AgreeCBClick enables it while the box is ticked.
    BeginBtn = make(L"BUTTON", BeginBtnCaption, BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, WS_EX_RTLREADING,
                    IdBeginBtn, 5, 312, 96, 33, windowFont_);
    // Exit, not Begin, is the default button, so a stray Enter leaves the program instead of
    // starting a run.
    ExitBtn = make(L"BUTTON", ExitBtnCaption, BS_DEFPUSHBUTTON | WS_TABSTOP, WS_EX_RTLREADING, IdExitBtn, 399, 312,
                   96, 33, windowFont_);
    ProcLB = make(L"LISTBOX", L"", LBS_NOINTEGRALHEIGHT | LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE,
                  IdProcLB, 0, 0, 0, 0, windowFont_);
    // make gives its controls WS_VISIBLE, so the list is hidden again here until EnterProgressView
    // shows it.
    ShowWindow(ProcLB, SW_HIDE);
    SendMessageW(ProcLB, LB_SETITEMHEIGHT, 0, 13);
    LayoutTopAligned();
    TaskbarProgress::AllowButtonCreated(handle_);
    FormCreate();
    return true;
}

void TMainF::OnTaskbarButtonCreated() { taskbar_.ButtonCreated(handle_); }

void TMainF::OnDestroy() {
    taskbar_.Detach();
    DeleteObject(windowFont_);
    DeleteObject(warnFont_);
    // Still null if creation stopped at the image; DeleteObject then just returns zero.
    DeleteObject(warning_);
}

void TMainF::LayoutTopAligned() {
    struct Item {
        HWND control;
        Margins margins;
        HFONT font;
        UINT flags;
    };
    // Listed in screen order from the top. The flags mirror how each label draws its text, so that
    // the measured height fits: the warnings on one line, the descriptions wrapped.
    const Item stack[] = {
        {WarnLabP, WarnPMargins, warnFont_, DT_SINGLELINE | DT_RTLREADING},
        {WarnLabE, WarnEMargins, warnFont_, DT_SINGLELINE},
        {DescLabP, DescMargins, windowFont_, DT_WORDBREAK | DT_RTLREADING},
        {DescLabE, DescMargins, windowFont_, DT_WORDBREAK},
    };
    int y = 0;
    for (const Item& item : stack) {
        // The control's own flag: IsWindowVisible is false for all of them until the window is shown.
        if (!(GetWindowLongW(item.control, GWL_STYLE) & WS_VISIBLE)) continue;
        const int width = ClientWidth - item.margins.left - item.margins.right;
        const int height = TextHeight(item.control, item.font, width, item.flags);
        // For warnings 16 pixels tall, the first sits at 15 and leaves y at 15 + 16 + 5 = 36; the
        // second sits at 51 and leaves y at 51 + 16 + 40 = 107.
        y += item.margins.top;
        MoveWindow(item.control, item.margins.left, y, width, height, FALSE);
        y += height + item.margins.bottom;
    }
    // In the progress view the four labels are hidden and y stays 0, so the list starts at 5 and
    // is 350 - 5 - 50 = 295 pixels tall.
    const int top = y + ProcLBMargins.top;
    MoveWindow(ProcLB, ProcLBMargins.left, top, ClientWidth - ProcLBMargins.left - ProcLBMargins.right,
               ClientHeight - top - ProcLBMargins.bottom, TRUE);
}

void TMainF::OnCommand(int id, int code) {
    // The list box has LBS_NOTIFY and sends its own codes through WM_COMMAND; they are dropped
    // here.
    if (code != BN_CLICKED) return;
    switch (id) {
        case IdExitBtn: ExitBtnClick(); break;
        case IdAgreeCB: AgreeCBClick(); break;
        case IdBeginBtn: BeginBtnClick(); break;
        default: break;
    }
}

LRESULT TMainF::OnCtlColorStatic(HDC dc, HWND control) {
    // The check box asks for its colours through this message too and gets the normal text colour.
    const bool warning = control == WarnLabP || control == WarnLabE;
    SetTextColor(dc, warning ? RGB(255, 0, 0) : GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    // A system colour brush belongs to Windows, so it must not be deleted.
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

void TMainF::OnDrawItem(const DRAWITEMSTRUCT& item) {
    const RECT& r = item.rcItem;
    if (item.hwndItem == Diveder) {
        // A shape with the default pen (solid black) and brush (solid white).
        HGDIOBJ oldPen = SelectObject(item.hDC, GetStockObject(BLACK_PEN));
        HGDIOBJ oldBrush = SelectObject(item.hDC, GetStockObject(WHITE_BRUSH));
        // The control is 2 pixels tall, so the outline covers it fully and it shows as a black
        // line.
        Rectangle(item.hDC, r.left, r.top, r.right, r.bottom);
        SelectObject(item.hDC, oldPen);
        SelectObject(item.hDC, oldBrush);
        return;
    }
    // The background comes first, because the image is blended over what is already there.
    FillRect(item.hDC, &r, GetSysColorBrush(COLOR_BTNFACE));
    HDC memory = CreateCompatibleDC(item.hDC);
    HGDIOBJ old = SelectObject(memory, warning_);
    // AC_SRC_ALPHA expects colours already multiplied by their alpha, as DecodePng delivers them.
    // The 255 adds no further fading.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    if (alphaBlend_)
        alphaBlend_(item.hDC, r.left, r.top, warningWidth_, warningHeight_, memory, 0, 0, warningWidth_,
                    warningHeight_, blend);
    // Both images share this bitmap, and it can be selected into only one DC at a time, so it is
    // released before the DC goes.
    SelectObject(memory, old);
    DeleteDC(memory);
}

// Changes the proposed rectangle in place while the user drags; Windows then uses the changed one.
// If the work area cannot be read, the window moves freely.
void TMainF::OnMoving(RECT& rect) {
    RECT work;
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // The test is strict: with a work area starting at 0, a left edge at 9 jumps to 0 and one at
    // 10 stays. The left edge is tried before the right, and the top before the bottom.
    if (abs(rect.left - work.left) < SnapDistance) rect.left = work.left;
    else if (abs(rect.right - work.right) < SnapDistance) rect.left = work.right - width;
    if (abs(rect.top - work.top) < SnapDistance) rect.top = work.top;
    else if (abs(rect.bottom - work.bottom) < SnapDistance) rect.top = work.bottom - height;
    // Rebuilt from the size taken before snapping, so the window moves without being resized.
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
}

// Dispatch calls this ahead of normal handling; true means the message is used up and must not be
// dispatched.
bool TMainF::FilterKeys(MSG& message) {
    if (message.message == WM_KEYDOWN && (message.wParam == VK_RETURN || message.wParam == VK_ESCAPE) &&
        (message.hwnd == handle_ || IsChild(handle_, message.hwnd)) && !KeyModifierHeld()) {
        // Exit is disabled during a run, and then both keys are swallowed, so they neither quit
        // nor start anything.
        if (!IsWindowEnabled(ExitBtn)) return true;
        // Esc is the cancel button; Enter presses the focused button, else the default one (Exit).
        const HWND focus = GetFocus();
        if (message.wParam == VK_RETURN && focus == BeginBtn && IsWindowEnabled(BeginBtn)) BeginBtnClick();
        else ExitBtnClick();
        return true;
    }
    // IsDialogMessageW dispatches the messages it handles itself, so its true result has to stop
    // Dispatch from sending them a second time.
    return IsDialogMessageW(handle_, &message) != FALSE;
}

void TMainF::FormCreate() { DebugMode = IsDebugCommandLine(GetCommandLineW()); }

void TMainF::AgreeCBClick() {
    // The automatic check box has already changed its state when the click arrives, so this reads
    // the new one.
    EnableWindow(BeginBtn, !refused_ && SendMessageW(AgreeCB, BM_GETCHECK, 0, 0) == BST_CHECKED);
}

void TMainF::ExitBtnClick() { Application::Terminate(); }

void TMainF::BeginBtnClick() {
    // After a refusal the program is ending: the box's own message loop still hands this
    // window its clicks, and a product that quit meanwhile must not let a run start there.
    if (refused_) return;
    // An exception must not travel through the window procedure into Windows, so run errors and
    // standard exceptions end here in an error box.
    try {
        CleanupRun(*this, DebugMode);
    } catch (const RunError& error) {
        Application::ShowException(handle_, error.Message());
    } catch (const std::exception& error) {
        const std::string what = error.what();
        Application::ShowException(handle_, std::wstring(what.begin(), what.end()));
    }
}

void TMainF::Log(const std::wstring& line) { LogProgress(line); }
void TMainF::Pump() { Application::ProcessMessages(); }
// Turns true only after the quit request has been taken from the queue, so a run notices the close
// box after a call to Log or Pump.
bool TMainF::Terminating() const { return Application::Terminated(); }
HWND TMainF::Owner() const { return Application::Handle(); }

void TMainF::Refuse(const std::wstring& message) {
    // Set before the box opens. The box is owned by the hidden application window, so this window
    // is not disabled by it and can still receive clicks.
    refused_ = true;
    EnableWindow(BeginBtn, FALSE);
    EnableWindow(AgreeCB, FALSE);
    MessageBoxW(Application::Handle(), message.c_str(), L"Error", MB_OK | MB_ICONERROR);
    // Posted after the box has closed, because a WM_QUIT already waiting would end the box's
    // message loop and dismiss it.
    Application::Terminate();
}

void TMainF::EnterProgressView() {
    for (HWND control : {AlertImage1, AlertImage2, WarnLabP, WarnLabE, DescLabP, DescLabE, AgreeCB, BeginBtn})
        ShowWindow(control, SW_HIDE);
    // Stays disabled until FinishRun; FilterKeys reads the same state for Enter and Esc.
    EnableWindow(ExitBtn, FALSE);
    ShowWindow(ProcLB, SW_SHOW);
    // Must follow the hiding above, since the layout skips labels without WS_VISIBLE and gives
    // their space to the list.
    LayoutTopAligned();
}

void TMainF::FinishRun() { EnableWindow(ExitBtn, TRUE); }
void TMainF::Progress(const RunProgress& progress) { taskbar_.Show(progress); }
