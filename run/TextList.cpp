#include "run/TextList.h"

#include "run/KeepAlive.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {
// Short enough that an insertion moves at most a few kilobytes of slot numbers.
constexpr size_t ChunkLimit = 1024;
// An entry's place keeps its offset in 16 bits: an entry larger than a block gets a block of
// its own, which it fills, so every offset stays below this.
constexpr size_t BlockBytes = 64 * 1024;
static_assert(BlockBytes <= 0x10000);
constexpr DWORD KeyFlags = LCMAP_SORTKEY | NORM_IGNORECASE;

[[noreturn]] void OutOfBounds(int index) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

size_t LowBit(size_t i) { return i & (0 - i); }
}  // namespace

int CompareText(std::wstring_view a, std::wstring_view b) {
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                          b.data(), static_cast<int>(b.size())) - CSTR_EQUAL;
}

TextList::Key TextList::SortKeyOf(std::wstring_view text) {
    // LCMapStringW refuses an empty text. Its key is that of a text made only of characters the
    // comparison ignores (four empty sections and the end mark), which CompareStringW finds equal to it.
    static const std::uint8_t emptyKey[] = {1, 1, 1, 1, 0};
    if (text.empty()) return {emptyKey, sizeof emptyKey};
    thread_local std::vector<std::uint8_t> bytes;
    const int length = static_cast<int>(text.size());
    // Paths take about two bytes a character; the size query is a second pass over the text.
    if (bytes.size() < text.size() * 6 + 64) bytes.resize(text.size() * 6 + 64);
    int size = LCMapStringW(LOCALE_USER_DEFAULT, KeyFlags, text.data(), length, reinterpret_cast<LPWSTR>(bytes.data()),
                            static_cast<int>(bytes.size()));
    if (size == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        size = LCMapStringW(LOCALE_USER_DEFAULT, KeyFlags, text.data(), length, nullptr, 0);
        if (size > 0) {
            bytes.resize(static_cast<size_t>(size));
            size = LCMapStringW(LOCALE_USER_DEFAULT, KeyFlags, text.data(), length,
                                reinterpret_cast<LPWSTR>(bytes.data()), size);
        }
    }
    if (size <= 0) throw std::runtime_error("The system could not order a text (LCMapStringW failed)");
    return {bytes.data(), static_cast<std::uint32_t>(size)};
}

int TextList::CompareKeys(Key a, Key b) {
    const int order = std::memcmp(a.data, b.data, std::min(a.size, b.size));
    if (order != 0) return order;
    return (a.size > b.size) - (a.size < b.size);
}

// An entry's bytes: two 16-bit numbers, its length in characters (the top bit set when two
// bytes each) and its key's size, each followed by the 32-bit number when it does not fit;
// then the text and the key. Paths are mostly Latin letters, so one byte a character is usual.
namespace {
constexpr std::uint16_t WideMark = 0x8000;
constexpr std::uint16_t LongUnits = 0x7FFF;
constexpr std::uint16_t LongKey = 0xFFFF;

template <typename Number>
Number Read(const std::uint8_t*& at) {
    Number value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
}

template <typename Number>
void Write(std::uint8_t*& at, Number value) {
    std::memcpy(at, &value, sizeof value);
    at += sizeof value;
}

struct Layout {
    size_t units;
    bool wide;
    std::uint32_t keySize;
    const std::uint8_t* text;  // the key follows it
    size_t TextBytes() const { return units * (wide ? 2 : 1); }
};

Layout Parse(const std::uint8_t* entry) {
    const auto length = Read<std::uint16_t>(entry);
    const auto keySize = Read<std::uint16_t>(entry);
    Layout layout{static_cast<size_t>(length & LongUnits), (length & WideMark) != 0, keySize, nullptr};
    if (layout.units == LongUnits) layout.units = Read<std::uint32_t>(entry);
    if (keySize == LongKey) layout.keySize = Read<std::uint32_t>(entry);
    layout.text = entry;
    return layout;
}
}  // namespace

std::uint32_t TextList::Store(std::wstring_view text, Key key) {
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("Text too long for a list");
    const bool wide = std::any_of(text.begin(), text.end(), [](wchar_t c) { return c > 0xFF; });
    const bool longUnits = text.size() >= LongUnits;
    const bool longKey = key.size >= LongKey;
    const size_t size = 2 * sizeof(std::uint16_t) + (longUnits ? 4 : 0) + (longKey ? 4 : 0) +
                        text.size() * (wide ? 2 : 1) + key.size;
    if (size > blockSize_ - blockUsed_) {
        // An entry is found by its block's number and its offset in it, 16 bits each.
        if (blocks_.size() > 0xFFFF) throw std::length_error("Too many texts for a list");
        blockSize_ = std::max(BlockBytes, size);
        blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(blockSize_));
        blockUsed_ = 0;
    }
    const auto place = static_cast<std::uint32_t>(((blocks_.size() - 1) << 16) | blockUsed_);
    std::uint8_t* at = blocks_.back().get() + blockUsed_;
    blockUsed_ += size;
    Write<std::uint16_t>(at, static_cast<std::uint16_t>((wide ? WideMark : 0) |
                                                        (longUnits ? LongUnits : text.size())));
    Write<std::uint16_t>(at, longKey ? LongKey : static_cast<std::uint16_t>(key.size));
    if (longUnits) Write(at, static_cast<std::uint32_t>(text.size()));
    if (longKey) Write(at, key.size);
    if (wide) {
        std::memcpy(at, text.data(), text.size() * 2);
        at += text.size() * 2;
    } else {
        for (wchar_t c : text) *at++ = static_cast<std::uint8_t>(c);
    }
    if (key.size) std::memcpy(at, key.data, key.size);
    return place;
}

const std::uint8_t* TextList::At(std::uint32_t place) const { return blocks_[place >> 16].get() + (place & 0xFFFF); }

TextList::Key TextList::KeyAt(const std::uint8_t* entry) {
    const Layout layout = Parse(entry);
    return {layout.text + layout.TextBytes(), layout.keySize};
}

std::wstring_view TextList::TextAt(const std::uint8_t* entry, std::wstring& buffer) {
    const Layout layout = Parse(entry);
    buffer.resize(layout.units);
    if (layout.wide) {
        std::memcpy(buffer.data(), layout.text, layout.units * 2);
    } else {
        for (size_t i = 0; i < layout.units; ++i) buffer[i] = layout.text[i];
    }
    return buffer;
}

// counts_ is a Fenwick tree over the chunk sizes: the index of a chunk's first entry in log time.
int TextList::CountBefore(size_t chunk) const {
    int sum = 0;
    for (size_t i = chunk; i > 0; i -= LowBit(i)) sum += counts_[i];
    return sum;
}

void TextList::RebuildCounts() {
    const size_t n = chunks_.size();
    counts_.assign(n + 1, 0);
    for (size_t i = 1; i <= n; ++i) {
        counts_[i] += static_cast<int>(chunks_[i - 1].size());
        const size_t parent = i + LowBit(i);
        if (parent <= n) counts_[parent] += counts_[i];
    }
}

namespace {
void Adjust(std::vector<int>& counts, size_t chunk, int delta) {
    for (size_t i = chunk + 1; i < counts.size(); i += LowBit(i)) counts[i] += delta;
}
}  // namespace

// The chunk and offset of the entry at an index: the last chunk whose first entry's index is
// not above it (chunks are never empty).
std::pair<size_t, size_t> TextList::Locate(int index) const {
    const size_t n = chunks_.size();
    size_t step = 1;
    while (step * 2 <= n) step *= 2;
    size_t chunk = 0;
    int rest = index;
    for (; step > 0; step /= 2) {
        if (chunk + step <= n && counts_[chunk + step] <= rest) {
            chunk += step;
            rest -= counts_[chunk];
        }
    }
    return {chunk, static_cast<size_t>(rest)};
}

const std::uint8_t* TextList::EntryAt(int index) const {
    if (!IsSorted() || inOrder_) return At(slots_[static_cast<size_t>(index)]);
    const auto [chunk, offset] = Locate(index);
    return At(slots_[chunks_[chunk][offset]]);
}

TextList::Place TextList::Find(Key key) const {
    Place place;
    if (chunks_.empty()) return place;
    // The first chunk whose last entry is not below the key; past every chunk, the end of the last.
    size_t low = 0;
    size_t high = chunks_.size();
    while (low < high) {
        const size_t middle = (low + high) / 2;
        if (CompareKeys(KeyAt(At(slots_[chunks_[middle].back()])), key) < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low == chunks_.size()) {
        place.chunk = low - 1;
        place.offset = chunks_.back().size();
        place.index = count_;
        return place;
    }
    const std::vector<std::uint32_t>& slots = chunks_[low];
    const auto at = std::lower_bound(slots.begin(), slots.end(), key, [this](std::uint32_t slot, Key wanted) {
        return CompareKeys(KeyAt(At(slots_[slot])), wanted) < 0;
    });
    place.chunk = low;
    place.offset = static_cast<size_t>(at - slots.begin());
    place.index = CountBefore(low) + static_cast<int>(place.offset);
    place.found = CompareKeys(KeyAt(At(slots_[*at])), key) == 0;  // the chunk's last entry is not below the key
    return place;
}

int TextList::Insert(std::uint32_t entry, const Place& place) {
    const auto slot = static_cast<std::uint32_t>(slots_.size());
    if (place.index != count_) inOrder_ = false;
    slots_.push_back(entry);
    ++count_;
    if (chunks_.empty()) {
        chunks_.push_back({slot});
        RebuildCounts();
        return place.index;
    }
    std::vector<std::uint32_t>& chunk = chunks_[place.chunk];
    chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(place.offset), slot);
    if (chunk.size() <= ChunkLimit) {
        Adjust(counts_, place.chunk, 1);
        return place.index;
    }
    const auto half = chunk.begin() + static_cast<std::ptrdiff_t>(chunk.size() / 2);
    std::vector<std::uint32_t> upper(half, chunk.end());
    chunk.erase(half, chunk.end());
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(place.chunk) + 1, std::move(upper));
    RebuildCounts();
    return place.index;
}

int TextList::AddKeyed(std::wstring_view text, Key key) {
    const Place place = Find(key);
    if (place.found) return place.index;  // the entry already there keeps its spelling
    return Insert(Store(text, key), place);
}

int TextList::Add(std::wstring_view text) {
    if (!IsSorted()) {
        slots_.push_back(Store(text, {}));
        return Count() - 1;
    }
    return AddKeyed(text, SortKeyOf(text));
}

void TextList::AppendOrderKey(std::wstring_view text, std::vector<std::uint8_t>& keys) {
    const Key key = SortKeyOf(text);
    keys.insert(keys.end(), key.data, key.data + key.size);
}

int TextList::AddWithKey(std::wstring_view text, std::span<const std::uint8_t> key) {
    if (!IsSorted()) return Add(text);
    return AddKeyed(text, {key.data(), static_cast<std::uint32_t>(key.size())});
}

void TextList::AddAll(const TextList& other) {
    if (&other == this && IsSorted()) return;  // it holds every one of them already
    std::wstring buffer;
    if (IsSorted() && other.IsSorted()) {
        // Both order by the same rule, so the other list's keys serve as they are.
        for (const auto& chunk : other.chunks_) {
            for (std::uint32_t slot : chunk) {
                const std::uint8_t* entry = other.At(other.slots_[slot]);
                AddKeyed(TextAt(entry, buffer), KeyAt(entry));
                KeepAlive::Tick();
            }
        }
        return;
    }
    const int count = other.Count();  // a plain list added to itself doubles once
    for (int i = 0; i < count; ++i) {
        Add(TextAt(other.EntryAt(i), buffer));
        KeepAlive::Tick();
    }
}

std::wstring TextList::operator[](int index) const {
    if (index < 0 || index >= Count()) OutOfBounds(index);
    std::wstring text;
    TextAt(EntryAt(index), text);
    return text;
}

std::vector<std::wstring> TextList::Items() const {
    std::vector<std::wstring> items;
    items.reserve(static_cast<size_t>(Count()));
    ForEach([&items](std::wstring_view text) { items.emplace_back(text); });
    return items;
}

void TextList::ForEach(const std::function<void(std::wstring_view)>& visit) const {
    std::wstring buffer;
    if (!IsSorted()) {
        for (std::uint32_t entry : slots_) visit(TextAt(At(entry), buffer));
        return;
    }
    for (const auto& chunk : chunks_)
        for (std::uint32_t slot : chunk) visit(TextAt(At(slots_[slot]), buffer));
}

void TextList::ForEachStored(const std::function<void(std::wstring_view, std::string_view)>& visit) const {
    std::wstring buffer;  // a wide entry's characters, copied out: in its block it may lie unaligned
    auto each = [&visit, &buffer](const std::uint8_t* entry) {
        const Layout layout = Parse(entry);
        if (layout.wide) visit(TextAt(entry, buffer), {});
        else visit({}, std::string_view(reinterpret_cast<const char*>(layout.text), layout.units));
    };
    if (!IsSorted()) {
        for (std::uint32_t entry : slots_) each(At(entry));
        return;
    }
    for (const auto& chunk : chunks_)
        for (std::uint32_t slot : chunk) each(At(slots_[slot]));
}

int TextList::IndexOf(std::wstring_view text) const {
    if (IsSorted()) {
        const Place place = Find(SortKeyOf(text));
        return place.found ? place.index : -1;
    }
    std::wstring buffer;
    for (int i = 0; i < Count(); ++i)
        if (CompareText(TextAt(At(slots_[static_cast<size_t>(i)]), buffer), text) == 0) return i;
    return -1;
}

void TextList::RemoveAt(int index) {
    if (index < 0 || index >= Count()) OutOfBounds(index);
    if (!IsSorted()) {
        slots_.erase(slots_.begin() + index);  // its bytes stay in the block until Clear
        return;
    }
    const auto [chunk, offset] = Locate(index);
    std::vector<std::uint32_t>& slots = chunks_[chunk];
    const std::uint32_t slot = slots[offset];
    slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(offset));
    --count_;
    if (inOrder_ && slot + 1 == slots_.size()) slots_.pop_back();
    else inOrder_ = false;  // the entry number stays taken, by nothing in the chunks
    if (slots.empty()) {
        chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk));
        RebuildCounts();
    } else {
        Adjust(counts_, chunk, -1);
    }
}

void TextList::Clear() {
    slots_.clear();
    chunks_.clear();
    counts_.clear();
    count_ = 0;
    inOrder_ = true;
    blocks_.clear();
    blockUsed_ = 0;
    blockSize_ = 0;
}
