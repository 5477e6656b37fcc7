#include "platform/Utf8.h"

#include <algorithm>
#include <climits>

bool IsAscii(std::wstring_view text) {
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x80; });
}

bool IsAscii(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string Utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int units = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), units, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::wstring Utf16Text(std::string_view bytes, bool bigEndian) {
    std::wstring text(bytes.size() / 2, L'\0');  // an odd last byte is no character
    for (size_t i = 0; i < text.size(); ++i) {
        const auto first = static_cast<unsigned char>(bytes[2 * i]);
        const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        text[i] = static_cast<wchar_t>(bigEndian ? (first << 8 | second) : (second << 8 | first));
    }
    return text;
}

std::wstring CodePageText(std::string_view bytes, UINT codePage, DWORD flags) {
    // MultiByteToWideChar counts in int; a 32-bit process cannot hold a larger file anyway.
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) return {};
    const int inLength = static_cast<int>(bytes.size());
    const int outLength = MultiByteToWideChar(codePage, flags, bytes.data(), inLength, nullptr, 0);
    if (outLength <= 0) return {};
    std::wstring text(static_cast<size_t>(outLength), L'\0');
    if (MultiByteToWideChar(codePage, flags, bytes.data(), inLength, text.data(), outLength) != outLength) return {};
    return text;
}
