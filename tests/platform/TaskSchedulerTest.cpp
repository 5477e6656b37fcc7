// The Task Scheduler as the look uses it: a task's definition read, the task deleted; and the
// definition, saved as the look saves it, registers the task again. (Wine 8 lists no task: its
// collection of a folder's tasks answers no count and no item, so the listing is Windows's alone.)
#include "platform/ShellLink.h"
#include "platform/TaskScheduler.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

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
