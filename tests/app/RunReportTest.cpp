/*
 * Fills a run record and the facts around it with texts that are awkward in JSON, has ReportJson
 * write them, and reads the result back with nlohmann::json, a parser that shares no code with the
 * writer. Expected texts go through Utf8, as the record holds UTF-16 and the report UTF-8. The
 * second test gives no record at all and checks that a reader still finds the same keys.
 */
#include "app/RunReport.h"
#include "platform/Utf8.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

TEST(RunReport, EveryFactRoundTripsThroughAStandardParser) {
    RunRecord record;
    record.completed = true;
    // Registry names and paths may hold anything a file name can, and more.
    record.products = {{L"Zentavor \"Pro\" \\ 7\r\nfake", false, {}, {}, {}},
                       {L"فارسی Zentavor é", true, {}, {}, {}},
                       {L"Zentavor Spanish Dictionary 3", false, L"{5A1E7C0D-3B2F-4E6A-9C11-2D4F6B8A0E31}",
                        L"Zentavor Spanish Dictionary 3: removed by Windows Installer; a restart finishes it.", {}},
                       {L"Zentavor Pocket", false, {}, {}, L"C:\\Users\\anna \"x\""}};
    // The second text already has backslashes before its inner quotes; they are part of the text
    // and must be escaped again, not taken for escapes.
    record.traces = {L"HKEY_LOCAL_MACHINE\\Software\\Classes\\.zdic",
                     L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts, value \"Z \\\"Sans\\\"\""};
    // Above 4294967295, so a count cut to 32 bits anywhere on the way would show.
    record.filesDeleted = 123456789012ULL;
    record.foldersDeleted = 7;
    // A raw tab is not allowed inside a JSON string, so it has to be written as an escape.
    record.left = {{L"C:\\Z\\held\t.dat", L"in use by another program"}};
    record.restartDeletions = {L"C:\\Windows\\SysWOW64\\KTailor.dll"};
    // Both end in a backslash, which, written singly, would escape the closing quote and spoil the
    // rest of the document.
    record.protectedSkips = {L"C:\\", L"Dict\\"};
    ReportFacts facts;
    facts.version = L"1.1.0.0";
    facts.computer = L"PC-01";
    facts.commandLine = L"\"C:\\Tools\\ZentavorCleanup.exe\" /UNATTENDED /REPORT=\"C:\\r r.json\"";
    facts.exitCode = 1;
    facts.start = L"2026-12-15T10:00:00.000Z";
    facts.end = L"2026-12-15T10:00:05.250Z";
    facts.logPath = L"C:\\ProgramData\\ZentavorCleanup\\cleanup.log";
    // Held by pointer: the record must live until ReportJson has returned.
    facts.record = &record;

    // parse throws on text that is not valid JSON, which fails the test before any value is
    // compared.
    const auto report = nlohmann::json::parse(ReportJson(facts));
    EXPECT_EQ("Zentavor Dictionaries Cleanup Utility", report["program"]);
    EXPECT_EQ("1.1.0.0", report["version"]);
    EXPECT_EQ("PC-01", report["computer"]);
    EXPECT_EQ(Utf8(facts.commandLine), report["commandLine"]);
    // The mode is not read out of the command line's text: /UNATTENDED stands there, yet the mode
    // is normal.
    EXPECT_EQ("normal", report["mode"]);
    EXPECT_EQ(1, report["exitCode"]);
    EXPECT_EQ(facts.start.size(), report["start"].get<std::string>().size());
    EXPECT_EQ(Utf8(facts.logPath), report["log"]);
    // Neither fact was set above, and an unset one is written as null, not as an empty string.
    EXPECT_TRUE(report["refusal"].is_null());
    EXPECT_TRUE(report["error"].is_null());
    // Stops the test when the count is wrong, because indexing a const array past its end is
    // undefined.
    ASSERT_EQ(4u, report["productsFound"].size());
    EXPECT_EQ(Utf8(record.products[0].name), report["productsFound"][0]["name"]);
    // The source is worked out from what each product has: the flag gives the maker key value, a
    // product code Windows Installer, a profile the entry of one user, and none of these a plain
    // uninstall entry.
    EXPECT_EQ("uninstall entry", report["productsFound"][0]["source"]);
    EXPECT_EQ(Utf8(record.products[1].name), report["productsFound"][1]["name"]);
    EXPECT_EQ("maker key value", report["productsFound"][1]["source"]);
    // An empty product code, installer result or profile is written as null too, so a reader can
    // tell it from a text.
    EXPECT_TRUE(report["productsFound"][1]["productCode"].is_null());
    EXPECT_TRUE(report["productsFound"][1]["installerResult"].is_null());
    EXPECT_EQ("Windows Installer", report["productsFound"][2]["source"]);
    EXPECT_EQ("{5A1E7C0D-3B2F-4E6A-9C11-2D4F6B8A0E31}", report["productsFound"][2]["productCode"]);
    EXPECT_EQ(Utf8(record.products[2].installerResult), report["productsFound"][2]["installerResult"]);
    EXPECT_TRUE(report["productsFound"][2]["profile"].is_null());
    EXPECT_EQ("uninstall entry of one user", report["productsFound"][3]["source"]);
    EXPECT_EQ(Utf8(record.products[3].profile), report["productsFound"][3]["profile"]);
    // The traces come back in the order the record holds them.
    EXPECT_EQ((std::vector<std::string>{Utf8(record.traces[0]), Utf8(record.traces[1])}),
              report["traces"].get<std::vector<std::string>>());
    EXPECT_EQ(123456789012ULL, report["deleted"]["files"].get<unsigned long long>());
    EXPECT_EQ(7, report["deleted"]["folders"]);
    EXPECT_EQ(Utf8(record.left[0].path), report["left"][0]["path"]);
    EXPECT_EQ("in use by another program", report["left"][0]["reason"]);
    EXPECT_EQ(Utf8(record.restartDeletions[0]), report["restartDeletions"][0]);
    EXPECT_EQ((std::vector<std::string>{"C:\\", "Dict\\"}), report["protectedSkips"].get<std::vector<std::string>>());
}

TEST(RunReport, WithoutARunEveryKeyIsStillThere) {
    ReportFacts facts;
    facts.exitCode = 87;
    facts.error = L"Unknown argument: /QUIET";
    // No record means that no run took place; ReportJson must accept that and not read through the
    // pointer.
    facts.record = nullptr;
    // A lone surrogate (a file name may hold one) must not make the document invalid.
    facts.commandLine = std::wstring(L"app.exe /UNATTENDED /QUIET") + wchar_t(0xD800);
    const auto report = nlohmann::json::parse(ReportJson(facts));
    // The same keys whether or not there was a run, so that a script need not test for each; the
    // missing key is named on failure.
    for (const char* key : {"program", "version", "computer", "commandLine", "mode", "exitCode", "result", "start",
                            "end", "log", "refusal", "error", "productsFound", "deleted", "left",
                            "restartDeletions", "protectedSkips", "traces"})
        EXPECT_TRUE(report.contains(key)) << key;
    EXPECT_EQ(87, report["exitCode"]);
    // The result is the exit code in words: 87 gives this text.
    EXPECT_EQ("bad command line", report["result"]);
    EXPECT_EQ("Unknown argument: /QUIET", report["error"]);
    EXPECT_TRUE(report["productsFound"].empty());
    // Without a record the counts are 0, not null.
    EXPECT_EQ(0, report["deleted"]["files"]);
}
