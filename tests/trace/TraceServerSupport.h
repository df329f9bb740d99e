#pragma once
// A database of a trace test's own on the test server.
#include "common/TestServer.h"
#include "platform/FbClient.h"

#include <string>
#include <vector>

// The connection to a new database with the given schema statements committed; its database
// is empty when the database could not be made.
inline FbConnectionDefinition CreateTraceTestDatabase(const TestServer& server, const std::string& name,
                                                      const std::vector<std::string>& schema = {})
{
    FbConnectionDefinition def;
    def.database = server.createDatabase(name + "_" + std::to_string(::getpid()));
    def.port = server.port;
    def.user = server.user;
    def.password = server.password;
    if (def.database.empty() || schema.empty())
        return def;
    FbConnection connection(def);
    connection.open();
    for (const std::string& statement : schema)
        connection.execute(connection.readWrite(), statement);
    connection.readWrite().commit();
    return def;
}
