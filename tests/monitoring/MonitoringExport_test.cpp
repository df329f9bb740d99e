// Raw and automatic export of the record lists: the schedule, the xlsx read back (captions, types,
// formats, every record in list order), which lists the automatic export writes, and that a list a
// refresh worker is rewriting is read from its last published rows.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "monitoring/MonitoringExport.h"
#include "monitoring/MonitoringProfile.h"
#include "monitoring/MonitoringState.h"
#include "shell/ExportFile.h"
#include "shell/XlsxReadBack.h"

namespace {

// Feeds fixed clock times and hand-built records to the export code and checks what comes out. The
// schedule tests pass one state object through several calls of tiAutomaticExportTimer, so a call
// sees the flags that earlier ones left. The raw export tests fill a TMonitoringState, write one
// list to a temporary directory and read the file back, with captions in row 0 and records from
// row 1. AutomaticExport gets its columns and rows through two callbacks, so it runs without a
// grid. Times built here fall on 31.01.2025, hence 20250131 in the expected names.
QDateTime at(int h, int m, int s = 0) { return QDateTime(QDate(2025, 1, 31), QTime(h, m, s)); }

RAlarm alarm(int id, const std::string& typ)
{
    RAlarm a;
    a.ID = id;
    a.TimeStamp = Variant::fromDateTime(45688.5);  // 31.01.2025 12:00
    a.Typ = typ;
    // An explicit Null, as opposed to the Empty value behind the Details column; the export test
    // expects a blank cell for both.
    a.User = Variant::null();
    a.Attachment_ID = Variant::fromInt64(7000000000LL);
    a.ButtonColumn = true;
    return a;
}

// The alarm columns as the views would build them from the alarm view: ID, time stamp, type, user,
// the attachment ID as a large integer, the cancel column as a Boolean; Tag is the column ID.
std::vector<TRawExportColumn> alarmColumns()
{
    // The second member selects the record's field, while the position in this list sets the sheet
    // column. Details has ID 6 but lands in sheet column 4, and Abbruch has ID 7 but lands in
    // column 5.
    return {
        {"ID", 0, TExportColumnType::ectInteger, 0, 0},
        {"Datum / Zeit:", 1, TExportColumnType::ectDateTime, 0, 0},
        {"Type", 2, TExportColumnType::ectString, 140, 140},
        {"Benutzer", 3, TExportColumnType::ectString, 70, 70},
        {"Details", 6, TExportColumnType::ectFloat, 0, 0},  // Empty in the record: a blank cell
        {"Abbruch", 7, TExportColumnType::ectBoolean, 0, 0},
    };
}

}  // namespace

TEST(AutomaticExportSchedule, HourlySlotIsRequestedOnce)
{
    TAutomaticExportState state;
    std::vector<std::string> requested;
    // 13:59:50 is before the slot, 14:00:20 raises the request, 14:00:50 is still in minute 0 but
    // must not raise it again, and 14:01:20 is past the slot and clears expTimerCall.
    for (const QDateTime& t : {at(13, 59, 50), at(14, 0, 20), at(14, 0, 50), at(14, 1, 20)}) {
        // Reset before each call, so that a request seen afterwards comes from this call and not
        // from an earlier one.
        state.expRequestExport = false;
        tiAutomaticExportTimer(state, 1, "ZVK_Export", t);
        if (state.expRequestExport) requested.push_back(t.toString("hh:mm:ss").toStdString());
    }
    EXPECT_EQ(requested, std::vector<std::string>{"14:00:20"});
    // The name carries the slot's hour and minute without seconds; %s stays in place until the
    // name of a list is filled in.
    EXPECT_EQ(state.expFilenamePraefixDT, "ZVK_Export_%s_20250131_1400.xlsx");
    EXPECT_FALSE(state.expTimerCall) << "cleared once the slot has passed";
}

TEST(AutomaticExportSchedule, SlotsPerInterval)
{
    // The interval is a code, not a number of hours: 4 means every six hours, 5 every twelve and 6
    // midnight only. Codes outside 1 to 6 have no slots.
    const std::vector<std::pair<int, std::vector<int>>> cases{
        {1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
        {2, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22}},
        {3, {0, 3, 6, 9, 12, 15, 18, 21}},
        {4, {0, 6, 12, 18}},
        {5, {0, 12}},
        {6, {0}},
        {0, {}},
        {7, {}},
        {-1, {}},
    };
    for (const auto& [interval, hours] : cases) {
        std::vector<int> due;
        for (int h = 0; h < 24; ++h) {
            // Only minute 0 belongs to a slot, so minute 1 must be refused at every hour, whatever
            // the interval.
            EXPECT_FALSE(AutomaticExportSlotDue(interval, h, 1));
            if (AutomaticExportSlotDue(interval, h, 0)) due.push_back(h);
        }
        EXPECT_EQ(due, hours) << "interval " << interval;
    }
    // An unknown interval touches nothing, not even the slot flag.
    TAutomaticExportState state;
    // Set beforehand because a known interval clears the flag outside its slot; finding it still
    // set shows that code 7 is not merely treated as "not due".
    state.expTimerCall = true;
    tiAutomaticExportTimer(state, 7, "P", at(0, 0));
    EXPECT_TRUE(state.expTimerCall);
    EXPECT_FALSE(state.expRequestExport);
}

TEST(AutomaticExportSchedule, PendingRequestIsReplacedByTheLaterSlot)
{
    TAutomaticExportState state;
    tiAutomaticExportTimer(state, 1, "P", at(13, 0, 10));
    // A call between the slots clears expTimerCall, so the 14:00 slot can raise a request again.
    // expRequestExport is deliberately left alone here: the 13:00 request is still pending when
    // the later name replaces it.
    tiAutomaticExportTimer(state, 1, "P", at(13, 30));
    tiAutomaticExportTimer(state, 1, "P", at(14, 0, 10));
    EXPECT_TRUE(state.expRequestExport);
    EXPECT_EQ(state.expFilenamePraefixDT, "P_%s_20250131_1400.xlsx");
}

TEST(AutomaticExportSchedule, FileNames)
{
    TAutomaticExportState state;
    // Slashes become underscores while dots and the percent sign stay. Interval 6 is due at 0:00,
    // so this single call builds the name.
    tiAutomaticExportTimer(state, 6, "../up/100%", at(0, 0));
    EXPECT_EQ(state.expFilenamePraefixDT, ".._up_100%_%s_20250131_0000.xlsx") << "no way out of the directory";
    EXPECT_EQ(AutomaticExportFileMask("/tmp/exp", "P_%s_x.xlsx"), "/tmp/exp/P_%s_x.xlsx");
    // A separator is added only if the directory does not already end in one.
    EXPECT_EQ(AutomaticExportFileMask("/tmp/exp/", "P_%s_x.xlsx"), "/tmp/exp/P_%s_x.xlsx");
    // Only %s is replaced. The mask is not a printf format, so the percent sign in "100%_" and the
    // %d come through unchanged.
    EXPECT_EQ(ExportFileFromMask("/d/100%_%s_%d.xlsx", "Alarms"), "/d/100%_Alarms_%d.xlsx");
}

TEST(RawExport, EveryRecordWithItsTypeAndCaption)
{
    TMonitoringState state;
    state.AlarmsList.Add(alarm(1, "Slow statement"));
    RAlarm second = alarm(2, "Table scan");
    second.ButtonColumn = Variant("Abbruch");  // a text in a Boolean column is written as text
    state.AlarmsList.Add(second);

    QTemporaryDir dir;
    const std::string file = dir.filePath("alarms.xlsx").toStdString();
    WriteRawExport(file, alarmColumns(), ListRows(state, TExportList::Alarms));
    const XlsxSheet sheet = ReadXlsxBack(QString::fromStdString(file));
    ASSERT_TRUE(sheet.ok) << sheet.error.toStdString();
    EXPECT_EQ(sheet.name, QString("sheet1"));
    // One caption row plus two records; the checks below index up to row 2, so a shorter sheet has
    // to stop the test here.
    ASSERT_EQ(sheet.rows.size(), 3u);
    const QStringList captions{"ID", "Datum / Zeit:", "Type", "Benutzer", "Details", "Abbruch"};
    for (int c = 0; c < captions.size(); ++c) EXPECT_EQ(sheet.at(0, c).value, captions[c]);

    EXPECT_EQ(sheet.at(1, 0).type, QString("n"));
    EXPECT_EQ(sheet.at(1, 0).value, QString("1"));
    EXPECT_EQ(sheet.at(1, 0).format, QString("#,###,##0"));
    EXPECT_EQ(sheet.at(1, 1).type, QString("d"));
    EXPECT_EQ(sheet.at(1, 1).value, QString("2025-01-31T12:00:00"));
    EXPECT_EQ(sheet.at(1, 2).value, QString("Slow statement"));
    EXPECT_EQ(sheet.at(1, 3).type, QString("")) << "Null stays blank";
    EXPECT_EQ(sheet.at(1, 4).type, QString("")) << "Empty stays blank";
    // A Boolean is written as the text "true", not as a Boolean cell, which lets the column also
    // hold the text of the second record.
    EXPECT_EQ(sheet.at(1, 5).type, QString("s"));
    EXPECT_EQ(sheet.at(1, 5).value, QString("true"));
    EXPECT_EQ(sheet.at(2, 0).value, QString("2"));
    EXPECT_EQ(sheet.at(2, 5).value, QString("Abbruch"));
    // 140 / 7.0 gives 20, so a sheet width from 19 to 21 passes.
    EXPECT_NEAR(sheet.widths.at(2), 140 / 7.0, 1.0) << "string columns take the grid column's width";
}

TEST(RawExport, LargeIntegersAndFloatsKeepTheirValues)
{
    TMonitoringState state;
    RUser user;
    user.User = "SYSDBA";
    // Larger than 32 bits can hold, so a narrowing conversion on the way to the sheet would change
    // the value read back.
    user.Reads = Variant::fromInt64(7000000000LL);  // page count, not bytes
    user.TableScan = 12.5;
    state.UsersList.Add(user);
    QTemporaryDir dir;
    const std::string file = dir.filePath("users.xlsx").toStdString();
    const int reads = 4, tableScan = 10;  // column IDs of the users' data source
    WriteRawExport(file,
                   {{"Benutzer", 0, TExportColumnType::ectString, 80, 80},
                    {"Reads", reads, TExportColumnType::ectBigint, 0, 0},
                    {"Tablescan", tableScan, TExportColumnType::ectFloat, 0, 0}},
                   ListRows(state, TExportList::Users));
    const XlsxSheet sheet = ReadXlsxBack(QString::fromStdString(file));
    ASSERT_TRUE(sheet.ok) << sheet.error.toStdString();
    ASSERT_EQ(sheet.rows.size(), 2u);
    EXPECT_EQ(sheet.at(1, 0).value, QString("SYSDBA"));
    EXPECT_EQ(sheet.at(1, 1).value, QString("7000000000"));
    EXPECT_EQ(sheet.at(1, 2).value, QString("12.5"));
    EXPECT_EQ(sheet.at(1, 2).format, QString("#,###,##0.00"));
}

TEST(RawExport, WorkerCycleReadsThePublishedRows)
{
    TMonitoringState state;
    TMonitoringDataSources sources(state);
    state.AlarmsList.Add(alarm(1, "A"));
    // Publishes the list while it holds one record. The second record is added only afterwards, so
    // the list and the published rows differ, 2 against 1, and the counts show which of them was
    // read.
    sources.AlarmsDataSource.DataChanged();
    state.AlarmsList.Add(alarm(2, "B"));  // not yet told to the grid

    EXPECT_EQ(RowsForExport(state, sources, TExportList::Alarms).Count, 2) << "the list itself between cycles";
    // This flag alone switches the source of the rows; the list is not touched between the two
    // calls.
    state.Update = true;
    const TRawExportRows rows = RowsForExport(state, sources, TExportList::Alarms);
    EXPECT_EQ(rows.Count, 1) << "the published rows while a worker writes the list";
    EXPECT_EQ(rows.Value(0, 2).toString(), "A");
}

TEST(AutomaticExport, WritesEnabledListsWithRecordsAndSkipsFailures)
{
    TMonitoringState state;
    state.AlarmsList.Add(alarm(1, "A"));
    RDatabase db;
    db.Database_Name = "/db/x.fdb";
    state.DatabasesList.Add(db);
    RCompiledStatement cs;
    cs.Compiled_Statement_ID = 5;
    state.CompiledStatementsList.Add(cs);
    RUser user;
    user.User = "SYSDBA";
    state.UsersList.Add(user);
    RRole role;
    role.Role = "R";
    state.RolesList.Add(role);

    TMonitoringOptions options;
    // The other switches keep their defaults, which must be on for the alarms, roles and compiled
    // statements expected below.
    options.expUsers = false;
    QTemporaryDir dir;
    // A folder where the database file should go: that file cannot be written, the rest goes on.
    ASSERT_TRUE(QDir(dir.path()).mkdir("ZVK_Databases_1400.xlsx"));
    const std::string mask = AutomaticExportFileMask(dir.path().toStdString(), "ZVK_%s_1400.xlsx");
    // Every list gets the same single column, field 0 as text, so only the choice of lists and the
    // file handling matter here.
    const auto columns = [](TExportList) {
        return std::vector<TRawExportColumn>{{"Key", 0, TExportColumnType::ectString, 64, 64}};
    };
    const auto rows = [&](TExportList l) { return ListRows(state, l); };

    std::vector<std::string> written = AutomaticExport(mask, options, false, columns, rows);
    std::vector<std::string> names;
    // Compares bare file names, as the temporary directory differs from run to run.
    for (const auto& f : written) names.push_back(QFileInfo(QString::fromStdString(f)).fileName().toStdString());
    // Compiled statements need a 5.0 server, users are switched off, empty lists write nothing.
    EXPECT_EQ(names, (std::vector<std::string>{"ZVK_Alarms_1400.xlsx", "ZVK_Roles_1400.xlsx"}));

    written = AutomaticExport(mask, options, true, columns, rows);
    // Alarms, roles and now compiled statements; the database file fails again. The first two
    // already exist from the previous run and still have to be reported as written.
    EXPECT_EQ(written.size(), 3u);
    const XlsxSheet sheet = ReadXlsxBack(dir.filePath("ZVK_CompiledStatements_1400.xlsx"));
    ASSERT_TRUE(sheet.ok) << sheet.error.toStdString();
    ASSERT_EQ(sheet.rows.size(), 2u);
    EXPECT_EQ(sheet.at(1, 0).value, QString("5"));
}

TEST(ExportLists, LevelsViewsAndNames)
{
    ASSERT_EQ(ExportLists().size(), 11u);
    EXPECT_EQ(std::string(ExportLists().front().name), "Alarms");
    EXPECT_EQ(std::string(ExportListOfLevel("lvCompiled_Statements")->name), "CompiledStatements");
    EXPECT_EQ(std::string(ExportListOfLevel("lvSQL")->levelCaption), "SQL");
    // A level without an export list yields a null pointer, so callers must check the result
    // before reading its members.
    EXPECT_EQ(ExportListOfLevel("lvTableStats"), nullptr);
    EXPECT_TRUE(IsMasterExportView("tvRoles"));
    EXPECT_FALSE(IsMasterExportView("tvAttachments2"));
}
