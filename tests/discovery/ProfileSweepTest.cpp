/*
 * Works out which folder holds the user profiles and checks what a scan of those profiles
 * collects. ProfileRootFor is tested on given pairs of paths, ProfileRoot on the real shell
 * folders. The fixture then plants neighbour profiles under that root, ScanUserFiles walks them,
 * and the tests compare the FolderTargets and FileTargets left in the RunContext. Product names
 * have to be added to the RunContext before the scan, because they decide which folders are
 * matched by name; the brand is looked for without them.
 */
#include "discovery/FolderWalkers.h"
#include "discovery/ProfileSweep.h"
#include "platform/ShellFolders.h"
#include "run/Phases.h"
#include "support/Fixtures.h"
#include "WalkTestTools.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <memory>

namespace {
TEST(ProfileRoot, IsTheFolderHoldingTheCurrentProfile) {
    const std::wstring profile = ShellFolderPath(CSIDL_PROFILE);  // C:\users\root under Wine
    ShellFolders shell;
    const std::wstring root = ProfileRoot(shell);
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(profile.substr(0, profile.find_last_of(L'\\') + 1), root);
    // Zero means equal texts. The fixed path ties this test to a machine whose profiles lie in the
    // users folder of drive C.
    EXPECT_EQ(0, CompareText(L"C:\\users\\", root)) << root;
}

// A profile below the machine's folder gives its own parent, in its own spelling. Otherwise the
// machine's folder is the answer, ending in exactly one backslash. With the machine's folder
// unknown the parent is used after all, and with both unknown the result is empty.
TEST(ProfileRoot, ServiceAccountsTakeTheMachinesProfileFolder) {
    struct Case {
        const wchar_t* current;
        const wchar_t* machine;
        const wchar_t* root;
    };
    const Case cases[] = {
        {L"C:\\Users\\John", L"C:\\Users", L"C:\\Users\\"},
        {L"C:\\Users\\John", L"C:\\Users\\", L"C:\\Users\\"},
        {L"c:\\users\\john.DOMAIN", L"C:\\Users", L"c:\\users\\"},  // any case
        {L"C:\\Users\\Group\\John", L"C:\\Users", L"C:\\Users\\Group\\"},  // the folder above, as before
        // SYSTEM, LocalService, NetworkService: their profiles lie under the Windows folder.
        {L"C:\\Windows\\system32\\config\\systemprofile", L"C:\\Users", L"C:\\Users\\"},
        {L"C:\\Windows\\ServiceProfiles\\LocalService", L"C:\\Users", L"C:\\Users\\"},
        {L"C:\\WINDOWS\\system32\\config\\systemprofile", L"C:\\Documents and Settings",
         L"C:\\Documents and Settings\\"},
        {L"C:\\UsersX\\John", L"C:\\Users", L"C:\\Users\\"},  // a name that only starts alike
        {L"D:\\Profiles\\John", L"", L"D:\\Profiles\\"},      // the machine's folder unknown
        {L"", L"C:\\Users", L"C:\\Users\\"},
        {L"", L"", L""},
    };
    // Both inputs go into the message, because the loop would not show which row failed.
    for (const Case& c : cases) EXPECT_EQ(c.root, ProfileRootFor(c.current, c.machine)) << c.current << L" | " << c.machine;
}

// Profile folders planted beside the current user's (an account "root" under Wine, whose folder
// is C:\users\root). zc-john.OLD stands for an account whose folder bears another name.
class UserFileSweep : public testing::Test {
protected:
    void SetUp() override {
        ShellFolders shell;
        root_ = ProfileRoot(shell);
        // With an empty root the paths below would be relative, and the trees would be planted in
        // the current folder.
        ASSERT_FALSE(root_.empty());
        current_ = ShellFolderPath(CSIDL_PROFILE);
        for (const std::wstring& path : {root_ + L"zc-mary", root_ + L"zc-john.OLD", root_ + L"zc-Zentavor-user",
                                         current_ + L"\\Zentavor English"})
            planted_.push_back(std::make_unique<ScopedTree>(path));
        PlantTree(current_ + L"\\Zentavor English", {{L"r.txt"}});
        // Mary's profile mixes exact product names, names that merely contain the brand in either
        // case, and matching folders deeper down. Those last ones, AppData\Roaming\Zentavor and
        // Documents\PelDict, must not be found.
        PlantTree(root_ + L"zc-mary", {{L"Zentavor English\\a.txt"},
                                       {L"Zentavor English\\Sub\\b.txt"},
                                       {L"Zentavor English\\Sub\\Deep\\c.txt"},
                                       {L"PelDict\\p.txt"},
                                       {L"PelDict\\In\\More\\q.txt"},
                                       {L"ZentavorData\\d.txt"},
                                       {L"ZentavorData\\Inner\\More\\e.txt"},
                                       {L"zentavor cache\\f.txt"},
                                       {L"AppData\\Roaming\\Zentavor\\g.txt"},
                                       {L"Documents\\PelDict\\n.txt"}});
        // PelDict has no brand in its name, so it takes a product name to find it here.
        PlantTree(root_ + L"zc-john.OLD", {{L"My Zentavor Files\\h.txt"}, {L"PelDict\\i.txt"}});
        // Only a profile folder's subfolders are tested for the brand, never its own name.
        PlantTree(root_ + L"zc-Zentavor-user", {{L"notes\\n.txt"}});
    }

    std::wstring Mary(const std::wstring& relative) const { return root_ + L"zc-mary\\" + relative; }
    std::wstring John(const std::wstring& relative) const { return root_ + L"zc-john.OLD\\" + relative; }

    // Ends in a backslash; current_ does not, so paths built on that one add their own.
    std::wstring root_;
    std::wstring current_;
    std::vector<std::unique_ptr<ScopedTree>> planted_;
};

// Zentavor English matches both a product name and the brand, yet stands once in each result. For
// PelDict\In\More\q.txt the files gain PelDict and PelDict\In, but not More, which has no
// subfolder. John's PelDict holds just a file and so adds no folder entry.
TEST_F(UserFileSweep, FindsProductAndBrandFoldersDirectlyInEachProfile) {
    RecordingHost host;
    RunContext run(host, false);
    run.ProductFolderNames.Add(L"Zentavor English");
    run.ProductFolderNames.Add(L"PelDict");
    ScanUserFiles(run);

    EXPECT_EQ(AsSortedList({current_ + L"\\Zentavor English", Mary(L"Zentavor English"), Mary(L"PelDict"),
                            Mary(L"ZentavorData"), Mary(L"zentavor cache"), John(L"My Zentavor Files"),
                            John(L"PelDict")}),
              run.FolderTargets.Items());
    // Passes 1 and 2 put the walk's folder entries (the parents of subfolders) among the files;
    // the brand pass does not (ZentavorData and its Inner are absent).
    EXPECT_EQ(AsSortedList({current_ + L"\\Zentavor English\\r.txt", Mary(L"Zentavor English\\a.txt"),
                            Mary(L"Zentavor English\\Sub\\b.txt"), Mary(L"Zentavor English\\Sub\\Deep\\c.txt"),
                            Mary(L"Zentavor English"), Mary(L"Zentavor English\\Sub"), Mary(L"PelDict\\p.txt"),
                            Mary(L"PelDict\\In\\More\\q.txt"), Mary(L"PelDict"), Mary(L"PelDict\\In"),
                            Mary(L"ZentavorData\\d.txt"), Mary(L"ZentavorData\\Inner\\More\\e.txt"),
                            Mary(L"zentavor cache\\f.txt"), John(L"My Zentavor Files\\h.txt"),
                            John(L"PelDict\\i.txt")}),
              run.FileTargets.Items());
    EXPECT_EQ((std::vector<std::wstring>{L"Scanning for user files...", L"User file scan complete."}), host.lines);
    EXPECT_TRUE(PathExists(Mary(L"ZentavorData\\Inner\\More\\e.txt")));  // scanning deletes nothing
}

TEST_F(UserFileSweep, WithoutProductNamesOnlyTheBrandPassFinds) {
    RecordingHost host;
    // The second argument is the debug flag; a scan in debug mode still collects its targets.
    RunContext run(host, true);
    ScanUserFiles(run);

    // Without product names the PelDict folders drop out. So do the folder entries among the
    // files, such as Zentavor English\Sub, because the brand pass adds none.
    EXPECT_EQ(AsSortedList({current_ + L"\\Zentavor English", Mary(L"Zentavor English"), Mary(L"ZentavorData"),
                            Mary(L"zentavor cache"), John(L"My Zentavor Files")}),
              run.FolderTargets.Items());
    EXPECT_EQ(AsSortedList({current_ + L"\\Zentavor English\\r.txt", Mary(L"Zentavor English\\a.txt"),
                            Mary(L"Zentavor English\\Sub\\b.txt"), Mary(L"Zentavor English\\Sub\\Deep\\c.txt"),
                            Mary(L"ZentavorData\\d.txt"), Mary(L"ZentavorData\\Inner\\More\\e.txt"),
                            Mary(L"zentavor cache\\f.txt"), John(L"My Zentavor Files\\h.txt")}),
              run.FileTargets.Items());
    // These are the start and end lines; what was found gets no line of its own.
    EXPECT_EQ(2u, host.lines.size());
}
}  // namespace
