#include "platform/ErrorUi.h"

#include <shellapi.h>

namespace {
bool suppressed = false;
}

void SuppressErrorUi() {
    // Inherited by the programs this process starts (the registration tool) unless they reset it.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    suppressed = true;
}

bool ErrorUiSuppressed() { return suppressed; }
FILEOP_FLAGS NoErrorUiFileFlags() { return suppressed ? FOF_NOERRORUI : 0; }
ULONG NoErrorUiExecuteMask() { return suppressed ? SEE_MASK_FLAG_NO_UI : 0; }
