/*
 * Shows a run's progress line by line, pumping messages after each so the window keeps responding.
 */
#include "app/LogProgress.h"

#include "app/Application.h"
#include "app/MainForm.h"

void LogProgress(const std::wstring& line) {
    const LRESULT index = SendMessageW(MainF->ProcLB, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    SendMessageW(MainF->ProcLB, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    Application::ProcessMessages();
}
