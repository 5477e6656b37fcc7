#include "run/TextList.h"

#include <windows.h>

int CompareText(std::wstring_view a, std::wstring_view b) {
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                          b.data(), static_cast<int>(b.size())) - CSTR_EQUAL;
}

bool TextList::Find(std::wstring_view text, int& index) const {
    int low = 0;
    int high = Count() - 1;
    bool found = false;
    while (high >= low) {
        const int middle = (low + high) / 2;
        const int order = CompareText(items_[static_cast<size_t>(middle)], text);
        if (order < 0) {
            low = middle + 1;
        } else {
            high = middle - 1;
            if (order == 0) {
                found = true;
                low = middle;
            }
        }
    }
    index = low;
    return found;
}

int TextList::Add(std::wstring text) {
    if (!IsSorted()) {
        items_.push_back(std::move(text));
        return Count() - 1;
    }
    int index = 0;
    if (Find(text, index)) return index;
    items_.insert(items_.begin() + index, std::move(text));
    return index;
}

void TextList::AddAll(const TextList& other) {
    for (const auto& text : other.items_) Add(text);
}

int TextList::IndexOf(std::wstring_view text) const {
    if (IsSorted()) {
        int index = 0;
        return Find(text, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (CompareText(items_[static_cast<size_t>(i)], text) == 0) return i;
    return -1;
}

void TextList::RemoveAt(int index) { items_.erase(items_.begin() + index); }
