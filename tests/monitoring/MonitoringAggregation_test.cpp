/*
 * Feeds handmade attachments into TAttachmentAggregation and checks the user, process, client and
 * role lists it builds. The fixture owns the lists and the two vectors of attachment IDs, and
 * binds them to the aggregation once. A test resets all four lists and then feeds one attachment
 * after another; where transactions or statements matter, it fills the ID vectors before the
 * reset.
 */
#include <gtest/gtest.h>

#include "monitoring/AttachmentsClasses.h"
#include "monitoring/ClientsClasses.h"
#include "monitoring/MonitoringAggregation.h"
#include "monitoring/ProcessesClasses.h"
#include "monitoring/RolesClasses.h"
#include "monitoring/UsersClasses.h"

namespace {

// The aggregation works on these members in place, so a copied Fixture would still write to the
// lists of the first. agg is declared last and is therefore destroyed before the lists it refers
// to.
struct Fixture {
    TUsersList users;
    TProcessesList processes;
    TClientsList clients;
    TRolesList roles;
    std::vector<int64_t> transactionsAttachmentID;
    std::vector<int64_t> statementsAttachmentID;
    TAttachmentAggregation agg;

    Fixture()
    {
        agg.bind({&users, &processes, &clients, &roles, &transactionsAttachmentID, &statementsAttachmentID});
    }

    void resetAll()
    {
        agg.ResetUsers(true);
        agg.ResetProcesses(true);
        agg.ResetClients(true);
        agg.ResetRoles(true);
    }
    void feed(const RAttachment& a)
    {
        agg.AggregateUsers(a);
        agg.AggregateProcesses(a);
        agg.AggregateClients(a);
        agg.AggregateRoles(a);
    }
};

// The counters are multiples of the ID, so a sum shows which attachments went in: IDs 1, 2 and 3
// give 60 reads. An empty address or role becomes an unset Variant, while an empty process name
// stays an empty text.
RAttachment attachment(int64_t id, const char* user, int64_t pid = 0, const char* process = "", const char* address = "",
                       const char* role = "")
{
    RAttachment a;
    a.Attachment_ID = Variant::fromInt64(id);
    a.State = 1;
    a.User = user;
    a.Remote_PID = Variant::fromInt64(pid);
    a.Remote_Process = process;
    std::string p(process);
    // Keeps what follows the last backslash, slash or colon, so "C:\Tools\First.EXE" gives
    // "First.EXE"; a name without any of them is kept whole.
    a.Remote_Process_Desc = p.substr(p.find_last_of("\\/:") == std::string::npos ? 0 : p.find_last_of("\\/:") + 1);
    a.Remote_Address = *address ? Variant(address) : Variant();
    a.Role = *role ? Variant(role) : Variant();
    a.Reads = Variant::fromInt64(10 * id);
    a.Fetches = Variant::fromInt64(100 * id);
    a.Record_Seq_Reads = Variant::fromInt64(id);
    a.Record_IMGC = Variant::fromInt64(id);
    return a;
}

}  // namespace

TEST(AttachmentAggregation, SumsAttachmentsOfOneUserWithTheirTransactionsAndStatements)
{
    Fixture f;
    // Attachment 1 has two transactions and attachment 3 has one, which makes 3. The entry for 9
    // matches no attachment fed here and must not count. All three statements belong to attachment
    // 3.
    f.transactionsAttachmentID = {1, 1, 3, 9};
    f.statementsAttachmentID = {3, 3, 3};
    f.resetAll();
    for (int64_t id : {1, 2, 3}) f.feed(attachment(id, "SYSDBA"));

    ASSERT_EQ(f.users.Count(), 1);
    const RUser u = f.users.GetUser(0);
    EXPECT_EQ(u.User, Variant("SYSDBA"));
    EXPECT_EQ(u.Attachment.toInt(), 3);
    EXPECT_EQ(u.Transaction.toInt(), 3);
    EXPECT_EQ(u.Statement.toInt(), 3);
    EXPECT_EQ(u.Reads.toInt(), 60);
    EXPECT_EQ(u.Fetches.toInt(), 600);
    EXPECT_EQ(u.Record_Seq_Reads.toInt(), 6);
    EXPECT_TRUE(u.TableScan.isEmpty());  // the display refresh computes the percentages
    EXPECT_TRUE(u.Record_IMGC.isEmpty());  // below 4.0
    EXPECT_EQ(f.agg.DisplayConnectedUsers, 1);
}

TEST(AttachmentAggregation, ImgcIsSummedFromFourOnAndANullCounterMakesTheSumNull)
{
    Fixture f;
    f.agg.FB_Version_Greater_or_Equal_40 = true;
    f.resetAll();
    RAttachment a = attachment(1, "A");
    RAttachment b = attachment(2, "A");
    // A single Null is enough to turn the whole user's sum into Null; the other counters still add
    // up, as Record_IMGC does with 1 + 2.
    b.Writes = Variant::null();
    f.feed(a);
    f.feed(b);
    const RUser u = f.users.GetUser(0);
    EXPECT_EQ(u.Record_IMGC.toInt(), 3);
    EXPECT_TRUE(u.Writes.isNull());
}

TEST(AttachmentAggregation, ColoursWrapAfterFiveRowsAndRowsKeepTheirFirstAppearanceOrder)
{
    Fixture f;
    f.resetAll();
    const char* names[] = {"U1", "U2", "U3", "U4", "U5", "U6"};
    for (int i = 0; i < 6; ++i) f.feed(attachment(i + 1, names[i]));
    f.feed(attachment(7, "U2"));
    // Five colours in turn, so the sixth row starts again with the first. The later second
    // attachment of U2 raises that row's count but neither moves it nor recolours it.
    const int expected[] = {0x0000FF, 0xFF0000, 0x00FF00, 0x00FFFF, 0x008000, 0x0000FF};
    ASSERT_EQ(f.users.Count(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(f.users.GetUser(i).User, Variant(names[i]));
        EXPECT_EQ(f.users.GetUser(i).PIE_Color.toInt(), expected[i]) << i;
    }
    EXPECT_EQ(f.users.GetUser(1).Attachment.toInt(), 2);
    EXPECT_EQ(f.agg.DisplayConnectedUsers, 6);
}

TEST(AttachmentAggregation, AdmissionOfEachList)
{
    struct Case {
        const char* what;
        RAttachment a;
        int users, processes, clients, roles;
    };
    RAttachment finished = attachment(1, "A", 10, "c:\\app.exe", "10.0.0.1", "R");
    // State 100 keeps an attachment out of all four lists, whereas the helper's State 1 lets it
    // in.
    finished.State = 100;
    RAttachment nullUser = attachment(2, "x", 10, "c:\\app.exe", "10.0.0.1", "R");
    nullUser.User = Variant::null();
    const Case cases[] = {
        {"complete", attachment(1, "A", 10, "c:\\app.exe", "10.0.0.1", "R"), 1, 1, 1, 1},
        {"finished", finished, 0, 0, 0, 0},
        {"PID 0", attachment(1, "A", 0, "c:\\app.exe", "10.0.0.1", "R"), 1, 0, 1, 1},
        {"no process name", attachment(1, "A", 10, "", "10.0.0.1", "R"), 1, 0, 1, 1},
        {"no address, no role", attachment(1, "A", 10, "c:\\app.exe"), 1, 1, 0, 0},
        {"Null user", nullUser, 1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh fixture, or rows of the case before would add to its counts.
        Fixture f;
        f.resetAll();
        f.feed(c.a);
        EXPECT_EQ(f.users.Count(), c.users) << c.what;
        EXPECT_EQ(f.processes.Count(), c.processes) << c.what;
        EXPECT_EQ(f.clients.Count(), c.clients) << c.what;
        EXPECT_EQ(f.roles.Count(), c.roles) << c.what;
        EXPECT_EQ(f.agg.DisplayConnectedUsers, c.users) << c.what;
    }
}

TEST(AttachmentAggregation, OneProcessRowPerPidKeepsTheTextsOfTheFirstAttachment)
{
    Fixture f;
    f.resetAll();
    f.feed(attachment(1, "A", 77, "C:\\Tools\\First.EXE", "10.0.0.1"));
    f.feed(attachment(2, "B", 77, "d:\\other\\second.exe", "10.0.0.2"));
    ASSERT_EQ(f.processes.Count(), 1);
    const RProcesse p = f.processes.GetProcesse(0);
    EXPECT_EQ(p.PID.toInt(), 77);
    // PID 77 is the key, so the second attachment raises the count while its own path is dropped.
    // Both texts are stored in lower case. The client list goes by address and gets two rows.
    EXPECT_EQ(p.Processe, Variant("c:\\tools\\first.exe"));
    EXPECT_EQ(p.Processe2, Variant("first.exe"));
    EXPECT_EQ(p.Attachment.toInt(), 2);
    EXPECT_EQ(f.clients.Count(), 2);
}

TEST(AttachmentAggregation, ResetEmptiesTheListsAndTheNextCycleCountsAfresh)
{
    Fixture f;
    f.transactionsAttachmentID = {1};
    f.resetAll();
    f.feed(attachment(1, "A", 5, "a.exe", "h", "R"));
    EXPECT_EQ(f.users.GetUser(0).Transaction.toInt(), 1);

    // Clears the flag that the first feed may have set, so that a true value below must come from
    // the reset.
    f.users.SetModified(false);
    f.transactionsAttachmentID = {2};  // refilled by the next cycle's transaction refresh
    f.resetAll();
    EXPECT_TRUE(f.users.Modified());
    EXPECT_EQ(f.users.Count(), 0);
    EXPECT_EQ(f.processes.Count(), 0);
    EXPECT_EQ(f.roles.Count(), 0);
    f.feed(attachment(1, "A"));
    // Attachment 1 has no entry in the refilled vector, so 0 shows that the count of 1 from the
    // first cycle was not carried over.
    EXPECT_EQ(f.users.GetUser(0).Transaction.toInt(), 0);
}
