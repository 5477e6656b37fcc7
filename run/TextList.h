#pragma once
// The program's one container: ordered UTF-16 texts, either kept sorted and
// duplicate-free or plain (in the order added). Both kinds compare texts by the
// user's locale without case, so paths differing only in letter case are equal.
#include <string>
#include <string_view>
#include <vector>

int CompareText(std::wstring_view a, std::wstring_view b);  // <0, 0, >0

class TextList {
public:
    enum class Kind { Plain, Sorted };
    explicit TextList(Kind kind = Kind::Plain) : kind_(kind) {}

    bool IsSorted() const { return kind_ == Kind::Sorted; }
    int Count() const { return static_cast<int>(items_.size()); }
    const std::wstring& operator[](int index) const { return items_[static_cast<size_t>(index)]; }
    const std::vector<std::wstring>& Items() const { return items_; }

    // Sorted: the index of the entry already there, or where the text went in.
    // Plain: the index of the new last entry.
    int Add(std::wstring text);
    void AddAll(const TextList& other);
    int IndexOf(std::wstring_view text) const;
    void RemoveAt(int index);
    void Clear() { items_.clear(); }

private:
    // Binary search of the sorted list: true when found, index = found entry or insert point.
    bool Find(std::wstring_view text, int& index) const;

    Kind kind_;
    std::vector<std::wstring> items_;
};
