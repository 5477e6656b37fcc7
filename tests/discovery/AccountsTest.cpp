/*
 * Runs the account enumeration against a scripted service and then once against the real system.
 * Each test lists the pages to be answered; the fake serves them in order, logs the parameters of
 * every call and holds each buffer until it is released. After the enumeration the tests compare
 * three things: the collected names, the logged calls and the number of buffers still held. This
 * shows that paging, stopping on failure and freeing work together without needing a server or
 * known accounts.
 */
#include "discovery/Accounts.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
// What one NetUserEnum call of the fake service answers.
struct Page {
    NET_API_STATUS status;
    std::vector<std::wstring> names;
    DWORD nextResume;
    // False leaves the caller's pointer null, like a call that fails before it allocates anything.
    bool buffer = true;
};

struct Call {
    std::wstring server;
    // Kept apart from the text because a null server is also logged as an empty string; only this
    // flag tells the two apart.
    bool serverGiven;
    DWORD level;
    DWORD filter;
    DWORD preferredLength;
    // The handle as the caller passed it in, logged before the fake overwrites it with the page's
    // next value.
    DWORD resumeIn;
};

// Serves pages in turn and keeps the buffers it handed out until they are released.
class FakeUserService {
public:
    explicit FakeUserService(std::vector<Page> pages) : pages_(std::move(pages)) {}

    NET_API_STATUS Enumerate(LPCWSTR server, DWORD level, DWORD filter, LPBYTE* buffer, DWORD preferredLength,
                             LPDWORD entriesRead, LPDWORD totalEntries, LPDWORD resumeHandle) {
        calls.push_back({server ? server : L"", server != nullptr, level, filter, preferredLength, *resumeHandle});
        // The call is already logged here, so its own page has the index calls.size() - 1. A call
        // beyond the script fails the test and gets an error status, which lets a well-behaved
        // caller stop.
        if (calls.size() > pages_.size()) {
            ADD_FAILURE() << "called after the last page";
            return ERROR_INVALID_PARAMETER;
        }
        const Page& page = pages_[calls.size() - 1];
        *buffer = nullptr;
        *entriesRead = 0;
        *totalEntries = 0;
        if (page.buffer) {
            auto held = std::make_unique<Held>();
            held->names = page.names;
            // The entries point into the strings of the same Held, so the names must be complete
            // before this loop and stay unchanged while the buffer is out. The buffer's address is
            // taken only after the last push_back, because growth would move the array.
            for (auto& name : held->names) held->infos.push_back(USER_INFO_0{name.data()});
            held->infos.push_back(USER_INFO_0{nullptr});  // so that an empty page still has a buffer
            *buffer = reinterpret_cast<LPBYTE>(held->infos.data());
            *entriesRead = static_cast<DWORD>(page.names.size());
            outstanding_.push_back(std::move(held));
        }
        *resumeHandle = page.nextResume;
        return page.status;
    }

    void Release(LPVOID buffer) {
        // A buffer is known by the address of its first entry. Releasing it twice finds nothing
        // the second time and fails the test, just as a foreign pointer does.
        for (auto it = outstanding_.begin(); it != outstanding_.end(); ++it) {
            if ((*it)->infos.data() == buffer) {
                outstanding_.erase(it);
                return;
            }
        }
        ADD_FAILURE() << "released a buffer the service never gave";
    }

    size_t Outstanding() const { return outstanding_.size(); }
    std::vector<Call> calls;

private:
    struct Held {
        std::vector<std::wstring> names;
        std::vector<USER_INFO_0> infos;
    };
    std::vector<Page> pages_;
    std::vector<std::unique_ptr<Held>> outstanding_;
};

std::vector<std::wstring> Enumerate(FakeUserService& service, const std::wstring& server) {
    TextList accounts;
    // An entry from before the call shows that the enumeration appends and does not clear the
    // list.
    accounts.Add(L"earlier");
    EnumerateAccountsWith(
        [&](LPCWSTR name, DWORD level, DWORD filter, LPBYTE* buffer, DWORD preferredLength, LPDWORD entriesRead,
            LPDWORD totalEntries, LPDWORD resumeHandle) {
            return service.Enumerate(name, level, filter, buffer, preferredLength, entriesRead, totalEntries,
                                     resumeHandle);
        },
        [&](LPVOID buffer) { service.Release(buffer); }, accounts, server);
    return accounts.Items();
}

TEST(EnumerateAccounts, CarriesTheResumeHandleAcrossMoreDataPages) {
    FakeUserService service({{ERROR_MORE_DATA, {L"alice", L"bob"}, 7},
                             {ERROR_MORE_DATA, {L"carol"}, 9},
                             {NERR_Success, {L"dave", L"alice"}, 0}});
    // The second alice stays, because a plain list keeps repeats and the enumeration does not
    // filter them.
    EXPECT_EQ((std::vector<std::wstring>{L"earlier", L"alice", L"bob", L"carol", L"dave", L"alice"}),
              Enumerate(service, L"WORKGROUP"));
    ASSERT_EQ(3u, service.calls.size());
    // The first call starts at 0; each later one must hand back what the page before it returned,
    // 7 and then 9. The final 0 comes with success and is not used for another call.
    const DWORD resumes[] = {0, 7, 9};
    for (size_t i = 0; i < service.calls.size(); ++i) {
        const Call& call = service.calls[i];
        EXPECT_EQ(L"WORKGROUP", call.server);
        EXPECT_EQ(0u, call.level);
        EXPECT_EQ(0u, call.filter);
        EXPECT_EQ(256u, call.preferredLength);
        EXPECT_EQ(resumes[i], call.resumeIn);
    }
    EXPECT_EQ(0u, service.Outstanding());
}

struct StopCase {
    const char* name;
    std::vector<Page> pages;
    std::vector<std::wstring> expected;  // after "earlier"
};

class EnumerationStops : public testing::TestWithParam<StopCase> {};

TEST_P(EnumerationStops, KeepsEarlierPagesAndFreesEveryBuffer) {
    FakeUserService service(GetParam().pages);
    std::vector<std::wstring> expected{L"earlier"};
    for (const auto& name : GetParam().expected) expected.push_back(name);
    EXPECT_EQ(expected, Enumerate(service, L"PC"));
    // As many calls as pages means that the enumeration neither stopped early nor asked again
    // after the final status.
    EXPECT_EQ(GetParam().pages.size(), service.calls.size());
    EXPECT_EQ(0u, service.Outstanding());
}

// The status decides whether a page counts, not the buffer. In FailureWithABufferAddsNothing the
// name x is delivered along with an error, so it must not be listed, yet its buffer must still be
// freed.
INSTANTIATE_TEST_SUITE_P(
    EnumerateAccounts, EnumerationStops,
    testing::Values(StopCase{"FirstCallRefused", {{ERROR_ACCESS_DENIED, {}, 0, false}}, {}},
                    StopCase{"UnreachableServer", {{NERR_InvalidComputer, {}, 0, false}}, {}},
                    StopCase{"FailureAfterAPage", {{ERROR_MORE_DATA, {L"a"}, 1}, {ERROR_ACCESS_DENIED, {}, 1, false}},
                             {L"a"}},
                    StopCase{"FailureWithABufferAddsNothing", {{ERROR_ACCESS_DENIED, {L"x"}, 0}}, {}},
                    StopCase{"EmptySuccess", {{NERR_Success, {}, 0}}, {}}),
    [](const testing::TestParamInfo<StopCase>& testCase) { return testCase.param.name; });

TEST(EnumerateAccounts, EmptyServerIsPassedAsEmptyText) {
    FakeUserService service({{NERR_Success, {L"root"}, 0}});
    Enumerate(service, L"");
    ASSERT_EQ(1u, service.calls.size());
    EXPECT_TRUE(service.calls[0].serverGiven);
    EXPECT_EQ(L"", service.calls[0].server);
}

TEST(Accounts, WorkstationNamesAndTheLocalAccounts) {
    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1];
    // GetComputerNameW takes the size in characters with room for the terminator, and replaces it
    // with the length of the name.
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(computer, &size));
    EXPECT_EQ(0, CompareText(computer, NetComputerName())) << NetComputerName();
    EXPECT_FALSE(NetGroupName().empty());

    wchar_t user[256];
    DWORD userSize = 256;
    ASSERT_TRUE(GetUserNameW(user, &userSize));
    // Wine answers an empty server name with ERROR_BAD_NETPATH (Windows reads it as the local
    // computer), so only the computer's own name is tried here.
    TextList accounts;
    EnumerateAccounts(accounts, NetComputerName());
    EXPECT_NE(-1, accounts.IndexOf(user)) << testing::PrintToString(accounts.Items());
}
}  // namespace
