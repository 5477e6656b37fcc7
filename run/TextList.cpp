#include "run/TextList.h"

#include "run/KeepAlive.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {
// Short enough that an insertion moves at most a few kilobytes of slot numbers.
constexpr size_t ChunkLimit = 1024;
constexpr size_t KeyBlockBytes = 64 * 1024;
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

TextList::Key TextList::Store(Key key) {
    if (key.size > blockSize_ - blockUsed_) {
        blockSize_ = std::max<size_t>(KeyBlockBytes, key.size);
        keyBlocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(blockSize_));
        blockUsed_ = 0;
    }
    std::uint8_t* at = keyBlocks_.back().get() + blockUsed_;
    std::memcpy(at, key.data, key.size);
    blockUsed_ += key.size;
    return {at, key.size};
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

std::uint32_t TextList::SlotAt(int index) const {
    if (inOrder_) return static_cast<std::uint32_t>(index);
    const auto [chunk, offset] = Locate(index);
    return chunks_[chunk][offset];
}

TextList::Place TextList::Find(Key key) const {
    Place place;
    if (chunks_.empty()) return place;
    // The first chunk whose last entry is not below the key; past every chunk, the end of the last.
    size_t low = 0;
    size_t high = chunks_.size();
    while (low < high) {
        const size_t middle = (low + high) / 2;
        if (CompareKeys(keys_[chunks_[middle].back()], key) < 0) {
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
        return CompareKeys(keys_[slot], wanted) < 0;
    });
    place.chunk = low;
    place.offset = static_cast<size_t>(at - slots.begin());
    place.index = CountBefore(low) + static_cast<int>(place.offset);
    place.found = CompareKeys(keys_[*at], key) == 0;  // the chunk's last entry is not below the key
    return place;
}

int TextList::Insert(std::wstring&& text, Key key, const Place& place) {
    const auto slot = static_cast<std::uint32_t>(texts_.size());
    if (place.index != count_) inOrder_ = false;
    texts_.push_back(std::move(text));
    keys_.push_back(Store(key));
    ++count_;
    if (chunks_.empty()) {
        chunks_.push_back({slot});
        RebuildCounts();
        return place.index;
    }
    std::vector<std::uint32_t>& slots = chunks_[place.chunk];
    slots.insert(slots.begin() + static_cast<std::ptrdiff_t>(place.offset), slot);
    if (slots.size() <= ChunkLimit) {
        Adjust(counts_, place.chunk, 1);
        return place.index;
    }
    const auto half = slots.begin() + static_cast<std::ptrdiff_t>(slots.size() / 2);
    std::vector<std::uint32_t> upper(half, slots.end());
    slots.erase(half, slots.end());
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(place.chunk) + 1, std::move(upper));
    RebuildCounts();
    return place.index;
}

int TextList::AddKeyed(std::wstring text, Key key) {
    const Place place = Find(key);
    if (place.found) return place.index;  // the entry already there keeps its spelling
    return Insert(std::move(text), key, place);
}

int TextList::Add(std::wstring text) {
    if (!IsSorted()) {
        texts_.push_back(std::move(text));
        return Count() - 1;
    }
    const Key key = SortKeyOf(text);
    return AddKeyed(std::move(text), key);
}

void TextList::AddAll(const TextList& other) {
    if (&other == this && IsSorted()) return;  // it holds every one of them already
    if (IsSorted() && other.IsSorted()) {
        // Both order by the same rule, so the other list's keys serve as they are.
        for (const auto& slots : other.chunks_) {
            for (std::uint32_t slot : slots) {
                AddKeyed(other.texts_[slot], other.keys_[slot]);
                KeepAlive::Tick();
            }
        }
        return;
    }
    const int count = other.Count();  // a plain list added to itself doubles once
    for (int i = 0; i < count; ++i) {
        Add(other[i]);
        KeepAlive::Tick();
    }
}

const std::wstring& TextList::operator[](int index) const {
    if (index < 0 || index >= Count()) OutOfBounds(index);
    return texts_[SlotAt(index)];
}

const std::vector<std::wstring>& TextList::Items() const {
    PutInOrder();
    return texts_;
}

int TextList::IndexOf(std::wstring_view text) const {
    if (IsSorted()) {
        const Place place = Find(SortKeyOf(text));
        return place.found ? place.index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (CompareText(texts_[static_cast<size_t>(i)], text) == 0) return i;
    return -1;
}

void TextList::RemoveAt(int index) {
    if (index < 0 || index >= Count()) OutOfBounds(index);
    if (!IsSorted()) {
        texts_.erase(texts_.begin() + index);
        return;
    }
    const auto [chunk, offset] = Locate(index);
    std::vector<std::uint32_t>& slots = chunks_[chunk];
    const std::uint32_t slot = slots[offset];
    slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(offset));
    --count_;
    if (inOrder_ && slot + 1 == texts_.size()) {
        texts_.pop_back();
        keys_.pop_back();
    } else {
        std::wstring().swap(texts_[slot]);  // the slot stays empty until the list is put in order
        inOrder_ = false;
    }
    if (slots.empty()) {
        chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk));
        RebuildCounts();
    } else {
        Adjust(counts_, chunk, -1);
    }
}

void TextList::Clear() {
    texts_.clear();
    keys_.clear();
    chunks_.clear();
    counts_.clear();
    count_ = 0;
    inOrder_ = true;
    keyBlocks_.clear();
    blockUsed_ = 0;
    blockSize_ = 0;
}

void TextList::PutInOrder() const {
    if (inOrder_) return;
    std::vector<std::wstring> texts;
    std::vector<Key> keys;
    texts.reserve(static_cast<size_t>(count_));
    keys.reserve(static_cast<size_t>(count_));
    std::uint32_t next = 0;
    for (auto& slots : chunks_) {
        for (std::uint32_t& slot : slots) {
            texts.push_back(std::move(texts_[slot]));
            keys.push_back(keys_[slot]);
            slot = next++;
        }
    }
    texts_.swap(texts);
    keys_.swap(keys);
    inOrder_ = true;
}
