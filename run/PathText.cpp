#include "run/PathText.h"

namespace {
constexpr std::wstring_view BrandWord = L"ZENTAVOR";

wchar_t UpperAscii(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - (L'a' - L'A')) : c; }
bool IsSeparator(wchar_t c) { return c == L'\\' || c == L':'; }
}  // namespace

std::wstring FolderPartOf(std::wstring_view path) {
    const size_t last = path.find_last_of(L"\\:");
    if (last == std::wstring_view::npos) return {};
    const bool keepSeparator = path[last] == L':' || last == 0 || IsSeparator(path[last - 1]);
    return std::wstring(path.substr(0, keepSeparator ? last + 1 : last));
}

std::wstring NamePartOf(std::wstring_view path) {
    const size_t last = path.find_last_of(L"\\:");
    return std::wstring(last == std::wstring_view::npos ? path : path.substr(last + 1));
}

bool IsBlank(std::wstring_view text) {
    for (wchar_t c : text)
        if (c > L' ') return false;
    return true;
}

bool MatchesBrand(std::wstring_view name) {
    if (name.size() < BrandWord.size()) return false;
    for (size_t start = 0; start + BrandWord.size() <= name.size(); ++start) {
        size_t i = 0;
        while (i < BrandWord.size() && UpperAscii(name[start + i]) == BrandWord[i]) ++i;
        if (i == BrandWord.size()) return true;
    }
    return false;
}
