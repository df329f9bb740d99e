/*
 * Tests the reading of the server's configuration table twice over: recorded rows go straight into
 * AppendFBConfigRows, and ReadFBConfig queries a live 3.0 or 4.0 server. The live tests skip when
 * the run's server has another version. Both hold a read-only transaction open on one connection,
 * read over a second one and then check that the first was left undisturbed.
 */
#include <gtest/gtest.h>

#include "common/TestServerConnection.h"
#include "monitoring/FBConfigReader.h"

namespace {

// The cells carry no column names, so their position alone tells the reader which field they
// belong to.
FbRow ConfigRow(Variant id, Variant name, Variant value, Variant def, Variant isSet, Variant source)
{
    return {std::move(id), std::move(name), std::move(value), std::move(def), std::move(isSet), std::move(source)};
}

}  // namespace

TEST(FBConfigRows, RecordedRowsOfA40ServerKeepTheirOrderAndEmptyCells)
{
    // As a 4.0 server answers the query: ID, name, value, default, is set, source.
    const std::vector<FbRow> recorded = {
        ConfigRow(0, "DatabaseAccess", "Full", "Full", false, Variant::null()),
        ConfigRow(1, "RemoteAccess", "true", "true", false, Variant::null()),
        ConfigRow(4, "DefaultDbCachePages", "2048", "2048", true, "/opt/firebird/firebird.conf"),
        ConfigRow(40, "SecurityDatabase", Variant::null(), Variant::null(), false, Variant::null()),
    };
    std::vector<RFBConfig> rows;
    AppendFBConfigRows(recorded, rows);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].RDB_CONFIG_ID, 0);
    EXPECT_EQ(rows[0].RDB_CONFIG_NAME, "DatabaseAccess");
    // A Null cell arrives as an empty string, so RFBConfig does not tell Null from empty text.
    EXPECT_EQ(rows[0].RDB_CONFIG_SOURCE, "");
    EXPECT_TRUE(rows[2].RDB_CONFIG_IS_SET);
    EXPECT_EQ(rows[2].RDB_CONFIG_SOURCE, "/opt/firebird/firebird.conf");
    EXPECT_EQ(rows[3].RDB_CONFIG_ID, 40);
    EXPECT_EQ(rows[3].RDB_CONFIG_VALUE, "");
    EXPECT_EQ(rows[3].RDB_CONFIG_DEFAULT, "");
    EXPECT_FALSE(rows[3].RDB_CONFIG_IS_SET);
}

TEST(FBConfigRows, ABrokenRowKeepsTheRowsBeforeIt)
{
    const std::vector<FbRow> recorded = {
        ConfigRow(0, "DatabaseAccess", "Full", "Full", false, Variant::null()),
        ConfigRow(Variant::null(), "Broken", "", "", false, ""),
        ConfigRow(2, "Never", "", "", false, ""),
    };
    std::vector<RFBConfig> rows;
    // The Null ID of the second row raises the error. The first row is already appended by then
    // and stays, while the third is never reached although it is well formed, hence a size of 1.
    EXPECT_THROW(AppendFBConfigRows(recorded, rows), VariantError);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].RDB_CONFIG_NAME, "DatabaseAccess");

    std::vector<RFBConfig> none;
    // Two cells instead of six is a different failure from a Null ID and has its own exception
    // type.
    EXPECT_THROW(AppendFBConfigRows({FbRow{Variant(1), Variant("short")}}, none), FbError);
}

TEST(FBConfigRows, OnlyServers40AndLaterHaveTheTable)
{
    EXPECT_FALSE(FBConfigAvailable(false));
    EXPECT_TRUE(FBConfigAvailable(true));
    EXPECT_EQ(FBConfigRefusalText(), "Die Anzeige der Config Tabelle funktioniert nur mit dem Firebird-Server >= 4.0!");
}

TEST(FBConfigServer, A30ServerRefusesTheQueryAndLeavesTheWindowsTransactionAlone)
{
    VARKEST_REQUIRE_SERVER_VERSION("3.0");
    FbConnection window(TestServerDefinition());
    window.open();
    // A cycle of the window holds its read-only transaction open meanwhile.
    window.readOnly().start();

    std::vector<RFBConfig> rows;
    auto own = OpenFBConfigConnection(window.definition());
    ASSERT_TRUE(own->connected());
    // Different handles prove that the query runs on an attachment of its own and not on the
    // window's.
    EXPECT_NE(own->handle(), window.handle());
    try {
        ReadFBConfig(own->readOnly(), rows);
        FAIL() << "a 3.0 server has no RDB$CONFIG";
    } catch (const FbError& e) {
        // Finding the table name in the message ties the error to the query itself and not, say,
        // to a failed login.
        EXPECT_NE(std::string(e.what()).find("RDB$CONFIG"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(rows.empty());
    // The read ends its own transaction even when the query throws.
    EXPECT_FALSE(own->readOnly().active());
    EXPECT_TRUE(window.readOnly().active());
    window.ping();
}

TEST(FBConfigServer, A40ServerListsItsOwnConfigurationSortedById)
{
    VARKEST_REQUIRE_SERVER_VERSION("4.0");
    const TestServer s = TestServer::fromEnvironment();
    FbConnection window(TestServerDefinition());
    window.open();
    window.readOnly().start();

    std::vector<RFBConfig> rows;
    auto own = OpenFBConfigConnection(window.definition());
    ReadFBConfig(own->readOnly(), rows);
    ASSERT_GT(rows.size(), 50u);
    EXPECT_FALSE(own->readOnly().active());
    EXPECT_TRUE(window.readOnly().active());
    // Strictly ascending, so a duplicate ID fails as well as a wrong order.
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_LT(rows[i - 1].RDB_CONFIG_ID, rows[i].RDB_CONFIG_ID);

    // The result points into rows and holds only while that vector is unchanged.
    auto entry = [&rows](const std::string& name) -> const RFBConfig* {
        for (const RFBConfig& r : rows)
            if (r.RDB_CONFIG_NAME == name) return &r;
        return nullptr;
    };
    // The instance's own firebird.conf sets the port; the package leaves the cache size alone.
    const RFBConfig* port = entry("RemoteServicePort");
    ASSERT_TRUE(port);
    // The port this test connected through must come back from the table, which shows that the
    // rows describe this very instance.
    EXPECT_EQ(port->RDB_CONFIG_VALUE, std::to_string(s.port));
    EXPECT_TRUE(port->RDB_CONFIG_IS_SET);
    EXPECT_NE(port->RDB_CONFIG_SOURCE.find("firebird.conf"), std::string::npos) << port->RDB_CONFIG_SOURCE;
    const RFBConfig* pages = entry("DefaultDbCachePages");
    ASSERT_TRUE(pages);
    EXPECT_FALSE(pages->RDB_CONFIG_IS_SET);
    // An entry that is not set reports its default as the value and names no source.
    EXPECT_EQ(pages->RDB_CONFIG_VALUE, pages->RDB_CONFIG_DEFAULT);
    EXPECT_EQ(pages->RDB_CONFIG_SOURCE, "");
    window.ping();
}

