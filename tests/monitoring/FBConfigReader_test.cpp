#include <gtest/gtest.h>

#include "common/TestServer.h"
#include "monitoring/FBConfigReader.h"

namespace {

FbRow ConfigRow(Variant id, Variant name, Variant value, Variant def, Variant isSet, Variant source)
{
    return {std::move(id), std::move(name), std::move(value), std::move(def), std::move(isSet), std::move(source)};
}

FbConnectionDefinition TestDefinition()
{
    const TestServer s = TestServer::fromEnvironment();
    FbConnectionDefinition def;
    def.name = "FB_Pooled_1";
    def.database = s.database;
    def.server = s.host;
    def.port = s.port;
    def.local = false;
    def.user = s.user;
    def.password = s.password;
    return def;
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
    EXPECT_THROW(AppendFBConfigRows(recorded, rows), VariantError);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].RDB_CONFIG_NAME, "DatabaseAccess");

    std::vector<RFBConfig> none;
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
    VARKEST_REQUIRE_SERVER();
    FbConnection window(TestDefinition());
    window.open();
    // A cycle of the window holds its read-only transaction open meanwhile.
    window.readOnly().start();

    std::vector<RFBConfig> rows;
    auto own = OpenFBConfigConnection(window.definition());
    ASSERT_TRUE(own->connected());
    EXPECT_NE(own->handle(), window.handle());
    try {
        ReadFBConfig(own->readOnly(), rows);
        FAIL() << "a 3.0 server has no RDB$CONFIG";
    } catch (const FbError& e) {
        EXPECT_NE(std::string(e.what()).find("RDB$CONFIG"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(rows.empty());
    EXPECT_FALSE(own->readOnly().active());
    EXPECT_TRUE(window.readOnly().active());
    window.ping();
}
