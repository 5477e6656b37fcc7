// The Task Scheduler as the look uses it: a task's definition read, the task deleted; and the
// definition, saved as the look saves it, registers the task again. (Wine 8 lists no task: its
// collection of a folder's tasks answers no count and no item, so the listing is Windows's alone.)
#include "platform/ShellLink.h"
#include "platform/TaskScheduler.h"
#include "platform/Utf8.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
const std::wstring TaskName = L"zc-test Scheduler Probe";

long Schtasks(const std::wstring& arguments) { return RunToEnd(NativeSystemFolder() + L"schtasks.exe", arguments); }

bool Registered(const TaskScheduler& scheduler, const std::wstring& path) {
    std::wstring xml;
    return scheduler.Xml(path, xml);
}

class TaskSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFileBytes(folder / L"probe.xml",
                       "<?xml version=\"1.0\"?>\r\n<Task version=\"1.2\" "
                       "xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
                       "<Settings><Enabled>true</Enabled></Settings>\r\n<Actions Context=\"Author\"><Exec>"
                       "<Command>C:\\zc-test\\probe.exe</Command></Exec></Actions>\r\n</Task>\r\n");
        Schtasks(L"/delete /tn \"" + TaskName + L"\" /f");
        ASSERT_EQ(0, Schtasks(L"/create /xml \"" + (folder / L"probe.xml") + L"\" /tn \"" + TaskName + L"\""));
        HRESULT error = S_OK;
        ASSERT_TRUE(scheduler.Connect(error)) << std::hex << error;
    }
    void TearDown() override { Schtasks(L"/delete /tn \"" + TaskName + L"\" /f"); }

    TempDirectory folder{L"zc-scheduler"};
    const ComApartment apartment;
    TaskScheduler scheduler;
};
}  // namespace

TEST_F(TaskSchedulerTest, ReadsAndDeletesATaskAndItsSavedDefinitionBringsItBack) {
    const std::wstring path = L"\\" + TaskName;
    std::wstring xml;
    ASSERT_TRUE(scheduler.Xml(path, xml));
    EXPECT_NE(std::wstring::npos, xml.find(L"<Task"));

    EXPECT_EQ(S_OK, scheduler.DeleteTask(path));
    EXPECT_FALSE(Registered(scheduler, path));
    EXPECT_NE(S_OK, scheduler.DeleteTask(path)) << "a second time: nothing to delete";

    // UTF-16 with its mark, as the look writes it, under the path the log names.
    const std::wstring text = L"\xFEFF" + xml;
    WriteFileBytes(folder / L"saved.xml", std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)));
    ASSERT_EQ(0, Schtasks(L"/create /xml \"" + (folder / L"saved.xml") + L"\" /tn \"" + path + L"\""));
    ASSERT_TRUE(Registered(scheduler, path));
    std::wstring again;
    scheduler.Xml(path, again);
    EXPECT_EQ(xml, again);
}

// Where the scheduler's service is not running its definition files are read instead: each Exec
// action's command; anything this reader does not follow counts as another action (the task stays).
TEST(TaskDefinitions, EachExecActionIsACommandAndAnythingElseAnotherAction) {
    const std::wstring head = L"<?xml version=\"1.0\" encoding=\"UTF-16\"?><Task><Settings/>";
    const struct {
        const char* what;
        std::wstring actions;
        std::vector<std::wstring> commands;
        bool other;
    } cases[] = {
        {"one program", L"<Actions Context=\"Author\"><Exec><Command>C:\\Lex\\lex.exe</Command></Exec></Actions>",
         {L"\"C:\\Lex\\lex.exe\" "}, false},
        {"quoted, with arguments and escapes",
         L"<Actions>\r\n  <Exec>\r\n    <Command>\"%ProgramFiles%\\A &amp; B\\up.exe\"</Command>\r\n"
         L"    <Arguments>/q &quot;x&quot; &#x41;</Arguments>\r\n  </Exec>\r\n</Actions>",
         {L"\"%ProgramFiles%\\A & B\\up.exe\" /q \"x\" A"}, false},
        {"two programs, an empty argument list", L"<Actions><Exec><Command>a.exe</Command><Arguments/></Exec>"
                                                 L"<!-- note --><Exec><Command>b.exe</Command></Exec></Actions>",
         {L"\"a.exe\" ", L"\"b.exe\" "}, false},
        {"a COM handler beside a program",
         L"<Actions><Exec><Command>a.exe</Command></Exec><ComHandler><ClassId>{1}</ClassId></ComHandler></Actions>",
         {L"\"a.exe\" "}, true},
        {"no command", L"<Actions><Exec><Arguments>x</Arguments></Exec></Actions>", {}, true},
        {"markup in the command", L"<Actions><Exec><Command><![CDATA[a.exe]]></Command></Exec></Actions>", {}, true},
        {"an unknown entity", L"<Actions><Exec><Command>a&foo;.exe</Command></Exec></Actions>", {}, true},
        {"no actions", L"", {}, true},
        {"cut short", L"<Actions><Exec><Command>a.exe</Command>", {}, true},
    };
    for (const auto& c : cases) {
        const ScheduledTask task = TaskFromDefinition(L"\\t", head + c.actions + L"</Task>");
        EXPECT_EQ(c.commands, task.commands) << c.what;
        EXPECT_EQ(c.other, task.otherActions) << c.what;
        EXPECT_EQ(L"\\t", task.path) << c.what;
    }
}

// Files in UTF-16 (with or without its mark) and UTF-8, in folders, each named by its place.
TEST(TaskDefinitions, TheFolderIsReadInEveryEncodingTheSchedulerWrites) {
    TempDirectory folder(L"zc-definitions");
    auto utf16 = [](const std::wstring& text) {
        return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    };
    const std::wstring task = L"<Task><Actions><Exec><Command>C:\\Lex\\lex.exe</Command></Exec></Actions></Task>";
    MakeFolders(folder / L"Vendor\\Sub");
    WriteFileBytes(folder / L"Marked", utf16(L"\xFEFF" + task));
    WriteFileBytes(folder / L"Vendor\\Unmarked", utf16(task));
    WriteFileBytes(folder / L"Vendor\\Sub\\Utf8", "\xEF\xBB\xBF<Task><Actions><Exec><Command>C:\\Lex\\lex.exe</Command></Exec></Actions></Task>");
    std::vector<ScheduledTask> tasks = ReadTaskDefinitions(folder.Path());
    std::sort(tasks.begin(), tasks.end(), [](const ScheduledTask& a, const ScheduledTask& b) { return a.path < b.path; });
    ASSERT_EQ(3u, tasks.size());
    const std::wstring paths[] = {L"\\Marked", L"\\Vendor\\Sub\\Utf8", L"\\Vendor\\Unmarked"};
    for (size_t i = 0; i < tasks.size(); ++i) {
        EXPECT_EQ(paths[i], tasks[i].path);
        EXPECT_EQ(std::vector<std::wstring>{L"\"C:\\Lex\\lex.exe\" "}, tasks[i].commands) << Utf8(tasks[i].path);
        EXPECT_FALSE(tasks[i].otherActions);
    }
}
