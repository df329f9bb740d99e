/*
 * Drives the memory window against a hand-filled monitoring state and checks when it fills, what
 * it shows while waiting or after a failed fill, and how byte sizes are written.
 * ExecMemoryConsumptionDialog is replaced by a lambda, so OpenMemoryConsumption runs the
 * expectations while the dialog is open and returns without a user. The fixture counts in fills
 * how often the sources are asked for, and a manual clock decides when a refresh is due. Two tests
 * build the dialog directly and call Fill themselves.
 */
#include "common/GuiTestMain.h"

#include <QDir>
#include <QImage>
#include <QLocale>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QTableView>

#include "monitoring/MonitoringState.h"
#include "monitoring/ui/MemoryConsumption.h"
#include "platform/Clock.h"

namespace {

struct MemoryWindowFixture : ::testing::Test {
    TMonitoringState state;
    // The first value comes back as the dialog's LastUpdate once it has been filled.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(45000.25, 1000);
    int fills = 0;
    int gridRows = 0;

    void SetUp() override
    {
        // The expected texts use a comma for thousands and a point for decimals, so the result
        // must not depend on the machine's locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        SetClock(clock);
        state.FB_Version_Greater_or_Equal_30 = true;
    }
    void TearDown() override
    {
        // The hook's lambda captures locals of the test body by reference and must not outlive it.
        ExecMemoryConsumptionDialog = nullptr;
        SetClock(nullptr);
        QLocale::setDefault(QLocale::c());
    }

    // Only tvUsers reports rows, so gridRows alone decides the expected total; each call counts as
    // one fill.
    TMemoryConsumptionSources Sources()
    {
        ++fills;
        return MemoryConsumptionSourcesOf(
            state, [this](const std::string& view) { return view == "tvUsers" ? gridRows : 0; },
            [](const std::string&) { return 0; }, false, false);
    }
    std::function<TMemoryConsumptionSources()> SourcesFn()
    {
        return [this] { return Sources(); };
    }

    // Looks a row up by the text in column 1 and returns the text in column 3. An unknown remark
    // gives "<missing>", which fails the comparison with a readable message.
    static QString Shown(const TdlgMemoryConsumption& dlg, const QString& remark)
    {
        for (int r = 0; r < dlg.mdMemory->rowCount(); ++r)
            if (dlg.mdMemory->item(r, 1)->text() == remark) return dlg.mdMemory->item(r, 3)->text();
        return QStringLiteral("<missing>");
    }
};

}  // namespace

TEST_F(MemoryWindowFixture, OpenedWhileNoCycleRunsItIsFilledAtOnce)
{
    gridRows = 2;
    // Shows that the lambda really ran; otherwise its expectations would be skipped unnoticed.
    bool checked = false;
    ExecMemoryConsumptionDialog = [&](QDialog& dialog) {
        auto& dlg = static_cast<TdlgMemoryConsumption&>(dialog);
        EXPECT_EQ(dlgMemoryConsumption, &dlg);
        EXPECT_TRUE(state.ShowMemoryConsumption);
        EXPECT_EQ(dlg.windowTitle(), "Speicherverbrauch");
        EXPECT_EQ(dlg.size(), QSize(572, 657));
        EXPECT_EQ(dlg.mdMemory->rowCount(), 34);
        EXPECT_EQ(dlg.mdMemory->item(33, 0)->data(Qt::DisplayRole).toInt(), 34);
        EXPECT_FALSE(dlg.ActivityIndicator->isVisibleTo(&dlg));
        EXPECT_TRUE(dlg.grMemory->isVisibleTo(&dlg));
        EXPECT_TRUE(dlg.grMemory->isColumnHidden(2));
        EXPECT_DOUBLE_EQ(dlg.LastUpdate, 45000.25);
        // A grid is counted as its records times the size of the view object, here two. The size
        // differs between builds, so it is computed and not written out.
        const int gridBytes = 2 * static_cast<int>(sizeof(QTableView));
        EXPECT_EQ(Shown(dlg, "Datagrid \"Users\""), TdlgMemoryConsumption::FormatByteSize(gridBytes));
        EXPECT_EQ(Shown(dlg, "Generic TList \"Alarms\""), "0 Byte");
        EXPECT_EQ(dlg.Total, gridBytes);
        EXPECT_EQ(Shown(dlg, "Total Memory"), TdlgMemoryConsumption::FormatByteSize(gridBytes));
        checked = true;
        return int(QDialog::Accepted);
    };
    OpenMemoryConsumption(state, SourcesFn());
    EXPECT_TRUE(checked);
    EXPECT_EQ(fills, 1);
    EXPECT_FALSE(state.ShowMemoryConsumption);
    EXPECT_EQ(dlgMemoryConsumption, nullptr);
}

TEST_F(MemoryWindowFixture, OpenedDuringACycleItWaitsForTheDisplayRefresh)
{
    // Has to be set before opening, because the window then shows the indicator and leaves the
    // sources alone.
    state.Update = true;
    ExecMemoryConsumptionDialog = [&](QDialog& dialog) {
        auto& dlg = static_cast<TdlgMemoryConsumption&>(dialog);
        EXPECT_EQ(fills, 0);
        EXPECT_TRUE(dlg.ActivityIndicator->isVisibleTo(&dlg));
        EXPECT_FALSE(dlg.grMemory->isVisibleTo(&dlg));
        EXPECT_EQ(dlg.LastUpdate, 0);

        // The display refresh after the cycle: the rows are far older than 10 s.
        state.Update = false;
        RefreshMemoryConsumptionIfDue(state, SourcesFn());
        EXPECT_EQ(fills, 1);
        EXPECT_TRUE(dlg.grMemory->isVisibleTo(&dlg));
        EXPECT_FALSE(dlg.ActivityIndicator->isVisibleTo(&dlg));

        // The limit is exclusive: at exactly 10000 ms after the fill nothing happens, at 10001 ms
        // the second fill comes.
        clock->advance(10000);
        RefreshMemoryConsumptionIfDue(state, SourcesFn());
        EXPECT_EQ(fills, 1) << "not before 10 s have passed";
        clock->advance(1);
        RefreshMemoryConsumptionIfDue(state, SourcesFn());
        EXPECT_EQ(fills, 2);
        // Closed with the title-bar button.
        return int(QDialog::Rejected);
    };
    OpenMemoryConsumption(state, SourcesFn());
    EXPECT_FALSE(state.ShowMemoryConsumption);
    RefreshMemoryConsumptionIfDue(state, SourcesFn());
    EXPECT_EQ(fills, 2) << "a closed window is not refreshed";
}

TEST_F(MemoryWindowFixture, AFailingFillStillShowsTheGrid)
{
    TdlgMemoryConsumption dlg(nullptr, false, false, false);
    EXPECT_EQ(dlg.mdMemory->rowCount(), 32);
    TMemoryConsumptionSources sources;
    sources.GridViewObjectSize = 1024;
    // The throw comes after "Databases" has been filled, so that row keeps 1 × 1024 bytes while
    // "Transactions" stays at zero.
    sources.GridRecordCount = [](const std::string& view) -> int {
        if (view == "tvTransactions") throw std::runtime_error("gone");
        return 1;
    };
    // The exception reaches the caller, yet the grid must already have replaced the indicator.
    EXPECT_THROW(dlg.Fill(sources), std::runtime_error);
    EXPECT_TRUE(dlg.grMemory->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.ActivityIndicator->isVisibleTo(&dlg));
    EXPECT_EQ(Shown(dlg, "Datagrid \"Databases\""), "1.00 KB");
    EXPECT_EQ(Shown(dlg, "Datagrid \"Transactions\""), "0 Byte");
}

TEST_F(MemoryWindowFixture, ByteSizesFollowTheLocale)
{
    EXPECT_EQ(TdlgMemoryConsumption::FormatByteSize(1023), "1,023 Byte");
    EXPECT_EQ(TdlgMemoryConsumption::FormatByteSize(1024), "1.00 KB");
    // One byte short of 1024 × 1024 is still shown in KB: 1023.999 rounds to 1,024.00, so rounding
    // does not move it to the next unit.
    EXPECT_EQ(TdlgMemoryConsumption::FormatByteSize(1048575), "1,024.00 KB");
}

TEST_F(MemoryWindowFixture, Screenshot)
{
    RUser u;
    u.User = "SYSDBA";
    state.UsersList.Add(u);
    TdlgMemoryConsumption dlg(nullptr, true, true, true);
    dlg.Fill(Sources());
    dlg.show();
    const QImage image = dlg.grab().toImage();
    ASSERT_FALSE(image.isNull());
    const QString dir = QStringLiteral(VARKEST_BINARY_DIR) + "/screenshots";
    // QImage::save does not create missing directories.
    QDir().mkpath(dir);
    EXPECT_TRUE(image.save(dir + "/memory_consumption.png"));
    // Compares a band near the top, rows 40 to 79, with one reference pixel. A band of a single
    // colour would mean that no grid content was painted there.
    const QRgb first = image.pixel(image.width() / 2, 60);
    bool varied = false;
    for (int x = 0; x < image.width() && !varied; x += 2)
        for (int y = 40; y < 80 && !varied; ++y) varied = image.pixel(x, y) != first;
    EXPECT_TRUE(varied);
}
