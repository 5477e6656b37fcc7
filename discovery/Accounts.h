#pragma once
// The network account service as the profile sweep uses it: the workstation's
// names and the user accounts that a server reports.
#include "run/TextList.h"

#include <windows.h>
#include <lm.h>

#include <functional>
#include <string>

// From the local workstation information (level 100); empty when it cannot be had.
std::wstring NetComputerName();
std::wstring NetGroupName();  // the workgroup or domain

// One call with NetUserEnum's own arguments, so a test can stand in for the service.
using UserEnumCall = std::function<NET_API_STATUS(LPCWSTR server, DWORD level, DWORD filter, LPBYTE* buffer,
                                                  DWORD preferredLength, LPDWORD entriesRead, LPDWORD totalEntries,
                                                  LPDWORD resumeHandle)>;
using BufferFreeCall = std::function<void(LPVOID buffer)>;

// Appends the account names, page after page while the service answers ERROR_MORE_DATA.
// Any other failure ends the listing silently; names from earlier pages stay.
void EnumerateAccountsWith(const UserEnumCall& enumerate, const BufferFreeCall& release, TextList& accounts,
                           const std::wstring& server);
// The same over NetUserEnum. The server is a bare name; an empty one is passed as an empty text.
void EnumerateAccounts(TextList& accounts, const std::wstring& server);
