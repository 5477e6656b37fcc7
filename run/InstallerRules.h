#pragma once
// Pure rules for the editions installed with Windows Installer: which products are the
// maker's, how the Installer spells a product code in its registry keys, and what its
// answer to an uninstall means.
#include <string>
#include <string_view>

inline constexpr wchar_t MakerName[] = L"Omra Pelstanik";

// "{" 8-4-4-4-12 hexadecimal digits "}", digits in either case: how the Installer names a
// product, and its uninstall entry.
bool IsProductCode(std::wstring_view name);
// The maker's name, ASCII letters compared without case (as the brand word is); nothing more
// and nothing less, so "Omra Pelstanik Ltd" or a blank publisher is another maker.
bool IsMakerName(std::wstring_view publisher);
// A product of ours: named by a product code, the brand word in its name, the maker as its
// publisher. An entry named by a product code that fails either test belongs to someone else.
bool IsInstallerEdition(std::wstring_view code, std::wstring_view displayName, std::wstring_view publisher);
// The code in upper case, braces kept ("{5A1E...}"); empty when it is not a product code.
std::wstring CanonicalProductCode(std::wstring_view code);
// The form the Installer's own keys use: braces and dashes gone, the first three groups
// reversed, each byte of the last two swapped ({5A1E7C0D-3B2F-4E6A-9C11-2D4F6B8A0E31} ->
// D0C7E1A5F2B3A6E4C911D2F4B6A8E013). Upper case; empty when it is not a product code.
std::wstring PackedProductCode(std::wstring_view code);

// What the Installer's exit code says of an uninstall: 3010 and 1641 (the restart it was
// asked not to start) remove the product but need a restart to finish.
enum class InstallerEnd { Removed, RestartNeeded, Failed };
InstallerEnd InstallerEndOf(unsigned long exitCode);

// The Installer uninstalls, from this account, a product installed machine-wide (context 4) or for
// this account alone (1 managed, 2 unmanaged); another user's own product is that user's to
// remove, and this account's uninstall would not find it. SIDs compared without case.
bool RemovableFromThisAccount(unsigned long context, std::wstring_view productSid, std::wstring_view ownSid);

// The result line under "<name> found. (Windows Installer)".
enum class InstallerStep { Removed, RestartNeeded, Failed, NotStarted, TimedOut, WouldRemove, OtherUser };
std::wstring InstallerResultLine(const std::wstring& name, InstallerStep step, unsigned long code);

// The installation folder an "InstallLocation" names, taken as a folder from "UninstallString"
// is: without its final backslash, and the folder itself when that backslash is missing
// (C:\Dict\ and C:\Dict both give C:\Dict). Empty for a blank text.
std::wstring InstallLocationFolder(const std::wstring& location);
