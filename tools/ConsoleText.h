/*
 * Converts wide text to UTF-8 and writes it with its newline straight to the standard output
 * handle, bypassing stdio's buffer.
 */
#pragma once
// UTF-8 output for the command-line tools run under Wine from a Linux shell.
#include <windows.h>

#include <string>

inline std::string Utf8(const std::wstring& text) {
    // Without a buffer the call only measures: U+00E9, one wchar_t, needs 2 bytes.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    // Empty text or a failed measurement gives 0, hence an empty string.
    std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

inline void PrintLine(const std::wstring& text) {
    const std::string bytes = Utf8(text) + '\n';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}
