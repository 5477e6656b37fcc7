// The program as a person meets it: started as its own process, driven through its window.
#include "app/Captions.h"
#include "app/ControlIds.h"
#include "driver/ProductDriver.h"
#include "run/RunLock.h"
#include "run/SafetyGates.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <optional>

#include <functional>

namespace {
constexpr DWORD RunTimeoutMs = 120000;

std::vector<std::wstring> FixedLines(bool debug) {
    std::vector<std::wstring> lines;
    if (debug) lines.push_back(L"______ DEBUG MODE ______");
    for (const wchar_t* line :
         {L"Scanning system registry...", L"System registry scan completed.", L"Scanning for installed files...",
          L"File scan completed.", L"Scanning windows temp folder...", L"Temp scan completed.",
          L"Unregistreing modules...", L"Modules unregistered.", L"Scanning for user files...",
          L"User file scan complete.", L"File deletion complete.", L"Deleting folders...",
          L"Folder deletion complete.", L"All operations completed."})
        lines.push_back(line);
    return lines;
}

// Posted clicks are handled in their turn; state reads may come first, so they wait for it.
bool Eventually(const std::function<bool()>& condition) {
    for (int tries = 0; tries < 200; ++tries, Sleep(25))
        if (condition()) return true;
    return false;
}

void ExpectRect(const ProductDriver& driver, int id, int left, int top, int width, int height) {
    const RECT r = driver.ControlRect(id);
    EXPECT_EQ(left, r.left) << "control " << id;
    EXPECT_EQ(top, r.top) << "control " << id;
    EXPECT_EQ(width, r.right - r.left) << "control " << id;
    EXPECT_EQ(height, r.bottom - r.top) << "control " << id;
}

void ExpectConsentView(ProductDriver& driver) {
    for (int id : {IdAlertImage1, IdAlertImage2, IdWarnLabP, IdWarnLabE, IdDiveder, IdDescLabP, IdDescLabE,
                   IdAgreeCB, IdBeginBtn, IdExitBtn})
        EXPECT_TRUE(driver.IsVisible(id)) << "control " << id;
    EXPECT_FALSE(driver.IsVisible(IdProcLB));
    EXPECT_FALSE(driver.IsEnabled(IdBeginBtn));
    EXPECT_TRUE(driver.IsEnabled(IdExitBtn));
    EXPECT_FALSE(driver.IsChecked(IdAgreeCB));
    EXPECT_EQ(AgreeCBCaption, driver.Text(driver.Control(IdAgreeCB)));
    EXPECT_EQ(WarnLabPCaption, driver.Text(driver.Control(IdWarnLabP)));
    EXPECT_EQ(DescLabPCaption, driver.Text(driver.Control(IdDescLabP)));
    EXPECT_EQ(DescLabECaption, driver.Text(driver.Control(IdDescLabE)));
    // As the product has always shown them, spelling included.
    EXPECT_EQ(L"Warning! Please read the followings first.", driver.Text(driver.Control(IdWarnLabE)));
    EXPECT_EQ(L"شروع / Begin", driver.Text(driver.Control(IdBeginBtn)));
    EXPECT_EQ(L"خروج / Exit", driver.Text(driver.Control(IdExitBtn)));

    RECT client{};
    GetClientRect(driver.Window(), &client);
    EXPECT_EQ(500, client.right);
    EXPECT_EQ(350, client.bottom);
    const LONG style = GetWindowLongW(driver.Window(), GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    ExpectRect(driver, IdAlertImage1, 5, 0, 96, 96);
    ExpectRect(driver, IdAlertImage2, 399, 0, 96, 96);
    ExpectRect(driver, IdDiveder, 5, 305, 490, 2);
    ExpectRect(driver, IdAgreeCB, 176, 320, 149, 17);
    ExpectRect(driver, IdBeginBtn, 5, 312, 96, 33);
    ExpectRect(driver, IdExitBtn, 399, 312, 96, 33);
    // The labels stack from the top with their margins; heights come from the font.
    const RECT warnP = driver.ControlRect(IdWarnLabP), warnE = driver.ControlRect(IdWarnLabE);
    const RECT descP = driver.ControlRect(IdDescLabP), descE = driver.ControlRect(IdDescLabE);
    EXPECT_EQ(15, warnP.top);
    EXPECT_EQ(100, warnP.left);
    EXPECT_EQ(300, warnP.right - warnP.left);
    EXPECT_EQ(warnP.bottom + 5 + 15, warnE.top);
    EXPECT_EQ(warnE.bottom + 40 + 5, descP.top);
    EXPECT_EQ(descP.bottom + 10 + 5, descE.top);
    EXPECT_EQ(5, descE.left);
    EXPECT_EQ(490, descE.right - descE.left);
    EXPECT_NEAR(51, warnE.top, 4);
    EXPECT_NEAR(112, descP.top, 6);
    // The descriptions take as many lines as their font needs (checked to the pixel in the app
    // suite): four in the reference layout, which puts the English one at 179; Wine's Tahoma
    // wraps the Persian one to a fifth line, and the English one moves down by it.
    EXPECT_GE(descP.bottom - descP.top, 4 * 13);
    EXPECT_GE(descE.bottom - descE.top, 4 * 13);
    EXPECT_GE(descE.top, 179 - 10);
    EXPECT_TRUE(GetWindowLongW(driver.Control(IdWarnLabP), GWL_EXSTYLE) & WS_EX_RTLREADING);
    EXPECT_TRUE(GetWindowLongW(driver.Control(IdDescLabP), GWL_EXSTYLE) & WS_EX_RTLREADING);
}

void ExpectProgressView(ProductDriver& driver) {
    for (int id : {IdAlertImage1, IdAlertImage2, IdWarnLabP, IdWarnLabE, IdDescLabP, IdDescLabE, IdAgreeCB,
                   IdBeginBtn})
        EXPECT_FALSE(driver.IsVisible(id)) << "control " << id;
    EXPECT_TRUE(driver.IsVisible(IdDiveder));
    EXPECT_TRUE(driver.IsVisible(IdProcLB));
    ExpectRect(driver, IdProcLB, 5, 5, 490, 295);
}
// An enumeration callback is a stdcall function on i686, which a lambda cannot be.
BOOL CALLBACK CountErrorBoxes(HWND window, LPARAM count) {
    wchar_t caption[16] = {};
    GetWindowTextW(window, caption, 16);
    if (IsWindowVisible(window) && wcscmp(caption, L"Error") == 0) ++*reinterpret_cast<int*>(count);
    return TRUE;
}
// Starts the program, ticks consent and presses Begin; the refusal box, or null.
HWND BeginUntilRefused(ProductDriver& driver) {
    if (!driver.Launch(ProductPath(), L"")) return nullptr;
    driver.Click(IdAgreeCB);
    Sleep(150);
    driver.Click(IdBeginBtn);
    return driver.WaitForMessageBox(L"Error", 20000);
}

}  // namespace

TEST(Window, ConsentViewThenNormalRunOnACleanMachine) {
    ProductDriver driver;
    ASSERT_TRUE(driver.Launch(ProductPath(), L""));
    ExpectConsentView(driver);

    // Begin follows the consent box, both ways, any number of times.
    for (bool ticked : {true, false, true}) {
        driver.Click(IdAgreeCB);
        EXPECT_TRUE(Eventually([&] { return driver.IsChecked(IdAgreeCB) == ticked; })) << ticked;
        EXPECT_TRUE(Eventually([&] { return driver.IsEnabled(IdBeginBtn) == ticked; })) << ticked;
    }
    driver.Click(IdBeginBtn);
    ASSERT_TRUE(driver.WaitForLogLine(L"All operations completed.", RunTimeoutMs));
    const auto log = driver.Log();
    EXPECT_EQ(FixedLines(false), log);
    EXPECT_EQ(static_cast<int>(log.size()) - 1, driver.SelectedLogIndex());
    ExpectProgressView(driver);
    EXPECT_TRUE(Eventually([&] { return driver.IsEnabled(IdExitBtn); }));

    driver.Click(IdExitBtn);
    EXPECT_EQ(0UL, driver.WaitForExit(20000));
}

TEST(Window, DebugRunOpensWithItsLine) {
    ProductDriver driver;
    ASSERT_TRUE(driver.Launch(ProductPath(), L"\"/DEBUG\" ignored"));
    ASSERT_TRUE(driver.BeginAndWaitForEnd(RunTimeoutMs));
    EXPECT_EQ(FixedLines(true), driver.Log());
    driver.PressKey(driver.Control(IdProcLB), VK_ESCAPE);  // Esc is Exit once the run is over
    EXPECT_EQ(0UL, driver.WaitForExit(20000));
}

TEST(Window, LowerCaseSwitchIsANormalRun) {
    ProductDriver driver;
    ASSERT_TRUE(driver.Launch(ProductPath(), L"/debug"));
    ASSERT_TRUE(driver.BeginAndWaitForEnd(RunTimeoutMs));
    EXPECT_EQ(L"Scanning system registry...", driver.Log().front());
    driver.Click(IdExitBtn);
    EXPECT_EQ(0UL, driver.WaitForExit(20000));
}

TEST(Window, EnterAndEscapeInTheConsentViewEndTheProgram) {
    struct Case {
        int focusId;
        WPARAM key;
    };
    for (const Case& c : {Case{IdAgreeCB, VK_RETURN}, Case{IdAgreeCB, VK_ESCAPE}, Case{IdExitBtn, VK_RETURN}}) {
        ProductDriver driver;
        ASSERT_TRUE(driver.Launch(ProductPath(), L""));
        driver.PressKey(driver.Control(c.focusId), c.key);
        EXPECT_EQ(0UL, driver.WaitForExit(20000)) << "key " << c.key << " on control " << c.focusId;
    }
}

TEST(Window, TheCloseBoxEndsTheProgram) {
    ProductDriver driver;
    ASSERT_TRUE(driver.Launch(ProductPath(), L""));
    PostMessageW(driver.Window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(0UL, driver.WaitForExit(20000));
}

TEST(Window, ARunningProductIsRefusedAndTheProgramEnds) {
    TempDirectory folder;
    const std::wstring productPath = folder / L"VokaMain.exe";
    ASSERT_TRUE(CopyFileW(HelperPath(L"sleeper.exe").c_str(), productPath.c_str(), FALSE));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION product{};
    std::wstring commandLine = L"\"" + productPath + L"\" 60000";
    ASSERT_TRUE(CreateProcessW(productPath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &product));

    ProductDriver driver;
    HWND box = BeginUntilRefused(driver);
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(RunningProductMessage, driver.MessageBoxText(box));
    EXPECT_NE(driver.Window(), GetWindow(box, GW_OWNER));  // owned by the application, not the main window
    EXPECT_TRUE(driver.IsEnabled(IdExitBtn));
    EXPECT_FALSE(driver.IsVisible(IdProcLB));

    // The box's own loop still hands the window its clicks. With the product gone meanwhile,
    // Begin pressed again must neither stack a second box nor start a run behind the first.
    TerminateProcess(product.hProcess, 0);
    WaitForSingleObject(product.hProcess, 5000);
    EXPECT_FALSE(driver.IsEnabled(IdBeginBtn));
    SendMessageW(driver.Window(), WM_COMMAND, MAKEWPARAM(IdBeginBtn, BN_CLICKED),
                 reinterpret_cast<LPARAM>(driver.Control(IdBeginBtn)));  // handled by the time it returns
    int boxes = 0;
    EnumWindows(CountErrorBoxes, reinterpret_cast<LPARAM>(&boxes));
    EXPECT_EQ(1, boxes);
    EXPECT_FALSE(driver.IsVisible(IdProcLB));
    EXPECT_TRUE(driver.Log().empty());

    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(0UL, driver.WaitForExit(20000));

    WaitForSingleObject(product.hProcess, 5000);
    CloseHandle(product.hProcess);
    CloseHandle(product.hThread);
}

// A fleet tool's run holds the machine: Begin in the window is refused as the gates refuse.
TEST(Window, WhileAnotherRunHoldsTheMachineBeginIsRefusedAndTheProgramEnds) {
    std::optional<RunLock> other(std::in_place);
    ASSERT_TRUE(other->Held());
    ProductDriver driver;
    HWND box = BeginUntilRefused(driver);
    other.reset();
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(AnotherRunMessage, driver.MessageBoxText(box));
    EXPECT_FALSE(driver.IsVisible(IdProcLB));
    EXPECT_TRUE(driver.Log().empty());
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(0UL, driver.WaitForExit(20000));
}
