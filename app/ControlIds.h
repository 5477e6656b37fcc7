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
