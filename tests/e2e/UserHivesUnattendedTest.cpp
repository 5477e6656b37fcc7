// Every user's registry, as a fleet tool's run meets it: the real program, unattended, on a
// machine with a user logged on, one who is not and one whose profile holds no hive.
#include "SampleMachineFixture.h"
#include "platform/Utf8.h"
#include "support/UserHivesFixture.h"

#include <nlohmann/json.hpp>

#include <map>

using namespace user_hives;

TEST_F(UserHives, AnUnattendedRunTakesEveryUsersItemsAndReportsThemPerUser) {
    // Not in the temporary folder, which the run empties (and refuses for them).
    const std::wstring log = L"C:\\zc-hives.log", report = L"C:\\zc-hives.json";
    for (bool debug : {true, false}) {
        SCOPED_TRACE(debug ? "debug run" : "normal run");
        DeleteFileW(log.c_str());
        const WatchedRun run = RunWatchingForWindows(
            ProductPath(), std::wstring(debug ? L"/DEBUG " : L"") + L"/UNATTENDED /LOG=" + log + L" /REPORT=" + report,
            sample_machine::RunTimeoutMs);
        EXPECT_EQ(0, run.exitCode) << sample_machine::Widen(ReadFileBytes(log));
        EXPECT_EQ(debug, HasValue(HKEY_USERS, bobRun, L"Zentavor Helper"));
        EXPECT_EQ(debug, KeyExists(HKEY_USERS, bobMaker));
        EXPECT_EQ(debug, KeyExists(HKEY_CURRENT_USER, MakerKey));
        EXPECT_TRUE(HasValue(HKEY_USERS, bobRun, L"OtherApp"));
        EXPECT_FALSE(Mounted(UserHive::MountNameFor(Carol)));
        const std::wstring text = sample_machine::Widen(ReadFileBytes(log));
        EXPECT_NE(std::wstring::npos, text.find(L"Zentavor Helper found. (" + carol + L")")) << text;
        EXPECT_NE(std::wstring::npos, text.find(L"): " + dave + L"\\NTUSER.DAT")) << text;

        const nlohmann::json facts = nlohmann::json::parse(ReadFileBytes(report), nullptr, false);
        ASSERT_FALSE(facts.is_discarded());
        std::map<std::string, nlohmann::json> users;
        for (const auto& user : facts["userRegistries"]) users[user["sid"]] = user;
        ASSERT_EQ(3u, users.size());
        for (const std::wstring& sid : {Bob, Carol}) {
            const nlohmann::json& user = users[Utf8(sid)];
            EXPECT_EQ(sid == Bob ? "logged on" : "loaded by the run", user["hive"]);
            EXPECT_EQ(nlohmann::json::array({Utf8(L"HKEY_USERS\\" + sid + L"\\" + RunKey + L", value \"Zentavor Helper\""),
                                             Utf8(L"HKEY_USERS\\" + sid + L"\\" + MakerKey)}),
                      user["items"]);
        }
        EXPECT_EQ(0u, users[Utf8(Dave)]["hive"].get<std::string>().rfind("not loaded: ", 0));
    }
    DeleteFileW(log.c_str());
    DeleteFileW(report.c_str());
}
