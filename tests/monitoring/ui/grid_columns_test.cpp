// The column sets of the monitoring grids, written from the column tables: ID -> caption -> the
// record field the data source returns; the statistics block and its slots; the visible sets per
// server version after the visibility pass; stored layouts; the display texts.
#include <gtest/gtest.h>

#include <QLocale>
#include <QTemporaryDir>

#include "monitoring/AlarmClasses.h"
#include "monitoring/AttachmentsClasses.h"
#include "monitoring/ClientsClasses.h"
#include "monitoring/CompiledStatementsClasses.h"
#include "monitoring/DatabasesClasses.h"
#include "monitoring/ProcessesClasses.h"
#include "monitoring/RolesClasses.h"
#include "monitoring/SQLClasses.h"
#include "monitoring/StatementsClasses.h"
#include "monitoring/TableStatsClasses.h"
#include "monitoring/TransactionsClasses.h"
#include "monitoring/UsersClasses.h"
#include "monitoring/ui/MonitoringGridColumns.h"
#include "monitoring/ui/MonitoringGridLayout.h"
#include "monitoring/ui/MonitoringGridModel.h"
#include "platform/SettingsStore.h"

namespace {

// A row of an expected column set. The caption is compared with the column in the view, the field
// with the record layout, and the ID joins the two.
struct Expected {
    int id;
    const char* caption;
    const char* field;
};

// The IDs here count from 0 within the block and equal the array index. expectView adds the
// block's start to them, and the table statistics test indexes the array directly, so the order
// must stay as it is.
const Expected kBlock[23] = {
    {0, "Reads", "Reads"}, {1, "Writes", "Writes"}, {2, "Fetches", "Fetches"}, {3, "Marks", "Marks"},
    {4, "Used", "Used"}, {5, "Allocated", "Allocated"}, {6, "Table Scan", "TableScan"},
    {7, "Cache-Treffer-Verhältnis", "CacheHitRatio"}, {8, "Seq Reads", "Record_Seq_Reads"},
    {9, "Idx Reads", "Record_Idx_Reads"}, {10, "Inserts", "Record_Inserts"}, {11, "Updates", "Record_Updates"},
    {12, "Deletes", "Record_Deletes"}, {13, "Backouts", "Record_Backouts"}, {14, "Purges", "Record_Purges"},
    {15, "Expunges", "Record_Expunges"}, {16, "Locks", "Record_Locks"}, {17, "Waits", "Record_Waits"},
    {18, "Conflicts", "Record_Conflicts"}, {19, "Backversion Reads", "Backversion_Reads"},
    {20, "Fragment Reads", "Fragment_Reads"}, {21, "Rpt Reads", "Record_Rpt_Reads"}, {22, "IMGC", "Record_IMGC"},
};

// Checks a view against its own columns plus the 23 of the block. R appears in no parameter and
// has to be named by the caller. A failed ASSERT leaves this helper only; the calling test goes on
// with its next view.
template <class R>
void expectView(const TGridView& view, std::vector<Expected> own, int blockStart, int columnCount)
{
    // The own list is taken by value so that the block can be appended to it. With a start of 27,
    // Reads is expected at ID 27 and IMGC at 27 + 22 = 49.
    for (const auto& b : kBlock) own.push_back({blockStart + b.id, b.caption, b.field});
    // The loop below looks up expected IDs and would not notice a surplus column; the count does.
    ASSERT_EQ(static_cast<int>(view.columns.size()), columnCount) << view.name;
    const auto& layout = RecordTraits<R>::layout();
    for (const auto& e : own) {
        const TGridColumn* c = view.byId(e.id);
        // Asserted rather than expected because the next line dereferences the pointer.
        ASSERT_NE(c, nullptr) << view.name << " ID " << e.id;
        EXPECT_EQ(c->caption, e.caption) << view.name << " ID " << e.id;
        // The same ID must lead to a field in the record layout. Columns that share a caption can
        // be told apart by this check alone.
        const auto* field = layout.column(e.id);
        ASSERT_NE(field, nullptr) << view.name << " ID " << e.id;
        EXPECT_STREQ(field->name, e.field) << view.name << " ID " << e.id;
    }
}

// Builds all views for a server version. With pass set to false the columns stay as created, which
// a test needs when it restores stored layouts before the pass runs.
TMonitoringGridViews built(const char* version, bool fullPath = true, bool pass = true)
{
    TMonitoringGridViews v;
    const TGridVersion ver = GridVersionOf(version);
    CreateGridColumns(v, ver);
    if (pass) ApplyGridVisibilityPass(v, ver, fullPath);
    return v;
}

// Both ends are included: range(0, 17) gives 18 IDs. A start above the end gives an empty list.
std::vector<int> range(int from, int to)
{
    std::vector<int> r;
    for (int i = from; i <= to; ++i) r.push_back(i);
    return r;
}

// A column that does not exist counts as not visible, so a false result alone does not prove that
// the column is there.
bool visible(const TGridView& v, int id) { return v.byId(id) && v.byId(id)->visible; }

}  // namespace

TEST(GridColumns, DatabasesTransactionsAndAlarms)
{
    const auto v = built("5.0");
    // 27 own columns with IDs 0 to 26, then the block from 27 to 49, which makes 50.
    expectView<RDatabase>(v.tvDatabases,
                          {{0, "Database Name", "Database_Name"}, {1, "Page Size", "Page_Size"},
                           {2, "ODS-Major", "ODS_Major"}, {3, "ODS-Minor", "ODS_Minor"},
                           {4, "Oldest Transaction", "Oldest_Transaction"}, {5, "Oldest Active", "Oldest_Active"},
                           {6, "Oldest Snapshot", "Oldest_Snapshot"}, {7, "Next Transaction", "Next_Transaction"},
                           {8, "Page Buffers", "Page_Buffers"}, {9, "SQL Dialect", "Sql_Dialect"},
                           {10, "Shutdown Mode", "Shutdown_Mode_Desc"}, {11, "Sweep Intervall", "Sweep_Interval"},
                           {12, "Read Only", "Read_Only"}, {13, "Forced Writes", "Forced_Writes"},
                           {14, "Reserve Space", "Reserve_Space"}, {15, "Creation Date", "Creation_Date"},
                           {16, "Pages", "Pages"}, {17, "Backup State", "Backup_State_Desc"},
                           {18, "Crypt Page", "Crypt_Page"}, {19, "Owner", "Owner"},
                           {20, "Sec. Database", "Sec_Database"}, {21, "Crypt State", "Crypt_State_Desc"},
                           {22, "GUID", "GUID"}, {23, "File-ID", "File_ID"},
                           {24, "Next Attachment", "Next_Attachment"}, {25, "Next Statement", "Next_Statement"},
                           {26, "Replica Mode", "Replica_Mode_Desc"}},
                          27, 50);
    // IDs 2 and 3 are both captioned "State"; the first reads State, the second State_Desc. Mixing
    // them up would show only in the field comparison.
    expectView<RTransaction>(v.tvTransactions,
                             {{0, "Transaction-ID", "Transaction_ID"}, {1, "Attachment-ID", "Attachment_ID"},
                              {2, "State", "State"}, {3, "State", "State_Desc"}, {4, "Timestamp", "TimeStamp"},
                              {5, "TOP Transaction", "Top_Transaction"},
                              {6, "Oldest Transaction", "Oldest_Transaction"}, {7, "Oldest Active", "Oldest_Active"},
                              {8, "Isolation Mode", "Isolation_Mode_Desc"}, {9, "Lock Timeout", "Lock_Timeout"},
                              {10, "Read Only", "Read_Only"}, {11, "Auto Commit", "Auto_Commit"},
                              {12, "Auto Undo", "Auto_Undo"}},
                             13, 36);
    // Slots and columns are counted separately: 38 slots stand beside 36 columns, and slot 36
    // leads to no column. Code that goes through the slots has to expect a null result.
    EXPECT_EQ(v.tvTransactions.slotIds.size(), 38u);
    EXPECT_EQ(v.tvTransactions.bySlot(36), nullptr);

    // The alarms have no statistics block, so their eight columns are compared here and not
    // through expectView, which would append one.
    const Expected alarms[] = {{0, "ID", "ID"},           {1, "Datum / Zeit:", "TimeStamp"}, {2, "Type", "Typ"},
                               {3, "Benutzer", "User"},   {4, "Prozess", "Process"},         {5, "Client-IP", "ClientIP"},
                               {6, "Details", "Details"}, {7, "Abbruch", "ButtonColumn"}};
    ASSERT_EQ(v.tvAlarms.columns.size(), 8u);
    for (const auto& e : alarms) {
        EXPECT_EQ(v.tvAlarms.byId(e.id)->caption, e.caption);
        EXPECT_STREQ(RecordTraits<RAlarm>::layout().column(e.id)->name, e.field);
    }
    // The latest alarm comes first.
    EXPECT_EQ(v.tvAlarms.byId(1)->sort, TSortDirection::Descending);
    EXPECT_FALSE(visible(v.tvAlarms, 0));
    EXPECT_FALSE(visible(v.tvAlarms, 7)) << "the pass hides the cancel column";
    // The handler is held as a name, so a renamed handler has to be renamed in the column as well.
    EXPECT_EQ(v.tvAlarms.byId(7)->properties, "tvAlarmsCancelButtonGetProperties");
}

TEST(GridColumns, AttachmentsAndStatements)
{
    const auto v = built("5.0");
    // One list serves both attachment views: they agree in IDs, captions and fields and differ in
    // widths, as the Role column shows below.
    const std::vector<Expected> att = {
        {0, "Attachment-ID", "Attachment_ID"}, {1, "Server-PID", "Server_PID"}, {2, "State", "State"},
        {3, "State", "State_Desc"}, {4, "Attachment Name", "Attachment_Name"}, {5, "User", "User"},
        {6, "Role", "Role"}, {7, "Remote Protocol", "Remote_Protocol"}, {8, "Remote Address", "Remote_Address"},
        {9, "Remote-PID", "Remote_PID"}, {10, "Characterset", "Character_Set_Name"}, {11, "Timestamp", "TimeStamp"},
        {12, "Garbage Collection", "Garbage_Collection"}, {13, "Remote Process", "Remote_Process"},
        {14, "Remote Process", "Remote_Process_Desc"}, {15, "Client Version", "Client_Version"},
        {16, "Remote Version", "Remote_Version"}, {17, "Remote Host", "Remote_Host"},
        {18, "Remote OS User", "Remote_OS_User"}, {19, "Auth. Methode", "Auth_Method"},
        {20, "System Flag", "System_Flag_Desc"}, {21, "Idle Timeout", "Idle_Timeout"}, {22, "Idle Timer", "Idle_Timer"},
        {23, "Statement Timeout", "Statement_Timeout"}, {24, "Wire Compressed", "Wire_Compressed"},
        {25, "Wire Encrypted", "Wire_Encrypted"}, {26, "Wire Crypt Plugin", "Wire_Crypt_Plugin"},
        {27, "Session Timezone", "Session_Timezone"}, {28, "Parallel Workers", "Parallel_Workers"}};
    // 29 own columns and 23 of the block give 52; the block starts at ID 29.
    expectView<RAttachment>(v.tvAttachments, att, 29, 52);
    expectView<RAttachment>(v.tvAttachments2, att, 29, 52);
    EXPECT_EQ(v.tvAttachments.byId(6)->width, 85);
    EXPECT_EQ(v.tvAttachments2.byId(6)->width, 80);
    EXPECT_EQ(v.tvAttachments2.byId(3)->cellDraw, "tvAttachments2STATE_DESCCustomDrawCell");
    EXPECT_EQ(v.tvAttachments.byId(0)->valueType, TColumnValueType::LargeInt);

    // The three texts appear twice under equal captions, IDs 6 to 8 on the plain fields and 9 to
    // 11 on the fields ending in 2. The order of the IDs decides which form a column shows.
    const std::vector<Expected> st = {
        {0, "Statement-ID", "Statement_ID"}, {1, "Attachment-ID", "Attachment_ID"},
        {2, "Transaction-ID", "Transaction_ID"}, {3, "State", "State"}, {4, "State", "State_Desc"},
        {5, "Timestamp", "TimeStamp"}, {6, "SQL-Text", "SQL_Text"}, {7, "Execution Plan", "Execution_Plan"},
        {8, "Explained Plan", "Explained_Plan"}, {9, "SQL-Text", "SQL_Text2"}, {10, "Execution Plan", "Execution_Plan2"},
        {11, "Explained Plan", "Explained_Plan2"}, {12, "Statement Timeout", "Statement_Timeout"},
        {13, "Statement Timer", "Statement_Timer"}, {14, "Comiled Statement-ID", "Compiled_Statement_ID"}};
    // The block starts at 15, so Reads is column 15 and Writes column 16 in both statement views.
    expectView<RStatement>(v.tvStatements, st, 15, 38);
    expectView<RStatement>(v.tvStatements2, st, 15, 38);
    EXPECT_EQ(v.tvStatements.byId(0)->sort, TSortDirection::Ascending);
    EXPECT_EQ(v.tvStatements2.byId(0)->sort, TSortDirection::None) << "the detail statements keep their list order";
    EXPECT_EQ(v.tvStatements.byId(14)->valueType, TColumnValueType::LargeInt) << "IDs held as 64 bits";
}

TEST(GridColumns, CompiledStatementsAggregatesTableStatsAndSql)
{
    // The compiled statement views have columns on 5.0 but none on 4.0, so an older version would
    // fail at the column count.
    const auto v = built("5.0");
    expectView<RCompiledStatement>(v.tvCompiled_Statements,
                                   {{0, "Compiled Statement-ID", "Compiled_Statement_ID"}, {1, "SQL-Text", "SQL_Text"},
                                    {2, "SQL-Text", "SQL_Text2"}, {3, "Explained Plan", "Explained_Plan"},
                                    {4, "Explained Plan", "Explained_Plan2"}, {5, "Object Name", "Object_Name"},
                                    {6, "Object Type", "Object_Type"}, {7, "Package Name", "Package_Name"}},
                                   8, 31);
    // The block of this view covers IDs 8 to 30. Used is entry 4 and Allocated entry 5, which
    // gives 8 + 4 = 12 and 8 + 5 = 13.
    std::vector<int> shownOfBlock;
    for (int id = 8; id <= 30; ++id)
        if (visible(v.tvCompiled_Statements2, id)) shownOfBlock.push_back(id);
    EXPECT_EQ(shownOfBlock, (std::vector<int>{12, 13})) << "only Used and Allocated";
    // ID 14 is 8 + 6, the Table Scan column of the block, and it has no drawing handler here.
    EXPECT_TRUE(v.tvCompiled_Statements.byId(14)->cellDraw.empty());

    // The three counts follow the key column at ID 0 in the user, client and role views. The
    // process view has two more columns ahead of them, so its counts begin at 3 and are written
    // out there.
    const std::vector<Expected> counts = {{1, "Attachments", "Attachment"}, {2, "Transactions", "Transaction"},
                                          {3, "Statements", "Statement"}};
    // Puts the key column in front of the shared counts and returns a fresh list for each call.
    auto with = [&](Expected key) {
        std::vector<Expected> e{key};
        e.insert(e.end(), counts.begin(), counts.end());
        return e;
    };
    expectView<RUser>(v.tvUsers, with({0, "Benutzer", "User"}), 4, 27);
    expectView<RClient>(v.tvClients, with({0, "Remote Address", "Client"}), 4, 27);
    expectView<RRole>(v.tvRoles, with({0, "Role", "Role"}), 4, 27);
    expectView<RProcesse>(v.tvProcesses,
                          {{0, "Prozess-ID", "PID"}, {1, "Prozess", "Processe"}, {2, "Prozess", "Processe2"},
                           {3, "Attachments", "Attachment"}, {4, "Transactions", "Transaction"},
                           {5, "Statements", "Statement"}},
                          6, 29);

    // The table statistics keep the block's slots beside their closed-up IDs.
    const TGridView& ts = v.tvTableStats;
    // The name column and 16 of the block's 23 entries.
    ASSERT_EQ(ts.columns.size(), 17u);
    // The leading blank belongs to the caption.
    EXPECT_EQ(ts.byId(0)->caption, " Tabellenname");
    EXPECT_EQ(ts.statisticsStart, 1);
    // A slot is the block entry plus the start of 1. The entries Reads to Allocated (slots 1 to 6)
    // and the cache hit ratio (slot 8) have no column here, while Table Scan between them keeps
    // slot 7.
    for (int slot : {1, 2, 3, 4, 5, 6, 8}) EXPECT_EQ(ts.bySlot(slot), nullptr) << slot;
    EXPECT_EQ(ts.bySlot(7)->ID, 1);
    EXPECT_EQ(ts.bySlot(7)->caption, "Table Scan");
    // Slot 9 is entry 8, Seq Reads. Its column follows Table Scan directly and so has ID 2: the
    // IDs close the gap that the slots leave open.
    EXPECT_EQ(ts.bySlot(9)->ID, 2);
    EXPECT_EQ(ts.bySlot(23)->caption, "IMGC");
    // From ID 2 on, the entry is the ID plus 6: ID 2 reads entry 8 and ID 16 entry 22. ID 1 would
    // land on entry 7, the cache hit ratio, and is therefore named separately.
    for (int id = 1; id <= 16; ++id)
        EXPECT_STREQ(RecordTraits<RTableStats>::layout().column(id)->name,
                     id == 1 ? "TableScan" : kBlock[id + 6].field);

    std::vector<Expected> sql = {
        {0, "Executions", "Executions"}, {1, "Last Execution Time", "Last_ExecutionTime"},
        {2, "Average Execution Time", "Avg_ExecutionTime"}, {3, "Total Execution Time", "Tot_ExecutionTime"},
        {4, "SQL-Text", "SQL_Text"}, {5, "Execution Plan", "Execution_Plan"}, {6, "Explained Plan", "Explained_Plan"},
        {7, "SQL-Text", "SQL_Text2"}, {8, "Execution Plan", "Execution_Plan2"}, {9, "Explained Plan", "Explained_Plan2"},
        {10, "Remote Host", "RemoteHost"}};
    // 11 own columns and the block reach ID 33. The count of 49 includes 15 averages at IDs 34 to
    // 48, which expectView counts but does not compare; the first and the last of them are checked
    // below.
    expectView<RSQL>(v.tvSQL, sql, 11, 49);
    // The averages begin with Seq Reads, block entry 8, and end with IMGC, entry 22. Entry k
    // therefore has its average at ID k + 26: 8 gives 34 and 22 gives 48.
    EXPECT_EQ(v.tvSQL.byId(34)->caption, "Avg Seq Reads");
    EXPECT_STREQ(RecordTraits<RSQL>::layout().column(34)->name, "Avg_Record_Seq_Reads");
    EXPECT_EQ(v.tvSQL.byId(48)->caption, "Avg IMGC");
    EXPECT_STREQ(RecordTraits<RSQL>::layout().column(48)->name, "Avg_Record_IMGC");
    // The statement executed last comes first.
    EXPECT_EQ(v.tvSQL.byId(1)->sort, TSortDirection::Descending);
}

// The views themselves exist on an older server too, just without columns, so code that goes
// through all views must cope with an empty one.
TEST(GridColumns, CompiledStatementViewsHaveNoColumnsBelow50)
{
    const auto v = built("4.0");
    EXPECT_TRUE(v.tvCompiled_Statements.columns.empty());
    EXPECT_TRUE(v.tvCompiled_Statements2.columns.empty());
}

TEST(GridColumns, VisibleSetsPerServerVersion)
{
    // Four of the lists hold only IDs below the view's block. The table statistics list covers the
    // whole view, its statistics included.
    struct Case {
        const char* version;
        std::vector<int> databases, attachmentsOwn, statementsOwn, sqlOwn, tableStats;
    };
    // The table statistics grow with the block's gates: on 2.5 they end at ID 9 (Expunges), on 3.0
    // at 15 (Rpt Reads) and on 4.0 at 16 (IMGC).
    const Case cases[] = {
        {"2.5", range(0, 17), {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, {0, 1, 2, 4, 5, 6, 7},
         {0, 1, 2, 3, 4, 5}, range(0, 9)},
        {"3.0", range(0, 20), {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18, 19, 20},
         {0, 1, 2, 4, 5, 6, 7, 8}, {0, 1, 2, 3, 4, 5, 6, 10}, range(0, 15)},
        {"4.0", range(0, 26), {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26},
         {0, 1, 2, 4, 5, 6, 7, 8, 12, 13}, {0, 1, 2, 3, 4, 5, 6, 10}, range(0, 16)},
        {"5.0", range(0, 26), range(0, 28), {0, 1, 2, 4, 5, 6, 7, 8, 12, 13, 14}, {0, 1, 2, 3, 4, 5, 6, 10},
         range(0, 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const auto v = built(c.version);
        // Cuts the block off, since it has its own checks further down. The order of the IDs is
        // compared too, so they have to come back ascending.
        auto own = [](const TGridView& view, int blockStart) {
            std::vector<int> ids;
            for (int id : view.visibleIds())
                if (id < blockStart) ids.push_back(id);
            return ids;
        };
        // Only the 5.0 list, written as a full range, contains 2 and 14; for the others the two
        // removals change nothing. 2 is the raw state, and 14 gives way to 13 because these views
        // are built with the full path option.
        auto attachments = c.attachmentsOwn;
        attachments.erase(std::remove(attachments.begin(), attachments.end(), 2), attachments.end());
        attachments.erase(std::remove(attachments.begin(), attachments.end(), 14), attachments.end());
        EXPECT_EQ(own(v.tvDatabases, 27), c.databases);
        EXPECT_EQ(own(v.tvAttachments, 29), attachments);
        EXPECT_EQ(own(v.tvStatements, 15), c.statementsOwn);
        EXPECT_EQ(own(v.tvSQL, 11), c.sqlOwn);
        EXPECT_EQ(v.tvTableStats.visibleIds(), c.tableStats);

        // The record-statistics part of every block: up to Expunges always, Locks to Rpt Reads on 3.0, IMGC on 4.0.
        const TGridVersion ver = GridVersionOf(c.version);
        // The block starts at 27, 13, 4 and 4 in these views, so the gates are checked relative to
        // each view's own start.
        for (const TGridView* view : {&v.tvDatabases, &v.tvTransactions, &v.tvUsers, &v.tvRoles}) {
            const TGridView& t = *view;
            const int s = t.statisticsStart;
            EXPECT_TRUE(visible(t, s + 15)) << t.name;
            // Entries 16 to 21 appear and disappear together. In the databases view these are IDs
            // 43 to 48, with IMGC following at 49.
            for (int k = 16; k <= 21; ++k) EXPECT_EQ(visible(t, s + k), ver.FB_Version_Greater_or_Equal_30) << t.name;
            EXPECT_EQ(visible(t, s + 22), ver.FB_Version_Greater_or_Equal_40) << t.name;
        }
        // The average of IMGC follows the same gate as IMGC itself.
        EXPECT_EQ(visible(v.tvSQL, 48), ver.FB_Version_Greater_or_Equal_40);
    }
}

// The process is held in two columns with the same caption, one per form. Exactly one of each pair
// may be visible, or the grid would show the caption twice or not at all.
TEST(GridColumns, ProcessColumnFormFollowsTheFullPathOption)
{
    for (bool fullPath : {true, false}) {
        const auto v = built("3.0", fullPath);
        EXPECT_EQ(visible(v.tvAttachments, 13), fullPath);
        EXPECT_EQ(visible(v.tvAttachments, 14), !fullPath);
        EXPECT_EQ(visible(v.tvAttachments2, 13), fullPath);
        EXPECT_EQ(visible(v.tvProcesses, 1), fullPath);
        EXPECT_EQ(visible(v.tvProcesses, 2), !fullPath);
    }
}

TEST(GridColumns, StoredLayoutsRestoreByIdAndThePassForcesTheGates)
{
    // The directory is deleted when the test ends, so the settings file lives just as long as both
    // stores need it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = (dir.path() + "/settings.ini").toStdString();
    const std::string caption = "localhost:/data/employee.fdb";

    // Stored while a 4.0 server was watched: IMGC and GUID shown, "Page Size" hidden and widened, Pages first.
    {
        // The inner block ends the first store before the file is opened again, so what is read
        // later comes from the file and not from the first store's memory.
        auto v = built("4.0");
        TGridView& db = v.tvDatabases;
        db.byId(22)->visible = true;
        db.byId(49)->visible = true;
        db.byId(1)->visible = false;
        db.byId(1)->width = 123;
        db.byId(16)->position = -1;
        ApplyGridLayout(db, SerializeGridLayout(db));  // normalise positions
        // Gives Pages position 0, moves IDs 0 to 15 up by one to 1 to 16 and leaves 17 to 49 at
        // their own number. Each position from 0 to 49 is taken exactly once.
        for (auto& c : db.columns) c.position = c.ID == 16 ? 0 : c.ID + (c.ID < 16 ? 1 : 0);
        FileSettingsStore store(file);
        // The compiled statement views have no columns on 4.0 and are stored like the others.
        for (TGridView* view : v.all()) StoreGridLayout(store, caption, *view);
    }
    FileSettingsStore store(file);
    // Built without the pass, since the restore has to come first. In the reverse order the stored
    // layout would bring IMGC back on a server that does not have it.
    auto v = built("3.0", true, false);
    for (TGridView* view : v.all()) RestoreGridLayout(store, caption, *view);
    ApplyGridVisibilityPass(v, GridVersionOf("3.0"), true);

    const TGridView& db = v.tvDatabases;
    EXPECT_FALSE(visible(db, 49)) << "IMGC is forced hidden on 3.0";
    // A new 3.0 view does not show GUID, yet the stored choice survives the pass: the pass forces
    // some columns only and leaves this one to the layout.
    EXPECT_TRUE(visible(db, 22)) << "GUID stays as stored";
    EXPECT_FALSE(visible(db, 1));
    EXPECT_EQ(db.byId(1)->width, 123);
    EXPECT_EQ(db.byId(16)->position, 0);
    // Moved from 0 to 1 because Pages took the first place.
    EXPECT_EQ(db.byId(0)->position, 1);
    // The caption of the connection and the name of the view both go into the key, which keeps the
    // layouts of different databases apart.
    EXPECT_TRUE(store.readString(GridLayoutKey(caption, "tvDatabases"), "Layout").has_value());
    EXPECT_TRUE(store.keyExists("Software\\dunmoor\\varkest\\gridview\\" + caption + "\\databases\\"));
}

// The return value tells whether the text is a readable layout, not whether any column matched.
// Entries for unknown IDs are passed over, and an unreadable text gives false.
TEST(GridColumns, LayoutsOfOtherColumnSetsCannotDamageAView)
{
    auto v5 = built("5.0");
    auto v4 = built("4.0");
    // A compiled-statement layout with 31 columns into a view without columns, and an empty one back.
    EXPECT_TRUE(ApplyGridLayout(v4.tvCompiled_Statements, SerializeGridLayout(v5.tvCompiled_Statements)));
    EXPECT_TRUE(v4.tvCompiled_Statements.columns.empty());
    const auto before = v5.tvCompiled_Statements.visibleIds();
    EXPECT_TRUE(ApplyGridLayout(v5.tvCompiled_Statements, SerializeGridLayout(v4.tvCompiled_Statements)));
    // Columns that the layout does not mention keep their visibility.
    EXPECT_EQ(v5.tvCompiled_Statements.visibleIds(), before);
    EXPECT_FALSE(ApplyGridLayout(v5.tvDatabases, "<xml>blob</xml>"));
    // The first line is accepted as a header, but the entry after it is not numeric, so a good
    // header alone is not enough.
    EXPECT_FALSE(ApplyGridLayout(v5.tvDatabases, "varkest-grid-layout 1\n3 x"));
}

TEST(GridColumns, DisplayTexts)
{
    // The expected texts use the decimal comma and the grouping dot. The default locale applies to
    // the whole process and is set back at the end; the loop uses EXPECT, which does not leave the
    // test before that.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto v = built("4.0");
    const TGridView& db = v.tvDatabases;
    // Reads is a count of pages and is multiplied by the page size, while Used at 27 + 4 = 31 is
    // already in bytes.
    const TGridColumn& reads = *db.byId(27);
    const TGridColumn& used = *db.byId(31);
    struct Case {
        const TGridColumn* column;
        QVariant raw;
        int64_t pageSize;
        const char* text;
    };
    // 3 pages of 4096 bytes are 12288 bytes, or 12,00 KB. Used stays at 1,00 MB although a page
    // size of 8192 is passed. 2^30 pages of 1024 bytes are 2^40 bytes, which needs 64-bit
    // arithmetic. A missing value gives an empty text, unlike zero. Transaction numbers are
    // grouped, the dialect is not.
    const Case cases[] = {
        {&reads, QVariant(3), 4096, "12,00 KB"},
        {&reads, QVariant(0), 4096, "0 Byte"},
        {&reads, QVariant(), 4096, ""},
        {&used, QVariant(1048576), 8192, "1,00 MB"},
        {&reads, QVariant(qlonglong(1) << 30), 1024, "1,00 TB"},
        {db.byId(33), QVariant(12.34), 0, "12,3 %"},
        {db.byId(4), QVariant(qlonglong(1234567)), 0, "1.234.567"},
        {db.byId(9), QVariant(3), 0, "3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TGridColumnModel::displayText(*c.column, c.raw, c.pageSize).toStdString(), c.text)
            << c.column->caption << " " << c.raw.toString().toStdString();
    QLocale::setDefault(QLocale::c());
}
