/*
 * Defines the shared debug flag, which starts out off.
 */
#include "app/DebugMode.h"

bool DebugMode = false;
