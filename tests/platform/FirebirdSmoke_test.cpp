// Proves on every run that the tests reach a real Firebird server through the client library.
#include "platform/FbClient.h"

#include "common/TestServer.h"

#include <gtest/gtest.h>

TEST(FirebirdSmoke, TheTestServerAnswersWithItsEngineVersion)
{
    VARKEST_REQUIRE_SERVER();
    const TestServer server = TestServer::fromEnvironment();
    FbConnectionDefinition def;
    def.server = server.host;
    def.local = false;
    def.port = server.port;
    def.database = server.database;
    def.user = server.user;
    def.password = server.password;
    def.charset = "UTF8";
    FbConnection connection(def);
    connection.open();
    FbQuery query("select rdb$get_context('SYSTEM', 'ENGINE_VERSION') from rdb$database");
    query.open(connection.readOnly());
    ASSERT_EQ(query.rowCount(), 1u);
    EXPECT_EQ(query.row(0).at(0).toString().substr(0, 4), std::string(TestServer::version()) + ".");
}
