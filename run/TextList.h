#pragma once
// The program's one container: ordered UTF-16 texts, either kept sorted and
// duplicate-free or plain (in the order added). Both kinds compare texts by the
// user's locale without case, so paths differing only in letter case are equal.
//
// A sorted list holds hundreds of thousands of paths on a large machine, so it keeps
// each entry's sort key (LCMapStringW, same locale and flag: the same order as
// CompareStringW, compared with memcmp) and keeps its order in short chunks of
// entry numbers, so an insertion moves a few hundred small numbers, not the whole list.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

int CompareText(std::wstring_view a, std::wstring_view b);  // <0, 0, >0

class TextList {
public:
    enum class Kind { Plain, Sorted };
    explicit TextList(Kind kind = Kind::Plain) : kind_(kind) {}

    bool IsSorted() const { return kind_ == Kind::Sorted; }
    int Count() const { return IsSorted() ? count_ : static_cast<int>(texts_.size()); }
    const std::wstring& operator[](int index) const;
    // Every entry in list order; valid until the list next changes.
    const std::vector<std::wstring>& Items() const;

    // Sorted: the index of the entry already there, or where the text went in.
    // Plain: the index of the new last entry.
    int Add(std::wstring text);
    void AddAll(const TextList& other);
    int IndexOf(std::wstring_view text) const;
    void RemoveAt(int index);
    void Clear();

private:
    struct Key {
        const std::uint8_t* data = nullptr;
        std::uint32_t size = 0;
    };
    // Where a key is (or would go): chunk, offset in it, and the index in the list.
    struct Place {
        size_t chunk = 0;
        size_t offset = 0;
        int index = 0;
        bool found = false;
    };

    static Key SortKeyOf(std::wstring_view text);  // valid until the next call
    static int CompareKeys(Key a, Key b);

    Place Find(Key key) const;
    int Insert(std::wstring&& text, Key key, const Place& place);
    int AddKeyed(std::wstring text, Key key);
    std::pair<size_t, size_t> Locate(int index) const;
    std::uint32_t SlotAt(int index) const;
    Key Store(Key key);
    int CountBefore(size_t chunk) const;
    void RebuildCounts();
    void PutInOrder() const;

    Kind kind_;
    int count_ = 0;
    // Plain: the entries in order. Sorted: by slot number, in list order only after PutInOrder.
    mutable std::vector<std::wstring> texts_;
    mutable std::vector<Key> keys_;                         // sorted: by slot number
    mutable std::vector<std::vector<std::uint32_t>> chunks_;  // sorted: slot numbers in list order
    mutable std::vector<int> counts_;                       // sorted: Fenwick tree of chunk sizes
    mutable bool inOrder_ = true;                           // slot i holds entry i, no gaps
    std::vector<std::unique_ptr<std::uint8_t[]>> keyBlocks_;  // the keys' bytes, never moved
    size_t blockUsed_ = 0;
    size_t blockSize_ = 0;
};
