/*
 * Each function answers from its arguments alone, without reading the registry or starting a
 * program. A product code is checked for its shape, then put in upper case, then rearranged into
 * the packed form, so text of another shape gives an empty string at every later stage.
 */
#include "run/InstallerRules.h"

#include "run/PathText.h"

#include <algorithm>
#include <cwctype>
#include <utility>

namespace {
// Braces, dashes and digits pass through unchanged, so a code keeps its length and the positions
// used below.
wchar_t AsciiUpper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }
bool IsHexDigit(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}
}  // namespace

bool IsProductCode(std::wstring_view name) {
    if (name.size() != 38 || name.front() != L'{' || name.back() != L'}') return false;
    for (size_t i = 1; i < 37; ++i) {
        // The opening brace is index 0, so eight digits put the first dash at 9, and groups of
        // four put the others at 14, 19 and 24.
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? name[i] != L'-' : !IsHexDigit(name[i])) return false;
    }
    return true;
}

bool IsMakerName(std::wstring_view publisher) {
    const std::wstring_view maker = MakerName;
    // The sizes are compared first because std::equal reads as many characters of the maker's name
    // as the publisher has.
    return publisher.size() == maker.size() &&
           std::equal(publisher.begin(), publisher.end(), maker.begin(),
                      [](wchar_t a, wchar_t b) { return AsciiUpper(a) == AsciiUpper(b); });
}

bool IsInstallerEdition(std::wstring_view code, std::wstring_view displayName, std::wstring_view publisher) {
    return IsProductCode(code) && MatchesBrand(displayName) && IsMakerName(publisher);
}

std::wstring CanonicalProductCode(std::wstring_view code) {
    if (!IsProductCode(code)) return {};
    std::wstring text(code);
    std::transform(text.begin(), text.end(), text.begin(), AsciiUpper);
    return text;
}

std::wstring PackedProductCode(std::wstring_view code) {
    const std::wstring text = CanonicalProductCode(code);
    if (text.empty()) return {};
    std::wstring packed;
    packed.reserve(32);
    // The first three groups read backwards; then each pair of digits swapped.
    const std::pair<int, int> reversed[] = {{1, 8}, {10, 4}, {15, 4}};  // first digit, length
    // In {5A1E7C0D-3B2F-..., indexes 8 down to 1 give D0C7E1A5, and 13 down to 10 give F2B3.
    for (const auto& [first, length] : reversed)
        for (int i = first + length - 1; i >= first; --i) packed += text[i];
    // The step from 22 to 25 passes the dash at 24; 9C11 at index 20 becomes C911.
    for (const int first : {20, 22, 25, 27, 29, 31, 33, 35}) {
        packed += text[first + 1];
        packed += text[first];
    }
    return packed;
}

InstallerEnd InstallerEndOf(unsigned long exitCode) {
    switch (exitCode) {
        case 0: return InstallerEnd::Removed;
        case 1641:  // ERROR_SUCCESS_REBOOT_INITIATED
        case 3010:  // ERROR_SUCCESS_REBOOT_REQUIRED
            return InstallerEnd::RestartNeeded;
        default: return InstallerEnd::Failed;
    }
}

bool RemovableFromThisAccount(unsigned long context, std::wstring_view productSid, std::wstring_view ownSid) {
    // A machine-wide product is accepted before the SIDs are looked at, so its SID may be empty.
    if (context == 4) return true;
    // Two empty SIDs would otherwise count as equal, and equal sizes keep the loop's index valid
    // in both.
    if (productSid.empty() || productSid.size() != ownSid.size()) return false;
    for (size_t i = 0; i < productSid.size(); ++i)
        if (towupper(productSid[i]) != towupper(ownSid[i])) return false;
    return true;
}

std::wstring InstallerResultLine(const std::wstring& name, InstallerStep step, unsigned long code) {
    switch (step) {
        case InstallerStep::Removed: return name + L": removed by Windows Installer.";
        case InstallerStep::RestartNeeded: return name + L": removed by Windows Installer; a restart finishes it.";
        case InstallerStep::Failed:
            return name + L": Windows Installer could not remove it (error " + std::to_wstring(code) +
                   L"); its registration is removed.";
        case InstallerStep::NotStarted:
            return name + L": Windows Installer could not be started (error " + std::to_wstring(code) +
                   L"); its registration is removed.";
        case InstallerStep::TimedOut:
            return name + L": Windows Installer did not finish within 5 minutes; its registration stays.";
        case InstallerStep::WouldRemove: return name + L": Windows Installer would remove it.";
        case InstallerStep::OtherUser:
            return name + L": installed for another user alone, whom Windows Installer lets remove it; it stays.";
    }
    return {};
}

std::wstring InstallLocationFolder(const std::wstring& location) {
    if (IsBlank(location)) return {};
    // The blank test above comes first because back() needs at least one character.
    return FolderPartOf(location.back() == L'\\' ? location : location + L"\\");
}
