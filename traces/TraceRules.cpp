/*
 * Turns registry paths, value names and shortcut addresses into answers about which program,
 * folder or key they mean, by text work alone. Key paths are cut up by KeyParts and matched name
 * by name, so a rule never depends on doubled backslashes or letter case. An empty string or list
 * means the rule does not apply, and callers must test for it, as CollectVirtualStore does before
 * using a twin folder. UserAssist names take two steps: Rot13 first, then UserAssistProgram on the
 * decoded text.
 */
#include "traces/TraceRules.h"

#include "run/InstallerRules.h"
#include "run/PathText.h"

#include <algorithm>
#include <iterator>

namespace {
// Only A to Z fold, so matches don't vary with the locale; other letters must be equal as they
// stand.
wchar_t LowerAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + (L'a' - L'A')) : c; }

bool SameNoCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return LowerAscii(x) == LowerAscii(y); });
}

bool StartsNoCase(std::wstring_view text, std::wstring_view start) {
    return text.size() >= start.size() && SameNoCase(text.substr(0, start.size()), start);
}

bool EndsNoCase(std::wstring_view text, std::wstring_view end) {
    return text.size() >= end.size() && SameNoCase(text.substr(text.size() - end.size()), end);
}
}  // namespace

// The parts are views into `path`, so the caller's text must outlive them. "a\\b\" gives "a" and
// "b"; an empty path gives no parts.
std::vector<std::wstring_view> KeyParts(std::wstring_view path) {
    std::vector<std::wstring_view> parts;
    for (size_t start = 0; start <= path.size();) {
        // Without a further backslash find returns npos, which min turns into the text's end; the
        // next start then lies past it and ends the loop.
        const size_t end = std::min(path.find(L'\\', start), path.size());
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

namespace {
// The shell's own keys, and the file types and extensions Windows registers for itself.
constexpr std::wstring_view SharedKeys[] = {
    L"*", L"AllFilesystemObjects", L"Directory", L"Folder", L"Drive", L"Unknown", L"DesktopBackground",
    L"Network", L"NetShare", L"NetServer", L"Printers", L"LibraryFolder", L"SystemFileAssociations",
    L"CLSID", L"Interface", L"TypeLib", L"AppID", L"Applications", L"MIME", L"Local Settings", L"VirtualStore",
    L"exefile", L"lnkfile", L"InternetShortcut", L"batfile", L"cmdfile", L"comfile", L"dllfile", L"txtfile",
    L"regfile", L"inifile", L"inffile", L"scrfile", L"piffile", L"sysfile", L"ocxfile", L"cplfile", L"htmlfile",
    L"mhtmlfile", L"xmlfile", L"http", L"https", L"ftp", L"mailto", L"file", L"Msi.Package", L"Msi.Patch",
    L"JSFile", L"VBSFile", L"WSFFile", L"CompressedFolder", L"jpegfile", L"pngfile", L"giffile",
    L".exe", L".lnk", L".url", L".bat", L".cmd", L".com", L".dll", L".sys", L".ocx", L".cpl", L".scr", L".pif",
    L".txt", L".log", L".ini", L".inf", L".reg", L".msi", L".htm", L".html", L".xml", L".js", L".vbs", L".zip",
};

// Handlers that a type has one of, named by the kind's own key.
constexpr std::wstring_view SingleHandlers[] = {L"IconHandler", L"DataHandler", L"DropHandler",
                                                             L"InfoTip", L"PropertyHandler", L"ThumbnailProvider"};

std::wstring Joined(const std::vector<std::wstring_view>& parts, size_t count) {
    std::wstring text;
    for (size_t i = 0; i < count && i < parts.size(); ++i) {
        if (i) text += L'\\';
        text += parts[i];
    }
    return text;
}

bool IsHex(wchar_t c) { return (c >= L'0' && c <= L'9') || (LowerAscii(c) >= L'a' && LowerAscii(c) <= L'f'); }

std::wstring_view Trimmed(std::wstring_view text) {
    while (!text.empty() && text.front() <= L' ') text.remove_prefix(1);
    while (!text.empty() && text.back() <= L' ') text.remove_suffix(1);
    return text;
}

// "%20" and the like in a file: address.
std::wstring Unescaped(std::wstring_view text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits are checked first because stoi throws on text that isn't a number; a stray
        // "%" is copied as it is.
        if (text[i] == L'%' && i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2])) {
            out += static_cast<wchar_t>(std::stoi(std::wstring(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            // Only slashes written plainly become backslashes; one that came from "%2F" stays a
            // slash.
            out += text[i] == L'/' ? L'\\' : text[i];
        }
    }
    return out;
}
}  // namespace

// A product code has the same shape: a GUID in braces.
bool IsClassId(std::wstring_view text) { return IsProductCode(text); }

bool IsSharedClassesKey(std::wstring_view name) {
    const std::vector<std::wstring_view> parts = KeyParts(name);
    // An empty path is the classes' root itself, which must never go whole.
    if (parts.empty()) return true;
    // Only the first name counts, so "Directory\shell\x" is as shared as "Directory".
    return std::any_of(std::begin(SharedKeys), std::end(SharedKeys), [&](std::wstring_view key) { return SameNoCase(key, parts[0]); });
}

// "shell\open\command" gives "shell\open", so the verb goes together with its command. "shell"
// alone gives nothing, since other programs' verbs lie there too.
std::wstring ShellUnitOf(std::wstring_view valueKey) {
    const std::vector<std::wstring_view> parts = KeyParts(valueKey);
    // `at` skips a leading "Background", and the later sizes count from it.
    const size_t at = !parts.empty() && SameNoCase(parts[0], L"Background") ? 1 : 0;
    if (parts.size() >= at + 2 && SameNoCase(parts[at], L"shell")) return Joined(parts, at + 2);
    if (parts.size() >= at + 2 && SameNoCase(parts[at], L"shellex")) {
        const bool single = std::any_of(std::begin(SingleHandlers), std::end(SingleHandlers),
                                        [&](std::wstring_view kind) { return SameNoCase(kind, parts[at + 1]); });
        // A handler can also be keyed directly by its class ID, with no kind above it; the unit
        // then ends there.
        if (single || IsClassId(parts[at + 1])) return Joined(parts, at + 2);
        // "shellex\ContextMenuHandlers\X" is a unit, but "shellex\ContextMenuHandlers" alone falls
        // through to empty because the kind's key holds many handlers.
        if (parts.size() >= at + 3) return Joined(parts, at + 3);
    }
    return {};
}

std::wstring MuiCacheProgram(std::wstring_view valueName) {
    for (std::wstring_view suffix : {L".FriendlyAppName", L".ApplicationCompany"})
        if (EndsNoCase(valueName, suffix)) return std::wstring(valueName.substr(0, valueName.size() - suffix.size()));
    return std::wstring(valueName);
}

// Shifting by 13 of 26 undoes itself, so the same call encodes and decodes: "n" is 13, and (13 +
// 13) % 26 gives "a". Digits, braces and backslashes stay.
std::wstring Rot13(std::wstring_view text) {
    std::wstring out(text);
    for (wchar_t& c : out) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(L'a' + (c - L'a' + 13) % 26);
        else if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(L'A' + (c - L'A' + 13) % 26);
    }
    return out;
}

std::wstring UserAssistProgram(std::wstring_view decoded,
                               const std::function<std::wstring(std::wstring_view folderId)>& knownFolder) {
    if (StartsNoCase(decoded, L"UEME_RUNPATH:")) decoded.remove_prefix(13);
    std::wstring path;
    // A braced GUID is 38 characters: 32 digits, 4 hyphens and 2 braces. The backslash must follow
    // at index 38, and the rest starts at 39.
    if (decoded.size() > 38 && IsClassId(decoded.substr(0, 38)) && decoded[38] == L'\\') {
        const std::wstring folder = knownFolder(decoded.substr(0, 38));
        if (folder.empty()) return {};
        path = folder + (folder.back() == L'\\' ? L"" : L"\\") + std::wstring(decoded.substr(39));
    } else {
        path = decoded;
    }
    // Other decoded entries, such as names that are no path, end here as empty.
    return IsLocalAbsolutePath(path) ? path : std::wstring();
}

NamedPaths InternetShortcutPaths(std::wstring_view iconFile, std::wstring_view url) {
    NamedPaths named = PathsNamedBy(iconFile, PointerShape::Path);
    url = Trimmed(url);
    if (StartsNoCase(url, L"file:")) {
        std::wstring_view rest = url.substr(5);
        while (!rest.empty() && rest.front() == L'/') rest.remove_prefix(1);
        const std::wstring local = PathsNamedBy(Unescaped(rest), PointerShape::Path).target;
        // An address of a file elsewhere (a share, a relative name) may be anything.
        named.others.push_back(local.empty() ? std::wstring(url) : local);
    }
    return named;
}

std::wstring VirtualStoreFolder(std::wstring_view folder, const std::vector<std::wstring>& virtualized,
                                std::wstring_view profile) {
    if (folder.size() < 4 || folder[1] != L':' || folder[2] != L'\\' || profile.empty()) return {};
    // The backslash right after the root keeps "C:\Program Files (x86)\X" from counting as below
    // "C:\Program Files". The root itself doesn't count either, only something deeper.
    const bool below = std::any_of(virtualized.begin(), virtualized.end(), [&](const std::wstring& root) {
        return !root.empty() && folder.size() > root.size() + 1 && StartsNoCase(folder, root) && folder[root.size()] == L'\\';
    });
    if (!below) return {};
    std::wstring twin(profile);
    if (twin.back() != L'\\') twin += L'\\';
    // Dropping the two characters of "C:" leaves the leading backslash: "C:\Program Files\X" ends
    // as "VirtualStore\Program Files\X".
    return twin + L"AppData\\Local\\VirtualStore" + std::wstring(folder.substr(2));
}

std::vector<std::wstring> VirtualStoreKeys(std::wstring_view machineKey) {
    const std::vector<std::wstring_view> parts = KeyParts(machineKey);
    if (parts.size() < 2 || !SameNoCase(parts[0], L"Software")) return {};
    // Skipping Wow6432Node makes both spellings of a key give the same two copies.
    const size_t at = SameNoCase(parts[1], L"Wow6432Node") ? 2 : 1;
    // A bare "Software" or "Software\Wow6432Node" must give nothing, or the copy named would be
    // the store of every program.
    if (parts.size() <= at || SameNoCase(parts[at], L"Classes")) return {};
    std::wstring rest;
    for (size_t i = at; i < parts.size(); ++i) rest += L"\\" + std::wstring(parts[i]);
    return {L"VirtualStore\\MACHINE\\SOFTWARE" + rest, L"VirtualStore\\MACHINE\\SOFTWARE\\Wow6432Node" + rest};
}
