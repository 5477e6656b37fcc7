#pragma once
// Control identifiers of the main window; the end-to-end driver finds the controls by them.
enum ControlId : int {
    IdAlertImage1 = 101,
    IdAlertImage2,
    IdWarnLabP,
    IdWarnLabE,
    IdDiveder,
    IdDescLabP,
    IdDescLabE,
    IdAgreeCB,
    IdBeginBtn,
    IdExitBtn,
    IdProcLB,
};

#define ZC_MAIN_CAPTION L"Zentavor Dictionaries Cleanup Utility"

// Sent to the main window, it answers with the edition the program determined at start
// (a SystemEdition value), so that tests can read it without a change to the window or log.
inline constexpr unsigned QueryEditionMessage = 0x8000 + 1;  // WM_APP + 1
