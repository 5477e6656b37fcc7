#pragma once
// The program's version: in its version resource and in the unattended log and report.
#define ZC_VERSION_NUMBERS 1, 1, 0, 0
#define ZC_VERSION_TEXT "1.1.0.0"
