// Each record's column IDs against the fields they must show, written from the record tables:
// every field gets a distinct value, so a column wired to the wrong field cannot go unnoticed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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

namespace {

// Marks a field that belongs to the record table but has no column. expectColumns still fills and
// counts such a field, and leaves out just the comparison of a shown value.
constexpr int hidden = -1;

// Pairs a column ID with a closure over one field of R. The std::function hides the field's type,
// so Variant, text, double, integer and bool fields can sit in one vector.
template <class R>
struct Col {
    int id;
    std::function<Variant(R&, int)> fill;  // stores a value made from the seed, returns what GetValue must give
};

// The overloads of col pick the filler by the field's type. R is named by the caller and C is
// deduced separately, because for a member inherited from a base class &R::Member has the base as
// its class; with a single parameter such fields would not match.
template <class R, class C>
Col<R> col(int id, Variant C::*m)
{
    // The assignment yields the stored value, which is returned as the expectation: seed 1 gives
    // 17, seed 2 gives 27.
    return {id, [m](R& r, int seed) { return (r.*m) = Variant(seed * 10 + 7); }};
}
// A text field is expected back as a text Variant with the same characters, such as "text 5" for
// seed 5.
template <class R, class C>
Col<R> col(int id, SharedText C::*m)
{
    return {id, [m](R& r, int seed) {
                std::string t = "text " + std::to_string(seed);
                r.*m = t;
                return Variant(t);
            }};
}
// A double field has to come back typed as a date and time, not as a plain number. Seed 3 stores
// 3.25; a quarter is exact in binary, so comparing with == needs no tolerance.
template <class R, class C>
Col<R> col(int id, double C::*m)
{
    return {id, [m](R& r, int seed) {
                r.*m = seed + 0.25;
                return Variant::fromDateTime(seed + 0.25);
            }};
}
// Integers end in 3 where Variant fields end in 7: seed 4 gives 43 here and 47 there. A mix-up
// between the two kinds therefore shows even apart from the seed.
template <class R, class C>
Col<R> col(int id, int32_t C::*m)
{
    return {id, [m](R& r, int seed) { return Variant(static_cast<int>(r.*m = seed * 10 + 3)); }};
}
// The seed goes unused, as a bool has no room for a value per field: the column is expected to
// read true.
template <class R, class C>
Col<R> col(int id, bool C::*m)
{
    return {id, [m](R& r, int) { return Variant(r.*m = true); }};
}

// Takes the second list by value so that callers can pass a braced list; R is then deduced from
// cols alone.
template <class R>
void append(std::vector<Col<R>>& cols, std::vector<Col<R>> more)
{
    cols.insert(cols.end(), more.begin(), more.end());
}

// Lays fifteen counters on consecutive IDs, first to first + 14, so whatever follows starts at
// first + 15. With first = 19, as for RSQL, they fill 19 to 33 and the next column is 34. The
// order written here is the expected column order in each record that uses it.
template <class R>
std::vector<Col<R>> recordCounters(int first)
{
    return {col<R>(first, &R::Record_Seq_Reads), col<R>(first + 1, &R::Record_Idx_Reads),
            col<R>(first + 2, &R::Record_Inserts), col<R>(first + 3, &R::Record_Updates),
            col<R>(first + 4, &R::Record_Deletes), col<R>(first + 5, &R::Record_Backouts),
            col<R>(first + 6, &R::Record_Purges), col<R>(first + 7, &R::Record_Expunges),
            col<R>(first + 8, &R::Record_Locks), col<R>(first + 9, &R::Record_Waits),
            col<R>(first + 10, &R::Record_Conflicts), col<R>(first + 11, &R::Backversion_Reads),
            col<R>(first + 12, &R::Fragment_Reads), col<R>(first + 13, &R::Record_Rpt_Reads),
            col<R>(first + 14, &R::Record_IMGC)};
}

// Eight I/O and cache columns followed by the fifteen counters, 23 IDs in all. Called with 27 it
// covers 27 to 34 and then 35 to 49. R must have all of these members under these names, or the
// instantiation does not compile.
template <class R>
std::vector<Col<R>> statisticsBlock(int first)
{
    std::vector<Col<R>> cols{col<R>(first, &R::Reads),         col<R>(first + 1, &R::Writes),
                             col<R>(first + 2, &R::Fetches),   col<R>(first + 3, &R::Marks),
                             col<R>(first + 4, &R::Used),      col<R>(first + 5, &R::Allocated),
                             col<R>(first + 6, &R::TableScan), col<R>(first + 7, &R::CacheHitRatio)};
    append(cols, recordCounters<R>(first + 8));
    return cols;
}

// Checks a record's layout in both directions: each listed column must show its field, and the
// layout may hold no column or field that the list lacks. The order of the list only decides which
// seed a field gets, so hidden entries may stand anywhere in it.
template <class R>
void expectColumns(const std::vector<Col<R>>& cols)
{
    const auto& layout = RecordTraits<R>::layout();
    R record{};
    std::vector<std::pair<int, Variant>> expected;
    int seed = 1;
    // All fields are filled before the first one is read. A column wired to another field, even a
    // hidden one, then meets that field's value instead of a blank one, and the comparison fails.
    for (const auto& c : cols) expected.emplace_back(c.id, c.fill(record, seed++));

    int shown = 0;
    for (const auto& [id, value] : expected) {
        if (id == hidden) continue;
        ++shown;
        const Variant got = layout.value(record, id);
        // The type is compared on its own, so the check does not rest on how == treats Variants of
        // different types.
        EXPECT_EQ(got.type(), value.type()) << "column " << id;
        EXPECT_TRUE(got == value) << "column " << id << ": got " << got.displayText() << ", want "
                                  << value.displayText();
    }
    // Since each ID from the list was read above, a larger column count means a column nobody
    // listed, and a smaller one means a listed ID outside the table.
    EXPECT_EQ(layout.columnCount(), shown) << "column IDs run from 0 without gaps";
    // Hidden entries count here. A field added to a record table must therefore be added to its
    // test as well, with hidden as its ID if it has no column.
    EXPECT_EQ(layout.fields().size(), cols.size()) << "every field is in the table";
    // The IDs just outside the range, one past the last column and one before the first, must give
    // Empty. For 50 columns these are 50 and -1.
    EXPECT_TRUE(layout.value(record, shown).isEmpty());
    EXPECT_TRUE(layout.value(record, -1).isEmpty());

    // A fresh record shows Empty in every value-cell column.
    const R fresh{};
    // Columns of other types are passed over because their defaults are not Empty: an unset start
    // time is still a date and an unset text is still a text. The Attachment and Statement tests
    // check those two cases.
    for (int id = 0; id < layout.columnCount(); ++id)
        if (layout.column(id)->type == FieldType::Value) EXPECT_TRUE(layout.value(fresh, id).isEmpty()) << id;
}

}  // namespace

// Four codes (shutdown mode, backup state, crypt state and replica mode) are hidden while their
// _Desc fields take the column. Numbering therefore runs on across the hidden entries: Sql_Dialect
// is 9 and Shutdown_Mode_Desc is 10.
TEST(RecordColumns, Database)
{
    using R = RDatabase;
    std::vector<Col<R>> cols{
        col<R>(0, &R::Database_Name), col<R>(1, &R::Page_Size), col<R>(hidden, &R::Stat_ID),
        col<R>(2, &R::ODS_Major), col<R>(3, &R::ODS_Minor), col<R>(4, &R::Oldest_Transaction),
        col<R>(5, &R::Oldest_Active), col<R>(6, &R::Oldest_Snapshot), col<R>(7, &R::Next_Transaction),
        col<R>(8, &R::Page_Buffers), col<R>(9, &R::Sql_Dialect), col<R>(hidden, &R::Shutdown_Mode),
        col<R>(10, &R::Shutdown_Mode_Desc), col<R>(11, &R::Sweep_Interval), col<R>(12, &R::Read_Only),
        col<R>(13, &R::Forced_Writes), col<R>(14, &R::Reserve_Space), col<R>(15, &R::Creation_Date),
        col<R>(16, &R::Pages), col<R>(hidden, &R::Backup_State), col<R>(17, &R::Backup_State_Desc),
        col<R>(18, &R::Crypt_Page), col<R>(19, &R::Owner), col<R>(20, &R::Sec_Database),
        col<R>(hidden, &R::Crypt_State), col<R>(21, &R::Crypt_State_Desc), col<R>(22, &R::GUID),
        col<R>(23, &R::File_ID), col<R>(24, &R::Next_Attachment), col<R>(25, &R::Next_Statement),
        col<R>(hidden, &R::Replica_Mode), col<R>(26, &R::Replica_Mode_Desc)};
    // IDs 0 to 26 are used up above, so the block starts at 27 and ends at 49. A new column placed
    // before it shifts this number and each later ID.
    append(cols, statisticsBlock<R>(27));
    cols.push_back(col<R>(hidden, &R::ExecutionTime));
    expectColumns(cols);
}

// State is shown next to its description, in columns 2 and 3, whereas Isolation_Mode is hidden and
// only its description has a column. The statistics block takes 13 to 35.
TEST(RecordColumns, Transaction)
{
    using R = RTransaction;
    std::vector<Col<R>> cols{
        col<R>(0, &R::Transaction_ID), col<R>(1, &R::Attachment_ID), col<R>(2, &R::State),
        col<R>(3, &R::State_Desc), col<R>(hidden, &R::Stat_ID), col<R>(4, &R::TimeStamp),
        col<R>(5, &R::Top_Transaction), col<R>(6, &R::Oldest_Transaction), col<R>(7, &R::Oldest_Active),
        col<R>(hidden, &R::Isolation_Mode), col<R>(8, &R::Isolation_Mode_Desc), col<R>(9, &R::Lock_Timeout),
        col<R>(10, &R::Read_Only), col<R>(11, &R::Auto_Commit), col<R>(12, &R::Auto_Undo)};
    append(cols, statisticsBlock<R>(13));
    cols.push_back(col<R>(hidden, &R::ExecutionTime));
    cols.push_back(col<R>(hidden, &R::Alarm));
    expectColumns(cols);
}

// The record's own columns run from 0 to 28 and the statistics block from 29 to 51. State and
// State_Desc both have a column here too.
TEST(RecordColumns, Attachment)
{
    using R = RAttachment;
    std::vector<Col<R>> cols{
        col<R>(0, &R::Attachment_ID), col<R>(1, &R::Server_PID), col<R>(2, &R::State), col<R>(3, &R::State_Desc),
        col<R>(4, &R::Attachment_Name), col<R>(hidden, &R::Stat_ID), col<R>(5, &R::User), col<R>(6, &R::Role),
        col<R>(7, &R::Remote_Protocol), col<R>(8, &R::Remote_Address), col<R>(9, &R::Remote_PID),
        col<R>(10, &R::Character_Set_Name), col<R>(11, &R::TimeStamp), col<R>(12, &R::Garbage_Collection),
        col<R>(13, &R::Remote_Process), col<R>(14, &R::Remote_Process_Desc), col<R>(15, &R::Client_Version),
        col<R>(16, &R::Remote_Version), col<R>(17, &R::Remote_Host), col<R>(18, &R::Remote_OS_User),
        col<R>(19, &R::Auth_Method), col<R>(20, &R::System_Flag_Desc), col<R>(21, &R::Idle_Timeout),
        col<R>(22, &R::Idle_Timer), col<R>(23, &R::Statement_Timeout), col<R>(24, &R::Wire_Compressed),
        col<R>(25, &R::Wire_Encrypted), col<R>(26, &R::Wire_Crypt_Plugin), col<R>(27, &R::Session_Timezone),
        col<R>(28, &R::Parallel_Workers)};
    append(cols, statisticsBlock<R>(29));
    cols.push_back(col<R>(hidden, &R::ExecutionTime));
    expectColumns(cols);

    // A start time the server did not give reads as 30 December 1899, not as Null.
    EXPECT_EQ(RecordTraits<R>::layout().value(R{}, 11).type(), VarType::DateTime);
    // Column 11 is TimeStamp. The fresh-record loop in expectColumns covers value-cell columns
    // alone, so this default needs its own check.
    EXPECT_EQ(RecordTraits<R>::layout().value(R{}, 11).toDouble(), 0.0);
}

// The three texts come as a group in 6 to 8, and their counterparts ending in 2 follow in the same
// order in 9 to 11, so each pair lies three IDs apart. The statistics block takes 15 to 37, and
// both alarm fields stay hidden.
TEST(RecordColumns, Statement)
{
    using R = RStatement;
    std::vector<Col<R>> cols{
        col<R>(0, &R::Statement_ID), col<R>(1, &R::Attachment_ID), col<R>(2, &R::Transaction_ID),
        col<R>(hidden, &R::Stat_ID), col<R>(3, &R::State), col<R>(4, &R::State_Desc), col<R>(5, &R::TimeStamp),
        col<R>(6, &R::SQL_Text), col<R>(7, &R::Execution_Plan), col<R>(8, &R::Explained_Plan),
        col<R>(9, &R::SQL_Text2), col<R>(10, &R::Execution_Plan2), col<R>(11, &R::Explained_Plan2),
        col<R>(12, &R::Statement_Timeout), col<R>(13, &R::Statement_Timer), col<R>(14, &R::Compiled_Statement_ID)};
    append(cols, statisticsBlock<R>(15));
    cols.push_back(col<R>(hidden, &R::ExecutionTime));
    cols.push_back(col<R>(hidden, &R::Alarm1));
    cols.push_back(col<R>(hidden, &R::Alarm2));
    expectColumns(cols);

    // Without SQL every text column shows an empty text, not Empty.
    for (int id = 6; id <= 11; ++id) {
        const Variant v = RecordTraits<R>::layout().value(R{}, id);
        EXPECT_TRUE(v.isText() && v.toString().empty()) << id;
    }
}

// Unlike in RStatement, each text is followed directly by its counterpart ending in 2: 1 and 2 for
// the SQL, 3 and 4 for the plan. The statistics block takes 8 to 30.
TEST(RecordColumns, CompiledStatement)
{
    using R = RCompiledStatement;
    std::vector<Col<R>> cols{col<R>(0, &R::Compiled_Statement_ID), col<R>(1, &R::SQL_Text),
                             col<R>(2, &R::SQL_Text2),             col<R>(3, &R::Explained_Plan),
                             col<R>(4, &R::Explained_Plan2),       col<R>(5, &R::Object_Name),
                             col<R>(6, &R::Object_Type),           col<R>(7, &R::Package_Name),
                             col<R>(hidden, &R::Stat_ID)};
    append(cols, statisticsBlock<R>(8));
    cols.push_back(col<R>(hidden, &R::ExecutionTime));
    expectColumns(cols);
}

// TableScan is the one field listed here from the first half of the statistics block, so it gets
// its own column 1 and the counters are appended directly as 2 to 16.
TEST(RecordColumns, TableStats)
{
    using R = RTableStats;
    std::vector<Col<R>> cols{col<R>(hidden, &R::HASH),       col<R>(hidden, &R::Stat_ID),
                             col<R>(hidden, &R::Stat_Group), col<R>(0, &R::Table_Name),
                             col<R>(hidden, &R::Record_Stat_ID), col<R>(1, &R::TableScan)};
    append(cols, recordCounters<R>(2));
    cols.push_back(col<R>(hidden, &R::ExecutionTime));
    expectColumns(cols);
}

// Adds the part the four aggregate records share: three counts from countsFrom on, then the
// statistics block three IDs later. With countsFrom = 1 the counts are 1 to 3 and the block 4 to
// 26; with 3 they are 3 to 5 and 6 to 28. countsFrom must equal the number of shown columns
// already in cols.
template <class R>
std::vector<Col<R>> aggregateTail(std::vector<Col<R>> cols, int countsFrom)
{
    append(cols, {col<R>(countsFrom, &R::Attachment), col<R>(countsFrom + 1, &R::Transaction),
                  col<R>(countsFrom + 2, &R::Statement)});
    append(cols, statisticsBlock<R>(countsFrom + 3));
    append(cols, {col<R>(hidden, &R::PIE_Memory)});
    return cols;
}

// Each record type is named explicitly in the calls, because R cannot be deduced from a braced
// list.
TEST(RecordColumns, Aggregates)
{
    auto users = aggregateTail<RUser>({col<RUser>(0, &RUser::User)}, 1);
    users.push_back(col<RUser>(hidden, &RUser::PIE_Color));
    users.push_back(col<RUser>(hidden, &RUser::ExecutionTime));
    expectColumns(users);

    auto processes = aggregateTail<RProcesse>(
        {col<RProcesse>(0, &RProcesse::PID), col<RProcesse>(1, &RProcesse::Processe),
         col<RProcesse>(2, &RProcesse::Processe2)},
        3);
    // This member is spelled PIe_Color, while the other three records have PIE_Color. That is why
    // the colour field is added by each caller and not in aggregateTail.
    processes.push_back(col<RProcesse>(hidden, &RProcesse::PIe_Color));
    processes.push_back(col<RProcesse>(hidden, &RProcesse::ExecutionTime));
    expectColumns(processes);

    auto clients = aggregateTail<RClient>({col<RClient>(0, &RClient::Client)}, 1);
    clients.push_back(col<RClient>(hidden, &RClient::PIE_Color));
    clients.push_back(col<RClient>(hidden, &RClient::ExecutionTime));
    expectColumns(clients);

    auto roles = aggregateTail<RRole>({col<RRole>(0, &RRole::Role)}, 1);
    roles.push_back(col<RRole>(hidden, &RRole::PIE_Color));
    roles.push_back(col<RRole>(hidden, &RRole::ExecutionTime));
    expectColumns(roles);
}

// The measured values come in up to three forms: the plain field and the Avg_ field have columns,
// the Save_ field is hidden. Since Save_ fields are filled with seeds of their own, a visible
// column that reads Save_Reads instead of Reads fails.
TEST(RecordColumns, SQL)
{
    using R = RSQL;
    std::vector<Col<R>> cols{
        col<R>(0, &R::Executions), col<R>(1, &R::Last_ExecutionTime), col<R>(hidden, &R::Save_ExecutionTime),
        col<R>(2, &R::Avg_ExecutionTime), col<R>(3, &R::Tot_ExecutionTime),
        // the full texts come first, then their one-line copies, although stored side by side
        col<R>(4, &R::SQL_Text), col<R>(7, &R::SQL_Text2), col<R>(5, &R::Execution_Plan),
        col<R>(8, &R::Execution_Plan2), col<R>(6, &R::Explained_Plan), col<R>(9, &R::Explained_Plan2),
        col<R>(10, &R::RemoteHost), col<R>(hidden, &R::Save_Reads), col<R>(hidden, &R::Save_Writes),
        col<R>(hidden, &R::Save_Fetches), col<R>(hidden, &R::Save_Marks), col<R>(hidden, &R::Save_Used),
        col<R>(hidden, &R::Save_Allocated), col<R>(11, &R::Reads), col<R>(12, &R::Writes), col<R>(13, &R::Fetches),
        col<R>(14, &R::Marks), col<R>(15, &R::Used), col<R>(16, &R::Allocated), col<R>(17, &R::TableScan),
        col<R>(18, &R::CacheHitRatio), col<R>(hidden, &R::Finished), col<R>(hidden, &R::UpdateTime),
        col<R>(hidden, &R::Save_Record_Seq_Reads), col<R>(hidden, &R::Save_Record_Idx_Reads),
        col<R>(hidden, &R::Save_Record_Inserts), col<R>(hidden, &R::Save_Record_Updates),
        col<R>(hidden, &R::Save_Record_Deletes), col<R>(hidden, &R::Save_Record_Backouts),
        col<R>(hidden, &R::Save_Record_Purges), col<R>(hidden, &R::Save_Record_Expunges),
        col<R>(hidden, &R::Save_Record_Locks), col<R>(hidden, &R::Save_Record_Waits),
        col<R>(hidden, &R::Save_Record_Conflicts), col<R>(hidden, &R::Save_Backversion_Reads),
        col<R>(hidden, &R::Save_Fragment_Reads), col<R>(hidden, &R::Save_Record_Rpt_Reads),
        col<R>(hidden, &R::Save_Record_IMGC)};
    // The averages repeat the order of the counters fifteen IDs further on: Record_Updates is 22
    // and Avg_Record_Updates is 37. Both lists have to change together.
    append(cols, recordCounters<R>(19));
    append(cols, {col<R>(34, &R::Avg_Record_Seq_Reads), col<R>(35, &R::Avg_Record_Idx_Reads),
                  col<R>(36, &R::Avg_Record_Inserts), col<R>(37, &R::Avg_Record_Updates),
                  col<R>(38, &R::Avg_Record_Deletes), col<R>(39, &R::Avg_Record_Backouts),
                  col<R>(40, &R::Avg_Record_Purges), col<R>(41, &R::Avg_Record_Expunges),
                  col<R>(42, &R::Avg_Record_Locks), col<R>(43, &R::Avg_Record_Waits),
                  col<R>(44, &R::Avg_Record_Conflicts), col<R>(45, &R::Avg_Backversion_Reads),
                  col<R>(46, &R::Avg_Fragment_Reads), col<R>(47, &R::Avg_Record_Rpt_Reads),
                  col<R>(48, &R::Avg_Record_IMGC)});
    expectColumns(cols);
}

// Eight of the seventeen fields have a column, and there is no statistics block. The IDs of
// attachment, transaction and statement are kept in the record without being shown.
TEST(RecordColumns, Alarm)
{
    using R = RAlarm;
    expectColumns(std::vector<Col<R>>{
        col<R>(0, &R::ID), col<R>(hidden, &R::AlarmTyp), col<R>(1, &R::TimeStamp), col<R>(2, &R::Typ),
        col<R>(3, &R::User), col<R>(4, &R::Process), col<R>(5, &R::ClientIP), col<R>(6, &R::Details),
        col<R>(hidden, &R::Description), col<R>(hidden, &R::DescriptionHtml), col<R>(hidden, &R::Attachment_ID),
        col<R>(hidden, &R::Transaction_ID), col<R>(hidden, &R::Statement_ID), col<R>(hidden, &R::State),
        col<R>(hidden, &R::ExecutionTime), col<R>(hidden, &R::StartStatement), col<R>(7, &R::ButtonColumn)});
}

// Copying a record must not duplicate its long texts, and replacing a text in one record must
// leave the copies as they were. Sharing is checked before the assignment, since afterwards the
// two records hold different texts: 26 characters in s, still 20480 in the copy.
TEST(RecordColumns, CopiesShareTheirTexts)
{
    RStatement s{};
    s.SQL_Text = std::string(20480, 'x');
    const RStatement copy = s;
    EXPECT_TRUE(copy.SQL_Text.sharesStorageWith(s.SQL_Text));
    s.SQL_Text = "select 1 from rdb$database";
    EXPECT_EQ(copy.SQL_Text.size(), 20480u);
}
