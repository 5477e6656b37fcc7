#pragma once
#include "platform/Unique.h"

#include <string>

// A directory search that skips the short names and fetches large batches, as Windows 7
// and later allow; Vista and Server 2008 refuse both with ERROR_INVALID_PARAMETER and get
// the plain search instead.
UniqueFindHandle FindFirstEntry(const std::wstring& mask, WIN32_FIND_DATAW& entry);
