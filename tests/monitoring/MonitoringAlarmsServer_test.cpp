/*
 * Runs the monitoring attachments query against a real server and feeds its rows through the row
 * conversion into the user and role aggregation and the alarms. Three connections to one new
 * database are opened first, then a read-only transaction loads the code lookups and the
 * attachment rows, and the lists are checked after its commit. The conversion, the aggregation and
 * the alarms work on the same local lists, which have to outlive them.
 */
#include <gtest/gtest.h>

#include "RecordedRows.h"
#include "common/TestServer.h"
#include "monitoring/AlarmClasses.h"
#include "monitoring/AttachmentsClasses.h"
#include "monitoring/ClientsClasses.h"
#include "monitoring/MonitoringAggregation.h"
#include "monitoring/MonitoringAlarms.h"
#include "monitoring/MonitoringConnection.h"
#include "monitoring/MonitoringRowConversion.h"
#include "monitoring/ProcessesClasses.h"
#include "monitoring/RolesClasses.h"
#include "monitoring/SQLClasses.h"
#include "monitoring/StatementsClasses.h"
#include "monitoring/TransactionsClasses.h"
#include "monitoring/UsersClasses.h"

namespace {

// The connections made from this differ only in their character set, so that is the only thing
// that can set the NONE connection apart in the alarm check.
FbConnectionDefinition definition(const TestServer& s, const std::string& path, const std::string& charset)
{
    FbConnectionDefinition d;
    d.database = path;
    d.local = false;
    d.server = s.host;
    d.port = s.port;
    d.user = s.user;
    d.password = s.password;
    d.charset = charset;
    return d;
}

}  // namespace

// Two further SYSDBA connections, one of them with character set NONE, seen by a monitoring
// connection through the attachments query of the real server.
TEST(AlarmsOnServer, ConnectionsAggregateByUserAndCharsetNoneRaisesItsAlarm)
{
    VARKEST_REQUIRE_SERVER();
    const TestServer server = TestServer::fromEnvironment();
    const std::string path = server.createDatabase("alarms_aggregation");
    ASSERT_FALSE(path.empty());

    FbConnection monitor(definition(server, path, "UTF8"));
    monitor.open();
    // Opened before the read transaction starts, so that the query can already see this connection
    // and the next one.
    FbConnection utf8(definition(server, path, "UTF8"));
    utf8.open();
    FbConnection none(definition(server, path, "NONE"));
    none.open();

    // Any major version from 4 up uses the 4.0 flags, and anything lower uses the 3.0 flags. The
    // query text and the conversion have to get the same flags, or the columns wouldn't match.
    const TFBVersionFlags version = VersionFlags(monitor.serverMajorVersion() >= 4 ? verFB_40 : verFB_30);
    FbTransaction& tr = monitor.readOnly();
    tr.start();
    TCodeLookups lookups = LoadCodeLookups(tr, version, [](const std::string&) {});
    TQueryOptions options;
    options.Version = version;
    FbQuery attachmentsQuery;
    attachmentsQuery.setSqlLines(BuildMonitoringQueries(options).Attachments);
    attachmentsQuery.open(tr);

    TAttachmentsList attachments;
    TTransactionsList transactions;
    TStatementsList statements;
    TUsersList users;
    TProcessesList processes;
    TClientsList clients;
    TRolesList roles;
    TAlarmsList alarmList;
    std::vector<RAlarm> mails;
    std::vector<int64_t> trIds, stIds, invalidCharset;
    // Takes addresses of lists declared above, so these are destroyed after it.
    TAttachmentAggregation aggregation({&users, &processes, &clients, &roles, &trIds, &stIds});
    TMonitoringAlarms alarms({&alarmList, &mails, &statements, &transactions, &attachments});
    TRowConversion conv;
    // The null entries belong to parts that attachment rows don't need in this test.
    conv.bind({nullptr, &transactions, &attachments, &statements, nullptr, nullptr, &aggregation, &alarms,
               &invalidCharset, &lookups, nullptr});
    conv.Version = version;
    // Switches on the check that raises the alarm expected below.
    conv.AlmInvalidCharset = true;
    conv.ShowRoles = true;

    // The totals are reset before the first row, since each converted row adds to them.
    aggregation.ResetUsers(true);
    aggregation.ResetRoles(true);
    for (const auto& row : attachmentsQuery.rows()) conv.AddAttachmentRow(row);
    tr.commit();

    // The monitor leaves itself out; the server's own system attachments (garbage collector,
    // cache writer) carry no user of ours.
    const Variant sysdba = users.FindUser(Variant("SYSDBA"));
    // The Find methods return the index in the list, or null if nothing matches, so the null check
    // has to come before toInt().
    ASSERT_FALSE(sysdba.isNull());
    // The two are the UTF8 and the NONE connection.
    EXPECT_EQ(users.GetUser(sysdba.toInt()).Attachment.toInt(), 2);
    EXPECT_EQ(aggregation.DisplayConnectedUsers, users.Count());

    // On 3.0 a connection without a role reads "NONE": the NONE connection raises alarm 9.
    ASSERT_EQ(alarmList.Count(), 1);
    const RAlarm a = alarmList.GetAlarm(0);
    EXPECT_EQ(a.AlarmTyp.toInt(), almInvalidCharset);
    EXPECT_EQ(a.User, Variant("SYSDBA"));
    EXPECT_EQ(invalidCharset.size(), 1u);
    // Goes back from the alarm to its attachment by ID, to prove that the alarm belongs to the
    // NONE connection and not to the UTF8 one.
    const Variant found = attachments.FindAttachment(a.Attachment_ID);
    ASSERT_FALSE(found.isNull());
    EXPECT_EQ(attachments.GetAttachment(found.toInt()).Character_Set_Name, Variant("NONE"));
    EXPECT_FALSE(roles.FindRole(Variant("NONE")).isNull());
}
