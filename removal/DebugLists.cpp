#include "removal/DebugLists.h"

#include "platform/OpenedItem.h"
#include "platform/Unique.h"
#include "platform/Utf8.h"
#include "run/OwnFiles.h"
#include "run/KeepAlive.h"
#include "run/RunError.h"

#include <windows.h>

#include <limits>

namespace {
// No flags and no default character of our own: what the code page cannot hold
// becomes the code page's default character.
void AppendAnsi(std::string& out, std::wstring_view text) {
    if (text.empty()) return;
    if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) throw RunError(L"Stream write error");
    const int units = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return;
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(bytes));
    WideCharToMultiByte(CP_ACP, 0, text.data(), units, out.data() + start, bytes, nullptr, nullptr);
}

// Latin-1 bytes are the first 256 characters of UTF-16.
void AppendLatin1(std::wstring& text, std::string_view latin1) {
    for (const char byte : latin1) text += static_cast<wchar_t>(static_cast<unsigned char>(byte));
}

void Write(HANDLE file, const std::string& content) {
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(content.size());
    if (!WriteFile(file, content.data(), size, &written, nullptr) || written != size)
        throw RunError(L"Stream write error");
}

// The list file, opened through C:\'s handle without following a link (users may make files
// and links there): a link, a folder or a hard link in its place is not written through. The
// lists name other profiles' files and other users' keys: the administrators' alone, also where
// a file of the name was there before.
UniqueFile OpenListFile(const std::wstring& path) {
    const size_t slash = path.find_last_of(L'\\');
    OpenedItem folder;
    UniqueFile file;
    DWORD error = ERROR_PATH_NOT_FOUND;
    OpenedItem::Result result = OpenedItem::Result::Failed;
    const UniqueHlocal descriptor = AdministratorsOnlyDescriptor();
    if (slash != std::wstring::npos && descriptor && OpenHeldFolder(path.substr(0, slash), folder)) {
        bool created = false;
        result = folder.OpenFile(std::wstring_view(path).substr(slash + 1),
                                 GENERIC_READ | GENERIC_WRITE | WRITE_DAC | WRITE_OWNER, 0, OpenedItem::Disposition::Either,
                                 descriptor.get(), file, error, &created);
        if (result == OpenedItem::Result::Opened && !created &&
            (!SetKernelObjectSecurity(file.get(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                                      PROTECTED_DACL_SECURITY_INFORMATION, descriptor.get()) ||
             !SetEndOfFile(file.get()))) {
            error = GetLastError();
            result = OpenedItem::Result::Failed;
            file.reset();
        }
    }
    if (result != OpenedItem::Result::Opened)
        throw RunError(FormatText(L"Cannot create file \"%s\". %s", path.c_str(), NotOursText(result, error).c_str()));
    return file;
}
}  // namespace

void SaveListFile(const std::wstring& path, const TextList& list) {
    UniqueFile file = OpenListFile(path);
    // Written a piece at a time: a million paths need not be held twice.
    constexpr size_t PieceBytes = 256 * 1024;
    std::string piece;
    piece.reserve(PieceBytes + 4096);
    // ASCII is the same bytes in every ANSI code page: most paths need no call. The others wait
    // here, lines and all, for one call for many (the line breaks keep any two apart).
    std::wstring beyond;
    auto convert = [&piece, &beyond] {
        AppendAnsi(piece, beyond);
        beyond.clear();
    };
    list.ForEachStored([&](std::wstring_view wide, std::string_view latin1) {
        if (wide.empty() && IsAscii(latin1)) {
            if (!beyond.empty()) convert();
            piece.append(latin1);
            piece += "\r\n";
        } else {
            if (!wide.empty()) beyond.append(wide);
            else AppendLatin1(beyond, latin1);
            beyond += L"\r\n";
        }
        if (piece.size() + beyond.size() >= PieceBytes) {
            convert();
            Write(file.get(), piece);
            piece.clear();
        }
        KeepAlive::Tick();
    });
    convert();
    if (!piece.empty()) Write(file.get(), piece);
}

void SaveDebugLists(const TextList& fileTargets, const TextList& folderTargets) {
    SaveListFile(L"C:\\FileList.txt", fileTargets);
    SaveListFile(L"C:\\DirList.txt", folderTargets);
}
