// The typed record lists: the Modified flag, gets past the end, the comparers with their saturation,
// and every find on its edge cases.
#include <gtest/gtest.h>

#include <climits>

#include "monitoring/AlarmClasses.h"
#include "monitoring/BaseClasses.h"
#include "monitoring/DatabasesClasses.h"
#include "monitoring/SQLClasses.h"
#include "monitoring/StatementsClasses.h"
#include "monitoring/TableStatsClasses.h"
#include "monitoring/TransactionsClasses.h"
#include "monitoring/UsersClasses.h"

namespace {

RStatement statement(const Variant& id, const char* sql = "")
{
    RStatement s{};
    s.Statement_ID = id;
    s.SQL_Text = sql;
    return s;
}

TStatementsList& fill(TStatementsList& list, std::initializer_list<int> ids)
{
    for (int id : ids) list.Add(statement(id));
    return list;
}

RTableStats tableStats(const Variant& statId, const Variant& group, const Variant& name)
{
    RTableStats t{};
    t.Stat_ID = statId;
    t.Stat_Group = group;
    t.Table_Name = name;
    t.HASH = TableStatsDigest(statId, name);
    return t;
}

}  // namespace

TEST(RecordLists, NewListIsEmptyAndUnmodifiedUntilReleased)
{
    TStatementsList list;
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.Modified());
    EXPECT_TRUE(list.FindStatement(1).isNull());
    list.ReleaseAllItems();
    EXPECT_TRUE(list.Modified());

    TUsersList users;
    EXPECT_TRUE(users.FindUser("SYSDBA").isNull());
    TSQLList sql;
    EXPECT_TRUE(sql.FindSQL("select 1", Variant::null()).isNull());
}

TEST(RecordLists, ModifiedFollowsTheEditingOperations)
{
    TStatementsList list;
    fill(list, {1, 2, 3});
    list.SetModified(false);
    list.Delete(1);
    list.Sort();
    RStatement dest = list.GetStatement(0);
    (void)list.FindStatement(3);
    EXPECT_FALSE(list.Modified()) << "delete, sort, get and find leave the flag";
    list.SetStatement(0, dest);
    EXPECT_TRUE(list.Modified());
    list.SetModified(false);
    list.Insert(0, statement(0));
    EXPECT_TRUE(list.Modified());
}

TEST(RecordLists, GetPastTheEndLeavesTheDestinationAsItWas)
{
    TStatementsList list;
    fill(list, {5});
    RStatement dest = statement(42, "kept");
    EXPECT_FALSE(list.GetStatement(list.Count(), dest));
    EXPECT_TRUE(dest.Statement_ID == Variant(42));
    EXPECT_EQ(dest.SQL_Text.str(), "kept");
    EXPECT_THROW(list.GetStatement(-1, dest), ArgumentOutOfRangeError);
    EXPECT_TRUE(list.GetStatement(0, dest));
    EXPECT_TRUE(dest.Statement_ID == Variant(5));
}

TEST(RecordLists, IndexesOutOfRangeFailAndLeaveTheListAlone)
{
    TStatementsList list;
    fill(list, {1, 2});
    list.SetModified(false);
    EXPECT_THROW(list.Insert(3, statement(9)), ArgumentOutOfRangeError);
    EXPECT_THROW(list.Insert(-1, statement(9)), ArgumentOutOfRangeError);
    EXPECT_THROW(list.Delete(2), ArgumentOutOfRangeError);
    EXPECT_THROW(list.SetStatement(2, statement(9)), ArgumentOutOfRangeError);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_FALSE(list.Modified());
    list.Insert(2, statement(3));  // at Count is allowed
    EXPECT_EQ(list.Count(), 3);
}

TEST(RecordLists, FindByIdIsBinaryOverTheSortedList)
{
    TStatementsList list;
    fill(list, {5, 7, 9});
    EXPECT_TRUE(list.FindStatement(7) == Variant(1));
    EXPECT_TRUE(list.FindStatement(8).isNull());
    EXPECT_TRUE(list.FindStatement(Variant::fromInt64(9)) == Variant(2));

    // Null and Empty IDs give Null without comparing: a Null key in the list would fail a comparison.
    list.Add(statement(Variant::null()));
    EXPECT_TRUE(list.FindStatement(Variant::null()).isNull());
    EXPECT_TRUE(list.FindStatement(Variant()).isNull());
}

TEST(RecordLists, FindsByIdFollowEveryChangeOfTheList)
{
    TStatementsList list;
    // What a find must give: the lowest index holding the ID, by the value cells' numeric rule.
    const auto expectFinds = [&](const char* step) {
        for (int64_t id = 0; id <= 12; ++id) {
            int lowest = -1;
            for (int i = 0; i < list.Count() && lowest < 0; ++i)
                if (list.At(i).Statement_ID == Variant::fromInt64(id)) lowest = i;
            EXPECT_TRUE(list.FindStatement(Variant::fromInt64(id)) == FoundIndex(lowest)) << step << ": " << id;
        }
    };
    fill(list, {2, 4, 6, 8});
    expectFinds("filled");
    list.Insert(0, statement(1));
    list.Insert(3, statement(5));
    expectFinds("inserted");
    list.SetStatement(1, statement(3));
    expectFinds("replaced");
    list.Delete(0);
    list.DeleteIndexes({0, 3});
    expectFinds("deleted");
    // Keys the side array cannot hold: a fraction, and one so large that a difference could overflow.
    list.Add(statement(Variant(10.0)));
    expectFinds("a fraction");
    list.SetStatement(list.Count() - 1, statement(Variant::fromInt64(int64_t{1} << 62)));
    EXPECT_TRUE(list.FindStatement(Variant::fromInt64(int64_t{1} << 62)) == Variant(list.Count() - 1));
    list.SetStatement(list.Count() - 1, statement(11));
    expectFinds("replaced back");
    fill(list, {0, 12});  // appended out of order, then sorted
    expectFinds("unordered");
    list.Sort();
    expectFinds("sorted");
    list.ReleaseAllItems();
    fill(list, {7});
    expectFinds("cleared");
}

TEST(RecordLists, EqualKeysGiveTheLowestIndex)
{
    TTransactionsList list;
    for (int id : {1, 4, 4, 4, 6}) {
        RTransaction t{};
        t.Transaction_ID = id;
        list.Add(t);
    }
    EXPECT_TRUE(list.FindTransaction(4) == Variant(1));

    // A sorted insert goes after the equal keys.
    RTransaction t{};
    t.Transaction_ID = 4;
    t.State = 100;
    EXPECT_EQ(list.AddSorted(t), 4);
    EXPECT_TRUE(list.GetTransaction(4).State == Variant(100));
    EXPECT_TRUE(list.FindTransaction(4) == Variant(1));
}

TEST(RecordLists, RowsAppendedOutOfOrderAreStillFound)
{
    TStatementsList list;
    fill(list, {10, 20, 30, 5, 25});  // the last two were appended within one cycle, unsorted
    EXPECT_TRUE(list.FindStatement(5) == Variant(3));
    EXPECT_TRUE(list.FindStatement(25) == Variant(4));
    EXPECT_TRUE(list.FindStatement(20) == Variant(1));
    EXPECT_TRUE(list.FindStatement(21).isNull());
    list.Sort();
    EXPECT_TRUE(list.IsOrdered());
    EXPECT_TRUE(list.FindStatement(25) == Variant(3));

    // A replaced key out of place is found too.
    list.SetStatement(0, statement(99));
    EXPECT_TRUE(list.FindStatement(99) == Variant(0));
}

TEST(RecordLists, NumericComparerSaturatesTo32Bits)
{
    struct Case {
        Variant left, right;
        int expected;
    };
    const Case cases[] = {
        {Variant::fromInt64(4294967296LL), 1, INT_MAX},
        {1, Variant::fromInt64(4294967296LL), INT_MIN},
        {7, 5, 2},
        {Variant(), 3, -3},  // Empty counts as 0
        {Variant(), Variant(), 0},
        {2.5, 2.0, 0},        // a difference of one half rounds to the even 0
        {3.5, 2.0, 2},        // 1.5 rounds to 2
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareNumericKeys(c.left, c.right), c.expected) << c.left.displayText() << " - " << c.right.displayText();
    EXPECT_THROW(CompareNumericKeys(Variant::null(), 1), VariantError);
    EXPECT_THROW(CompareNumericKeys(1, Variant::null()), VariantError);

    TStatementsList list;
    list.Add(statement(Variant::fromInt64(4294967296LL)));
    list.Add(statement(1));
    list.Sort();
    EXPECT_TRUE(list.GetStatement(0).Statement_ID == Variant(1));
}

TEST(RecordLists, SortingANullKeyFailsAndKeepsEveryRow)
{
    TStatementsList list;
    fill(list, {3, 1, 2});
    list.Add(statement(Variant::null()));
    EXPECT_THROW(list.Sort(), VariantError);
    EXPECT_EQ(list.Count(), 4);
    for (int i = 0; i < list.Count(); ++i) EXPECT_NO_THROW((void)list.At(i).Statement_ID.type());
}

TEST(RecordLists, AlarmComparerDoesNotSaturate)
{
    EXPECT_EQ(CompareAlarmKeys(3, 1), 2);
    EXPECT_THROW(CompareAlarmKeys(Variant::fromInt64(4294967296LL), 1), VariantRangeError);

    TAlarmsList alarms;
    for (int id = 1; id <= 5; ++id) {
        RAlarm a{};
        a.ID = id;
        alarms.Add(a);
    }
    EXPECT_TRUE(alarms.FindAlarm(3) == Variant(2));
    EXPECT_TRUE(alarms.FindAlarm(6).isNull());
    EXPECT_THROW(alarms.FindAlarm(Variant::null()), VariantError);
}

// The first alarm from index 0 whose type and object cell compare equal, as the look-up must
// find it.
int FirstFollowingByWalk(const TAlarmsList& list, int type, int64_t id)
{
    for (int i = 0; i < list.Count(); ++i) {
        const RAlarm& a = list.At(i);
        const Variant& cell = type == 9 ? a.Attachment_ID : a.Statement_ID;
        if (cell == Variant::fromInt64(id) && a.AlarmTyp == Variant(type)) return i;
    }
    return -1;
}

TEST(RecordLists, AlarmsFoundByTheirObjectAreTheFirstFromIndexZero)
{
    TAlarmsList list;
    const auto add = [&](const Variant& type, const Variant& statement, const Variant& attachment) {
        RAlarm a{};
        a.ID = list.Count() + 1;
        a.AlarmTyp = type;
        a.Statement_ID = statement;
        a.Attachment_ID = attachment;
        list.Add(a);
    };
    const auto finish = [&](int index) {
        list.Modify(index, [](RAlarm& a) { a.Statement_ID = a.Attachment_ID = -1; });
    };
    std::vector<int64_t> ids;
    for (int64_t id = -1; id <= 300; ++id) ids.push_back(id);
    for (int64_t k = 1; k <= 80; ++k) ids.push_back(k << 20);  // IDs that pile up in order
    const auto expectAsTheWalk = [&](const char* step) {
        for (const int type : {2, 9, 11, 5})
            for (const int64_t id : ids)
                ASSERT_EQ(list.FindFollowing(type, id), FirstFollowingByWalk(list, type, id))
                    << step << ": type " << type << ", object " << id;
    };
    // Enough alarms that the index grows several times and its freed places lie among taken ones.
    for (int i = 0; i < 600; ++i) add(i % 3 == 0 ? 2 : (i % 3 == 1 ? 11 : 9), i / 2, i / 3);
    add(11, 2, Variant());               // a second open alarm of statement 2 and type 11 (index 4)
    add(2, Variant(), Variant::null());  // Empty compares as 0
    add(5, 40, 40);                      // a type no look-up by object asks for
    expectAsTheWalk("raised");
    for (int64_t k = 1; k <= 80; ++k) add(k % 2 ? 2 : 9, Variant::fromInt64(k << 20), Variant::fromInt64(k << 20));
    expectAsTheWalk("raised far apart");
    for (int i = 0; i < 600; i += 7) finish(i);
    for (int i = 603; i < list.Count(); i += 3) finish(i);
    finish(4);  // the first of the two: the second takes over
    expectAsTheWalk("some finished");
    RAlarm moved = list.GetAlarm(5);
    moved.Statement_ID = 299;
    list.SetAlarm(5, moved);  // replaced with a copy, not in place
    expectAsTheWalk("one moved to another statement");
    add(Variant("11"), 8, 8);  // a text type compares by its number
    add(2, 3.0, 3);            // so does a fractional cell
    expectAsTheWalk("cells only a walk compares");
    list.Delete(0);
    expectAsTheWalk("one deleted");
    list.Clear();
    add(2, 1, 1);
    expectAsTheWalk("cleared and raised anew");
}

TEST(RecordLists, TextComparerFoldsOnlyAsciiLetters)
{
    struct Case {
        const char *left, *right;
        int sign;
    };
    const Case cases[] = {
        {"abc", "ABC", 0}, {"b.fdb", "A.FDB", 1}, {"ab", "abc", -1},
        {"\xc3\xa4", "\xc3\x84", 1},  // ä and Ä are not folded
        {"_", "a", 1},                // letters fold to upper case, which orders before "_"
    };
    for (const auto& c : cases) {
        const int r = CompareTextKeys(c.left, c.right);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.left << " / " << c.right;
    }
    EXPECT_THROW(CompareTextKeys(Variant::null(), "a"), VariantError);
    EXPECT_EQ(CompareTextKeys(Variant(), ""), 0);
}

TEST(RecordLists, DatabasesSortByFoldedNameAndFindLinearly)
{
    TDatabasesList list;
    for (const char* name : {"b.fdb", "A.FDB", "b.fdb"}) {
        RDatabase d{};
        d.Database_Name = name;
        list.Add(d);
    }
    EXPECT_TRUE(list.FindDatabase("b.fdb") == Variant(0)) << "the first equal record, whatever the order";
    EXPECT_TRUE(list.FindDatabase("B.FDB").isNull()) << "the find compares exactly";
    list.Sort();
    EXPECT_EQ(list.GetDatabase(0).Database_Name.toString(), "A.FDB");
}

TEST(RecordLists, PieSlicesSortLargestFirst)
{
    TPIEList pies;
    RPIE a{}, b{};
    a.Used = 200;
    a.TableScan = 10.1;
    b.Used = 300;
    b.TableScan = 10.3;
    pies.Add(a);
    pies.Add(b);
    pies.Sort_Used();
    EXPECT_TRUE(pies.GetPIE(0).Used == Variant(300));
    EXPECT_EQ(TPIEList::ComparerTableScan(a, b), 0) << "less than one half apart counts as equal";
    b.Used = Variant::fromInt64(5000000000LL);
    EXPECT_EQ(TPIEList::ComparerUsed(a, b), INT_MAX);

    EXPECT_EQ(PieColorForIndex(0), 0x0000FF);
    EXPECT_EQ(PieColorForIndex(3), 0x00FFFF);
    EXPECT_EQ(PieColorForIndex(5), 0x0000FF) << "the sixth aggregate is red again";
}

TEST(RecordLists, TableStatsAreFoundByStatIdAndNameWhateverTheGroup)
{
    TTableStatsList list;
    list.Add(tableStats(12, 0, "EMPLOYEE"));
    list.Add(tableStats(12, 0, "T\xc3\x84" "BLE"));  // TÄBLE
    list.Add(tableStats(12, 0, "T\xc3\x96" "BLE"));  // TÖBLE: the same digest as TÄBLE
    list.Add(tableStats(3, 1, "EMPLOYEE"));
    list.Sort();

    const Variant found = list.FindEx(12, 0, "EMPLOYEE");
    ASSERT_FALSE(found.isNull());
    EXPECT_TRUE(list.FindEx(12, 5, "EMPLOYEE") == found);
    EXPECT_EQ(list.GetTableStats(found.toInt()).HASH.toString(), AsciiMd5Hex("12EMPLOYEE"));
    EXPECT_EQ(AsciiMd5Hex("12EMPLOYEE"), "c371fa880c88f89c0fdb9a9627f9fa22");

    const Variant a = list.FindEx(12, 0, "T\xc3\x84" "BLE"), o = list.FindEx(12, 0, "T\xc3\x96" "BLE");
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(o.isNull());
    EXPECT_FALSE(a == o) << "non-ASCII names are told apart although their digests match";
    EXPECT_EQ(list.GetTableStats(a.toInt()).HASH.toString(), list.GetTableStats(o.toInt()).HASH.toString());

    EXPECT_TRUE(list.FindEx(12, 0, "employee").isNull());
    EXPECT_THROW(list.FindEx(Variant::null(), 0, "EMPLOYEE"), VariantError);

    // After a delete the positions shift and the finds follow.
    list.Delete(found.toInt());
    EXPECT_TRUE(list.FindEx(12, 0, "EMPLOYEE").isNull());
    EXPECT_FALSE(list.FindEx(3, 1, "EMPLOYEE").isNull());
    EXPECT_EQ(list.GetTableStats(list.FindEx(3, 1, "EMPLOYEE").toInt()).Stat_ID.toInt(), 3);
}

TEST(RecordLists, TableStatsFindNearAHintGivesWhatFindExGives)
{
    TTableStatsList list;
    list.Add(tableStats(7, 0, "A"));
    list.Add(tableStats(8, 0, "B"));
    list.Add(tableStats(9, 0, Variant::null()));
    struct Case {
        int statId;
        const char* name;
        int hint;
        int expected;
    };
    for (const Case& c : {Case{8, "B", 1, 1}, Case{8, "B", 0, 1}, Case{8, "B", 99, 1}, Case{8, "B", -1, 1},
                          Case{9, "", 2, 2}, Case{7, "B", 1, -1}, Case{8, "b", 1, -1}})
        EXPECT_EQ(list.FindExNear(c.statId, c.name, c.hint), c.expected)
            << c.statId << " " << c.name << " hint " << c.hint;
    EXPECT_THROW(list.FindExNear(Variant::null(), "A", 0), VariantError);

    // A record appended later with a key already held: a hint on it still gives the lowest index,
    // until the older record is gone.
    list.Add(tableStats(7, 3, "A"));
    EXPECT_EQ(list.FindExNear(7, "A", 3), 0);
    list.Delete(0);
    EXPECT_EQ(list.FindExNear(7, "A", 0), 2);
    EXPECT_EQ(list.FindExNear(8, "B", 0), 0);
}

TEST(RecordLists, TableStatsFindsFollowManyRowsDeletedAtOnce)
{
    for (const bool sharedKey : {false, true}) {
        TTableStatsList list;
        for (int i = 0; i < 8; ++i) list.Add(tableStats(i, 0, "T" + std::to_string(i)));
        if (sharedKey) list.Add(tableStats(2, 0, "T2"));  // a second record of a key: index 8
        EXPECT_TRUE(list.FindEx(0, 0, "T0") == Variant(0));  // the index is built before the delete
        list.DeleteIndexes({6, 1, 2, 6, 99, -1});
        const std::vector<int> left = {0, 3, 4, 5, 7};
        ASSERT_EQ(list.Count(), static_cast<int>(left.size()) + (sharedKey ? 1 : 0));
        for (size_t k = 0; k < left.size(); ++k) {
            const std::string name = "T" + std::to_string(left[k]);
            EXPECT_TRUE(list.FindEx(left[k], 0, name) == Variant(static_cast<int>(k))) << name << " " << sharedKey;
            EXPECT_EQ(list.FindExNear(left[k], name, 0), static_cast<int>(k)) << name << " " << sharedKey;
        }
        EXPECT_TRUE(list.FindEx(1, 0, "T1").isNull());
        EXPECT_TRUE(list.FindEx(6, 0, "T6").isNull());
        // The later record of the shared key takes over once the first is gone.
        if (sharedKey)
            EXPECT_TRUE(list.FindEx(2, 0, "T2") == Variant(5));
        else
            EXPECT_TRUE(list.FindEx(2, 0, "T2").isNull());
    }
}

TEST(RecordLists, TableStatsDigestFallBacks)
{
    EXPECT_EQ(TableStatsDigest(12, "EMPLOYEE").toString(), AsciiMd5Hex("12EMPLOYEE"));
    EXPECT_EQ(TableStatsDigest(Variant::null(), "EMPLOYEE").toString(), AsciiMd5Hex("EMPLOYEE"));
    EXPECT_EQ(TableStatsDigest(12, Variant::null()).toString(), AsciiMd5Hex(""));
    EXPECT_EQ(TableStatsDigest(Variant(), Variant()).toString(), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(AsciiMd5Hex("T\xc3\x84" "BLE"), AsciiMd5Hex("T?BLE"));

    // A row without a stat ID is never found by a stat ID; a missing name counts as the empty name.
    TTableStatsList list;
    list.Add(tableStats(Variant::null(), 0, "EMPLOYEE"));
    list.Add(tableStats(7, 0, Variant::null()));
    EXPECT_TRUE(list.FindEx(0, 0, "EMPLOYEE").isNull());
    EXPECT_TRUE(list.FindEx(7, 0, "") == Variant(1));
    EXPECT_TRUE(list.FindEx(7, 0, Variant::null()) == Variant(1));
}

TEST(RecordLists, SqlKeysAndDuplicates)
{
    TSQLList list;
    RSQL entry{};
    entry.SQL_Text = "S";
    entry.RemoteHost = Variant::null();
    list.Add(entry);
    entry.RemoteHost = "H";
    list.Add(entry);
    entry.RemoteHost = Variant();
    list.Add(entry);

    EXPECT_EQ(SQLKeyText("S", Variant::null()), "S");
    EXPECT_EQ(SQLKeyText("S", "H"), "S_H");
    EXPECT_EQ(SQLKeyText("S", Variant()), "S_");
    EXPECT_TRUE(list.FindSQL("S", Variant::null()) == Variant(0));
    EXPECT_TRUE(list.FindSQL("S", "H") == Variant(1));
    EXPECT_TRUE(list.FindSQL("S", "") == Variant(2)) << "an empty host and an Empty host share the key S_";
    EXPECT_EQ(list.FindSQL("S", "H").type(), VarType::Int64);
    EXPECT_TRUE(list.FindSQL("s", "H").isNull()) << "case counts";
    EXPECT_TRUE(list.FindSQL("S ", "H").isNull()) << "blanks count";

    list.SetModified(false);
    entry.RemoteHost = "H";
    EXPECT_THROW(list.Add(entry), DuplicateKeyError);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_FALSE(list.Modified());

    // The dictionary follows a delete instead of pointing at the old positions.
    list.Delete(0);
    EXPECT_TRUE(list.FindSQL("S", "H") == Variant(0));
    EXPECT_TRUE(list.FindSQL("S", Variant::null()).isNull());
    list.DeleteIndexes({0});
    EXPECT_TRUE(list.FindSQL("S", "") == Variant(0));
    EXPECT_TRUE(list.FindSQL("S", "H").isNull());
}

// Writing back a record of the same text and host takes a short way past the key texts: it must
// still see a key that changes, a key another record has, and equal keys from other cells.
TEST(RecordLists, SqlKeysFollowEveryWriteBack)
{
    TSQLList list;
    const auto sql = [](const char* text, const Variant& host) {
        RSQL e{};
        e.SQL_Text = text;
        e.RemoteHost = host;
        return e;
    };
    list.Add(sql("S", "H"));
    list.Add(sql("T", Variant::null()));
    EXPECT_THROW(list.SetSQL(1, sql("S", "H")), DuplicateKeyError);
    EXPECT_THROW(list.SetSQL(1, sql("S_H", Variant::null())), DuplicateKeyError) << "the same key text";
    list.SetSQL(0, sql("S_H", Variant::null()));  // its own key from other cells
    EXPECT_TRUE(list.FindSQL("S", "H") == Variant(0));
    RSQL again = sql("S_H", Variant::null());
    again.Executions = 5;
    list.Replace(0, std::move(again));
    EXPECT_TRUE(list.FindSQL("S_H", Variant::null()) == Variant(0));
    list.SetSQL(0, sql("S", "X"));
    EXPECT_TRUE(list.FindSQL("S", "X") == Variant(0));
    EXPECT_TRUE(list.FindSQL("S", "H").isNull());
    list.SetSQL(0, sql("S", Variant()));  // Empty and Null hosts make other keys
    EXPECT_TRUE(list.FindSQL("S", "") == Variant(0));
    EXPECT_TRUE(list.FindSQL("S", Variant::null()).isNull());
    EXPECT_THROW(list.Replace(1, sql("S", "")), DuplicateKeyError);
    EXPECT_TRUE(list.At(1).SQL_Text == "T");
}

// A record written back where it is stored must not reach what a snapshot or reader holds, and
// must leave the list's finds and flags as Set does.
TEST(RecordLists, ReplaceWritesInPlaceOnlyWhileNobodyHoldsTheRow)
{
    TSQLList list;
    RSQL entry{};
    entry.SQL_Text = "S";
    entry.RemoteHost = "H";
    entry.Executions = 1;
    list.Add(entry);
    list.SetModified(false);

    const RecordSnapshot<RSQL> snap = list.Snapshot();
    const std::shared_ptr<const RSQL> held = list.RowAt(0);
    entry.Executions = 2;
    list.Replace(0, RSQL(entry));
    EXPECT_TRUE(snap.At(0).Executions == Variant(1));
    EXPECT_TRUE(held->Executions == Variant(1));
    EXPECT_NE(list.RowAt(0).get(), held.get());
    EXPECT_TRUE(list.Modified());

    list.SetModified(false);
    const RSQL* stored = list.RowAt(0).get();
    entry.Executions = 3;
    list.Replace(0, RSQL(entry));
    EXPECT_EQ(list.RowAt(0).get(), stored);  // nobody else held it
    EXPECT_TRUE(list.At(0).Executions == Variant(3));
    EXPECT_TRUE(list.Modified());
    EXPECT_TRUE(list.FindSQL("S", "H") == Variant(0));
    EXPECT_TRUE(snap.At(0).Executions == Variant(1));
    EXPECT_THROW(list.Replace(1, RSQL(entry)), ArgumentOutOfRangeError);
}

TEST(RecordLists, SnapshotsStayAsTakenWhileTheListChanges)
{
    TStatementsList list;
    fill(list, {1, 2, 3});
    const RecordSnapshot<RStatement> snap = list.Snapshot();
    list.SetStatement(1, statement(20, "changed"));
    list.Delete(0);
    list.Add(statement(4));
    ASSERT_EQ(snap.Count(), 3);
    EXPECT_TRUE(snap.At(1).Statement_ID == Variant(2));
    EXPECT_EQ(list.Count(), 3);
    EXPECT_TRUE(list.GetStatement(0).Statement_ID == Variant(20));
    // Rows the list did not touch are the same stored records in both.
    EXPECT_EQ(snap.row(2).get(), list.Snapshot().row(1).get());
    list.ReleaseAllItems();
    EXPECT_EQ(snap.Count(), 3);
}
