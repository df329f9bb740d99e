#pragma once
// A connection definition for the test server's database, over TCP, as the monitoring window's
// pooled definition is made.
#include <string>

#include "common/TestServer.h"
#include "platform/FbClient.h"

inline FbConnectionDefinition TestServerDefinition(const std::string& name = "FB_Pooled_1")
{
    const TestServer s = TestServer::fromEnvironment();
    FbConnectionDefinition def;
    def.name = name;
    def.database = s.database;
    def.server = s.host;
    def.port = s.port;
    def.local = false;
    def.user = s.user;
    def.password = s.password;
    return def;
}
