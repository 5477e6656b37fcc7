#include "run/TextList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <random>
#include <stdexcept>
#include <string_view>

using namespace std::literals;

TEST(TextList, SortedDropsCaseVariantsKeepingTheFirstSpelling) {
    TextList list(TextList::Kind::Sorted);
    EXPECT_EQ(0, list.Add(L"C:\\Data\\Dict"));
    EXPECT_EQ(0, list.Add(L"c:\\data\\DICT"));
    ASSERT_EQ(1, list.Count());
    EXPECT_EQ(L"C:\\Data\\Dict", list[0]);
}

TEST(TextList, SortedPutsAPathAfterItsPrefixes) {
    TextList list(TextList::Kind::Sorted);
    for (const wchar_t* text : {L"C:\\A\\B\\C", L"C:\\A\\B", L"C:\\A", L"C:\\AB"}) list.Add(text);
    std::vector<std::wstring> expected{L"C:\\A", L"C:\\A\\B", L"C:\\A\\B\\C", L"C:\\AB"};
    EXPECT_EQ(expected, list.Items());
}

TEST(TextList, AddReportsTheInsertPositionOrTheEqualEntry) {
    TextList list(TextList::Kind::Sorted);
    list.Add(L"b");
    list.Add(L"d");
    EXPECT_EQ(0, list.Add(L"a"));
    EXPECT_EQ(2, list.Add(L"c"));
    EXPECT_EQ(4, list.Add(L"e"));
    EXPECT_EQ(3, list.Add(L"D"));
}

TEST(TextList, IndexOfBothKinds) {
    TextList sorted(TextList::Kind::Sorted);
    TextList plain;
    for (const wchar_t* text : {L"x", L"a", L"X", L"m"}) {
        sorted.Add(text);
        plain.Add(text);
    }
    EXPECT_EQ(-1, sorted.IndexOf(L"zz"));
    EXPECT_EQ(2, sorted.IndexOf(L"M") + 1);  // a, m, x
    EXPECT_EQ(0, plain.IndexOf(L"X"));        // first equal entry
    EXPECT_EQ(4, plain.Count());
    EXPECT_EQ(-1, plain.IndexOf(L"q"));
}

TEST(TextList, AddAllRemoveAndClear) {
    TextList plain;
    for (const wchar_t* text : {L"b", L"a", L"B", L"c"}) plain.Add(text);
    TextList sorted(TextList::Kind::Sorted);
    sorted.Add(L"A");
    sorted.AddAll(plain);
    std::vector<std::wstring> expected{L"A", L"b", L"c"};
    EXPECT_EQ(expected, sorted.Items());
    sorted.RemoveAt(1);
    EXPECT_EQ((std::vector<std::wstring>{L"A", L"c"}), sorted.Items());
    sorted.Clear();
    EXPECT_EQ(0, sorted.Count());
}

// The list's order is the system comparison's order, whatever order texts arrive in.
TEST(TextList, OrderMatchesCompareStringOnShuffledInput) {
    std::vector<std::wstring> texts;
    const wchar_t* parts[] = {L"a", L"B", L"-", L"'", L"1", L"10", L"2", L"\x00E9", L"\x0627", L"\\", L" ", L"co-op"};
    std::mt19937 random(7);
    for (int i = 0; i < 600; ++i) {
        std::wstring text = L"C:\\";
        const int length = 1 + static_cast<int>(random() % 4);
        for (int j = 0; j < length; ++j) text += parts[random() % std::size(parts)];
        texts.push_back(text);
    }
    TextList list(TextList::Kind::Sorted);
    for (const auto& text : texts) list.Add(text);
    for (int i = 1; i < list.Count(); ++i) EXPECT_LT(CompareText(list[i - 1], list[i]), 0) << i;
    for (const auto& text : texts) EXPECT_GE(list.IndexOf(text), 0);
}

namespace {
// The list as the rules define it: one vector, binary insertion, CompareStringW on every comparison.
struct ReferenceList {
    std::vector<std::wstring> items;

    int Find(const std::wstring& text, bool& found) const {
        int low = 0;
        int high = static_cast<int>(items.size()) - 1;
        found = false;
        while (high >= low) {
            const int middle = (low + high) / 2;
            const int order = CompareText(items[static_cast<size_t>(middle)], text);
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
        return low;
    }
    int Add(const std::wstring& text) {
        bool found = false;
        const int index = Find(text, found);
        if (!found) items.insert(items.begin() + index, text);
        return index;
    }
    int IndexOf(const std::wstring& text) const {
        bool found = false;
        const int index = Find(text, found);
        return found ? index : -1;
    }
};

// Paths that the locale's comparison weighs specially: letter case, hyphens and apostrophes
// (ignored at first), digits, accents, non-Latin scripts, ignorable and odd characters, and
// paths that are prefixes of others. Many come back later in another letter case.
std::vector<std::wstring> TrickyPaths(size_t count, unsigned seed) {
    const std::wstring_view parts[] = {L"a"sv,      L"B"sv,      L"-"sv,      L"'"sv,      L"1"sv,      L"10"sv,     L"2"sv,      L"09"sv,
                              L"\x00E9"sv, L"E"sv,      L"e\x0301"sv, L"\x0627"sv, L"\x0628"sv, L"\x06CC"sv, L"\x4E2D"sv, L"\x0416"sv,
                              L"\\"sv,     L" "sv,      L"co-op"sv,  L"coop"sv,   L"\x00DF"sv, L"ss"sv,     L"\x0130"sv, L"i"sv,
                              L"\x03A3"sv, L"\x03C3"sv, L"_"sv,      L"."sv,      L"~"sv,      L"\x00C6"sv, L"ae"sv,     L"\xFF21"sv,
                              L"\x2010"sv, L"\x00AD"sv, L"\x200B"sv, L"\x0301"sv, L"\xD83D\xDE00"sv, L"\xFFFF"sv, L"Zentavor"sv,
                              L"\0"sv, L"dict"sv};
    std::mt19937 random(seed);
    std::vector<std::wstring> texts{L"", L" ", L"\x00AD", L"C:", L"C:\\", L"C:\\A", L"C:\\A\\B", L"c:\\a\\b\\"};
    while (texts.size() < count) {
        const unsigned pick = random() % 10;
        if (pick < 2 && texts.size() > 1) {  // an earlier text in another letter case
            std::wstring text = texts[random() % texts.size()];
            for (wchar_t& c : text) c = (random() % 2) ? static_cast<wchar_t>(towupper(c)) : static_cast<wchar_t>(towlower(c));
            texts.push_back(text);
        } else if (pick < 4 && texts.size() > 1) {  // an earlier text extended: it becomes a prefix
            texts.push_back(texts[random() % texts.size()] + L"\\" + std::wstring(parts[random() % std::size(parts)]));
        } else {
            std::wstring text = L"C:\\";
            const int length = 1 + static_cast<int>(random() % 6);
            for (int j = 0; j < length; ++j) text += parts[random() % std::size(parts)];
            texts.push_back(text);
        }
    }
    std::shuffle(texts.begin(), texts.end(), random);
    return texts;
}

void ExpectSameList(const ReferenceList& reference, const TextList& list) {
    ASSERT_EQ(static_cast<int>(reference.items.size()), list.Count());
    for (int i = 0; i < list.Count(); ++i) ASSERT_EQ(reference.items[static_cast<size_t>(i)], list[i]) << i;
    EXPECT_EQ(reference.items, list.Items());
}
}  // namespace

// Adds, look-ups and removals give exactly what one vector compared with CompareStringW gives:
// the same order, the same duplicates dropped with the first spelling kept, the same indices.
TEST(TextList, SortedListBehavesLikeCompareStringOnTrickyPaths) {
    const std::vector<std::wstring> texts = TrickyPaths(4000, 2024);
    ReferenceList reference;
    TextList list(TextList::Kind::Sorted);
    for (const auto& text : texts) ASSERT_EQ(reference.Add(text), list.Add(text)) << testing::PrintToString(text);
    ASSERT_GT(list.Count(), 2048);  // enough to spread over several chunks
    ExpectSameList(reference, list);
    for (const auto& text : texts) EXPECT_EQ(reference.IndexOf(text), list.IndexOf(text));
    for (const auto& text : TrickyPaths(500, 99)) EXPECT_EQ(reference.IndexOf(text), list.IndexOf(text));

    // Removals anywhere, with adds between them, and reads in between that put the list in order.
    std::mt19937 random(5);
    for (int round = 0; round < 3000 && list.Count() > 0; ++round) {
        const int index = static_cast<int>(random() % static_cast<unsigned>(list.Count()));
        reference.items.erase(reference.items.begin() + index);
        list.RemoveAt(index);
        if (round % 3 == 0) {
            const std::wstring& text = texts[random() % texts.size()];
            ASSERT_EQ(reference.Add(text), list.Add(text));
        }
        if (round % 500 == 0) ExpectSameList(reference, list);
    }
    ExpectSameList(reference, list);
    while (list.Count() > 0) {  // empty every chunk, from the front as blank entries are pruned
        list.RemoveAt(0);
        reference.items.erase(reference.items.begin());
    }
    for (const auto& text : texts) ASSERT_EQ(reference.Add(text), list.Add(text));
    ExpectSameList(reference, list);
}

TEST(TextList, AddAllFollowsTheReceivingListsRule) {
    const std::vector<std::wstring> texts = TrickyPaths(3000, 31);
    TextList plain;
    TextList sortedSource(TextList::Kind::Sorted);
    for (size_t i = 0; i < texts.size(); ++i) {
        plain.Add(texts[i]);
        if (i % 2) sortedSource.Add(texts[i]);
    }
    ReferenceList reference;
    TextList sorted(TextList::Kind::Sorted);
    for (size_t i = 0; i < texts.size(); i += 7) {
        reference.Add(texts[i]);
        sorted.Add(texts[i]);
    }
    for (const auto& text : sortedSource.Items()) reference.Add(text);
    sorted.AddAll(sortedSource);
    ExpectSameList(reference, sorted);
    for (const auto& text : texts) reference.Add(text);
    sorted.AddAll(plain);
    ExpectSameList(reference, sorted);
    sorted.AddAll(sorted);
    ExpectSameList(reference, sorted);

    TextList copy;
    copy.AddAll(sorted);  // a plain list takes the entries in the other's order
    EXPECT_EQ(reference.items, copy.Items());
    copy.AddAll(copy);  // and repeats are kept
    ASSERT_EQ(2 * sorted.Count(), copy.Count());
    EXPECT_EQ(copy[0], copy[sorted.Count()]);
}

// Characters that expand into many sort weights give keys far longer than the text.
TEST(TextList, LongKeysOrderAsTheSystemDoes) {
    const std::wstring expanding(300, L'\xFDFA');
    const std::vector<std::wstring> texts{expanding + L"b", expanding + L"A", expanding, L"a" + expanding,
                                          std::wstring(5000, L'x'), std::wstring(5000, L'X') + L"-", expanding + L"a"};
    ReferenceList reference;
    TextList list(TextList::Kind::Sorted);
    for (const auto& text : texts) EXPECT_EQ(reference.Add(text), list.Add(text));
    ExpectSameList(reference, list);
    for (const auto& text : texts) EXPECT_EQ(reference.IndexOf(text), list.IndexOf(text));
}

TEST(TextList, IndexOutsideTheListRaises) {
    for (TextList::Kind kind : {TextList::Kind::Plain, TextList::Kind::Sorted}) {
        TextList list(kind);
        list.Add(L"a");
        EXPECT_THROW((void)list[1], std::out_of_range);
        EXPECT_THROW((void)list[-1], std::out_of_range);
        EXPECT_THROW(list.RemoveAt(1), std::out_of_range);
        EXPECT_EQ(1, list.Count());
    }
}

// Texts are kept one byte a character when every character fits in one, with short numbers for
// their sizes where those fit: the edges of both.
TEST(TextList, EveryCharacterComesBackAsItWent) {
    using namespace std::string_literals;
    const std::vector<std::wstring> texts{L"C:\\\u00FF\u00E9t\u00E9", L"C:\\a\u0100", L"C:\\\u0627\u06CC",
                                          L"", L"nul\0inside"s, L"\U0001F600 pair", L"z\u00FF\u0100",
                                          // lengths and keys past what the entries' short numbers hold
                                          std::wstring(40000, L'x'), std::wstring(40000, L'\u0627') + L"b"};
    for (TextList::Kind kind : {TextList::Kind::Plain, TextList::Kind::Sorted}) {
        TextList list(kind);
        for (const auto& text : texts) list.Add(text);
        ASSERT_EQ(static_cast<int>(texts.size()), list.Count());
        for (const auto& text : texts) {
            const int index = list.IndexOf(text);
            ASSERT_GE(index, 0);
            EXPECT_EQ(text, list[index]);
        }
        std::vector<std::wstring> visited;
        list.ForEach([&visited](std::wstring_view text) { visited.emplace_back(text); });
        if (kind == TextList::Kind::Plain) {
            EXPECT_EQ(texts, visited);
        } else {
            EXPECT_TRUE(std::is_permutation(texts.begin(), texts.end(), visited.begin(), visited.end()));
            for (size_t i = 1; i < visited.size(); ++i) EXPECT_LT(CompareText(visited[i - 1], visited[i]), 0) << i;
        }
    }
}
