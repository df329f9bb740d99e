// Renders the attachments grid from the real server's MON$ATTACHMENTS and keeps the picture under
// the build folder. The test opens a second connection itself: the monitor leaves out its own.
#include "common/GuiTestMain.h"

#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QPixmap>
#include <QTableView>

#include "common/TestServer.h"
#include "monitoring/AttachmentsClasses.h"
#include "monitoring/ui/MonitoringGridColumns.h"
#include "monitoring/ui/MonitoringGridLayout.h"
#include "platform/FbClient.h"

namespace {

// Drives the path from the server's monitoring tables to a painted grid: one connection reads the
// rows, a second exists only to be found among them. The rows go into a sorted list, a data source
// wraps that list, and a Qt table bound to the source is checked through its model and header
// before it is grabbed as an image. Both connections must be open before the rows are read, or the
// expected row is missing.
FbConnectionDefinition definition(const TestServer& s)
{
    FbConnectionDefinition def;
    def.server = s.host;
    def.local = false;
    def.port = s.port;
    def.database = s.database;
    def.user = s.user;
    def.password = s.password;
    def.charset = "UTF8";
    return def;
}

// The attachment rows other than the monitor's own, with the columns the grid shows first.
void loadAttachments(FbConnection& monitor, TAttachmentsList& list)
{
    // The loop below reads these columns by position, r[0] to r[15], so a change in the order here
    // must be made there too. The left joins keep an attachment that has no statistics row.
    FbQuery q("select a.mon$attachment_id, a.mon$server_pid, a.mon$state, a.mon$attachment_name, a.mon$user, "
              "a.mon$role, a.mon$remote_protocol, a.mon$remote_address, a.mon$remote_pid, a.mon$timestamp, "
              "a.mon$remote_process, a.mon$client_version, a.mon$remote_host, io.mon$page_reads, "
              "io.mon$page_fetches, mu.mon$memory_used "
              "from mon$attachments a "
              "left join mon$io_stats io on io.mon$stat_id = a.mon$stat_id "
              "left join mon$memory_usage mu on mu.mon$stat_id = a.mon$stat_id "
              "where a.mon$attachment_id <> current_connection");
    q.open(monitor.readOnly());
    for (size_t i = 0; i < q.rowCount(); ++i) {
        const FbRow& r = q.row(i);
        RAttachment a{};
        a.Attachment_ID = r[0];
        a.Server_PID = r[1];
        a.State = r[2];
        // Only state 1 reads as ACTIVE; any other number becomes IDLE.
        a.State_Desc = r[2].toInt() == 1 ? "ACTIVE" : "IDLE";
        a.Attachment_Name = r[3];
        a.User = r[4];
        a.Role = r[5];
        a.Remote_Protocol = r[6];
        a.Remote_Address = r[7];
        a.Remote_PID = r[8];
        a.TimeStamp = r[9].isNullOrEmpty() ? 0.0 : r[9].toDouble();
        a.Remote_Process = r[10];
        a.Client_Version = r[11];
        a.Remote_Host = r[12];
        a.Reads = r[13];
        a.Fetches = r[14];
        a.Used = r[15];
        list.AddSorted(a);
    }
    // Firebird keeps one snapshot of the monitoring tables per transaction, so ending it here lets
    // a later read see fresh rows.
    monitor.readOnly().commit();
}

}  // namespace

TEST(AttachmentsGridScreenshot, ShowsTheOtherConnectionsOfTheRealServer)
{
    VARKEST_REQUIRE_SERVER();
    const TestServer server = TestServer::fromEnvironment();
    FbConnection monitor(definition(server));
    FbConnection other(definition(server));
    monitor.open();
    other.open();
    FbQuery own("select current_connection from rdb$database");
    // Asked over the second connection, so the answer is the id that the monitor's query should
    // return as a row.
    own.open(other.readOnly());
    const Variant otherId = own.row(0).at(0);

    TAttachmentsList list;
    loadAttachments(monitor, list);
    TAttachmentsDataSource source(&list);
    source.DataChanged();

    TMonitoringGridViews views;
    const TGridVersion version = GridVersionOf("3.0");
    CreateGridColumns(views, version);
    ApplyGridVisibilityPass(views, version, true);
    // The list, source, views and page size are declared before the table, so they are destroyed
    // after it and outlive the binding.
    int64_t pageSize = 8192;
    QTableView table;
    BindGridView(table, source, views.tvAttachments, &pageSize);
    table.resize(1600, 360);
    table.show();

    ASSERT_GT(table.model()->rowCount(), 0) << "the grid is empty";
    bool found = false;
    // Column 0 is compared as a number with the second connection's id; other clients' rows may be
    // present too.
    for (int r = 0; r < table.model()->rowCount(); ++r)
        found = found || table.model()->index(r, 0).data(Qt::EditRole).toLongLong() == otherId.toInt64();
    EXPECT_TRUE(found) << "the second connection is in the grid";
    // Sections are counted by logical index, which hidden columns keep: User stays 5 although
    // section 2 is hidden.
    EXPECT_EQ(table.model()->headerData(5, Qt::Horizontal).toString(), "User");
    EXPECT_TRUE(table.horizontalHeader()->isSectionHidden(2)) << "the state code column stays hidden";
    EXPECT_GT(table.horizontalHeader()->height(), 10) << "the captions are shown";

    const QImage image = table.grab().toImage();
    ASSERT_FALSE(image.isNull());
    const QString dir = QStringLiteral(VARKEST_BINARY_DIR) + "/screenshots";
    // QImage::save does not create folders, so the path is made first.
    QDir().mkpath(dir);
    EXPECT_TRUE(image.save(dir + "/attachments_grid.png"));
    // Text was drawn: the picture is not one colour.
    const QRgb first = image.pixel(image.width() / 4, 40);
    // Compares a band of rows 30 to 59, every third column, with one reference pixel; in an image
    // 1600 wide that is (400, 40). The first differing pixel ends both loops.
    bool varied = false;
    for (int x = 0; x < image.width() && !varied; x += 3)
        for (int y = 30; y < 60 && !varied; ++y) varied = image.pixel(x, y) != first;
    EXPECT_TRUE(varied);
}
