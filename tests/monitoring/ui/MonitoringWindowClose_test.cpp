// What a monitoring window keeps when it closes: its grid layouts go into the settings in one
// replace of the file, and a settings file that cannot be written ends nothing but the layouts.
#include "common/GuiTestMain.h"
#include "common/FileReplaceCounter.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include "monitoring/MonitoringRowSource.h"
#include "monitoring/ui/CloseingForm.h"
#include "monitoring/ui/Monitoring.h"
#include "platform/MessageLayer.h"
#include "platform/SettingsStore.h"
#include "shell/SettingsGuard.h"

namespace {

// A connected source with no rows: the window counts as opened, nothing is fetched here.
struct IdleRowSource : TMonitoringRowSource {
    // A member because Fetch returns a reference, which would dangle if it named a local list.
    std::vector<FbRow> none;
    void RestartTransaction() override {}
    void CommitTransaction() override {}
    const std::vector<FbRow>& Fetch(TMonitoringTable) override { return none; }
    std::vector<FbRow> ServerTime() override { return {}; }
    std::vector<FbRow> FBVersion() override { return {}; }
    std::string ExecutionPlan(const std::string&) override { return {}; }
    bool Connected() const override { return true; }
    bool Ping() override { return true; }
    void Cancel() override {}
    void Abort() override {}
};

class MonitoringWindowClose : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<RecordingMessageLayer> messages = std::make_shared<RecordingMessageLayer>();

    void SetUp() override
    {
        // The empty function stands in for the window's set-up, so OpenedWindow has to supply the
        // row source itself.
        TfrmMonitoring::SetUpReplacement = [](TfrmMonitoring&) {};
        SetMessageLayer(messages);
        // Each test starts with no failure reported; otherwise an earlier report could hide the
        // single one the second test expects.
        ResetSettingsFailureReport();
    }
    void TearDown() override
    {
        if (dlgCloseingForm)
            delete dlgCloseingForm;
        SetSettingsStore(nullptr);
        SetMessageLayer(nullptr);
        TfrmMonitoring::SetUpReplacement = nullptr;
    }

    TfrmMonitoring* OpenedWindow()
    {
        const QString profile = dir.filePath("p.zvk");
        QFile f(profile);
        f.open(QIODevice::WriteOnly);
        f.write("<Quorvane/>");
        // Closing flushes the text to disk before the window is given the path.
        f.close();
        TfrmMonitoring* w = TfrmMonitoring::Create(nullptr, profile, 1);
        w->lblDatabase->setText(QStringLiteral("localhost:EMPLOYEE.FDB"));
        w->Engine->SetRowSource(std::make_unique<IdleRowSource>());
        return w;
    }
};

}  // namespace

TEST_F(MonitoringWindowClose, LayoutsGoIntoTheSettingsInOneReplace)
{
    const std::string file = dir.filePath("settings").toStdString();
    auto store = std::make_shared<FileSettingsStore>(file);
    // Written before the counter exists, so this write stays out of the count.
    store->writeString("Software\\dunmoor", "Present", "yes");
    SetSettingsStore(store);
    FileReplaceCounter replaces(file);
    // The window is deleted, not closed, so its destructor has run when this line returns and no
    // events need processing.
    delete OpenedWindow();
    EXPECT_EQ(replaces.take(), 1);
    // A fresh store reads what reached the disk, not what the first one holds in memory. "Present"
    // lies one key higher and does not count here.
    EXPECT_GT(FileSettingsStore(file).subKeyNames("Software\\dunmoor\\varkest").size(), 0u);
}

TEST_F(MonitoringWindowClose, ASettingsFileThatCannotBeWrittenIsReportedOnceAfterTheWindowHasGone)
{
    // A regular file in the place of a folder makes the path below it impossible to create,
    // whatever rights the test runs with.
    QFile plain(dir.filePath("plain"));
    plain.open(QIODevice::WriteOnly);
    plain.write("a file where the settings folder should be");
    plain.close();
    SetSettingsStore(std::make_shared<FileSettingsStore>(dir.filePath("plain/dunmoor/varkest.settings").toStdString()));
    delete OpenedWindow();
    // The second window fails in the same way, yet the two failures must give one message.
    delete OpenedWindow();
    EXPECT_TRUE(messages->texts(MessageKind::Error).empty()) << "never shown from the destructor";
    // The report waits in the event queue, so it appears only when events run, after both
    // destructors.
    QCoreApplication::processEvents();
    const auto errors = messages->texts(MessageKind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(dir.filePath("plain").toStdString()), std::string::npos) << errors[0];
}
