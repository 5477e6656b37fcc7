#pragma once
// The program's one container: ordered UTF-16 texts, either kept sorted and
// duplicate-free or plain (in the order added). Both kinds compare texts by the
// user's locale without case, so paths differing only in letter case are equal.
//
// A sorted list holds up to millions of paths on a large machine, so it keeps each entry's
// sort key (LCMapStringW, same locale and flag: the same order as CompareStringW, compared
// with memcmp) and keeps its order in short chunks of entry numbers, so an insertion moves a
// few hundred small numbers, not the whole list. Texts and keys sit side by side in large
// blocks, a text whose characters all fit in one byte taking one byte a character: no
// allocation per entry, and about the paths' own size again for the keys.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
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
    int Count() const { return IsSorted() ? count_ : static_cast<int>(slots_.size()); }
    std::wstring operator[](int index) const;
    // Every entry in list order, copied: for short lists.
    std::vector<std::wstring> Items() const;
    // Each entry in list order, without a copy; the view lasts until the next call.
    void ForEach(const std::function<void(std::wstring_view)>& visit) const;
    // The same, an entry kept one byte a character (every character below U+0100, as most
    // paths) handed as those bytes in `latin1`, with `wide` empty; any other in `wide`: for
    // writers of bytes, which need not widen each entry first.
    void ForEachStored(const std::function<void(std::wstring_view wide, std::string_view latin1)>& visit) const;

    // Sorted: the index of the entry already there, or where the text went in.
    // Plain: the index of the new last entry.
    int Add(std::wstring_view text);
    // The order key Add makes for a text, added to the end of `keys`: made ahead on another
    // thread, it spares the list's own thread the system's call (under Wine about as long as a
    // path's place in the list).
    static void AppendOrderKey(std::wstring_view text, std::vector<std::uint8_t>& keys);
    // Add, with the key AppendOrderKey made for this very text (a plain list has no use for it).
    int AddWithKey(std::wstring_view text, std::span<const std::uint8_t> key);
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

    static Key SortKeyOf(std::wstring_view text);  // valid until the next call on this thread
    static int CompareKeys(Key a, Key b);
    static Key KeyAt(const std::uint8_t* entry);
    static std::wstring_view TextAt(const std::uint8_t* entry, std::wstring& buffer);

    Place Find(Key key) const;
    int Insert(std::uint32_t entry, const Place& place);
    int AddKeyed(std::wstring_view text, Key key);
    std::uint32_t Store(std::wstring_view text, Key key);  // where the entry went in the blocks
    const std::uint8_t* At(std::uint32_t place) const;
    std::pair<size_t, size_t> Locate(int index) const;
    const std::uint8_t* EntryAt(int index) const;
    int CountBefore(size_t chunk) const;
    void RebuildCounts();

    Kind kind_;
    int count_ = 0;
    // Each entry's place in the blocks, by entry number. Plain: in list order. Sorted: in the
    // order added, with the list order in chunks_.
    std::vector<std::uint32_t> slots_;
    std::vector<std::vector<std::uint32_t>> chunks_;  // sorted: entry numbers in list order
    std::vector<int> counts_;                         // sorted: Fenwick tree of chunk sizes
    bool inOrder_ = true;                             // sorted: entry i is at index i
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;  // the entries' bytes, never moved
    size_t blockUsed_ = 0;
    size_t blockSize_ = 0;
};
