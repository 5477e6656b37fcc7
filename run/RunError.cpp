/*
 * Builds the texts that error messages are made of, either from a printf-style format or from
 * Windows' own description of an error code.
 */
#include "run/RunError.h"

#include <windows.h>

#include <cstdarg>
#include <cwchar>

std::wstring FormatText(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // Measuring uses up an argument list, so it runs on the copy and args stays fresh for the
    // writing pass.
    const int length = _vscwprintf(format, copy);
    va_end(copy);
    std::wstring text(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) _vsnwprintf(text.data(), text.size(), format, args);
    va_end(args);
    return text;
}

std::wstring SystemErrorText(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
            FORMAT_MESSAGE_ARGUMENT_ARRAY,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // For a code without a system text the buffer stays null and the length 0, giving an empty
    // string.
    std::wstring text(buffer ? buffer : L"", length);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return text;
}
