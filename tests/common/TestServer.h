#pragma once
// Where the Firebird server that scripts/test.sh started for this run can be reached.
#include <atomic>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <gtest/gtest.h>

struct TestServer {
    std::string host;
    int port = 0;
    std::string user;
    std::string password;
    std::string database;   // path of the test database on the server
    std::string instanceDir;

    static const char* env(const char* name)
    {
        const char* v = std::getenv(name);
        return v ? v : "";
    }

    static bool available() { return *env("VARKEST_FB_PORT") != 0 && *env("VARKEST_FB_DATABASE") != 0; }

    static TestServer fromEnvironment()
    {
        TestServer s;
        s.host = *env("VARKEST_FB_HOST") ? env("VARKEST_FB_HOST") : "127.0.0.1";
        s.port = std::atoi(env("VARKEST_FB_PORT"));
        s.user = *env("VARKEST_FB_USER") ? env("VARKEST_FB_USER") : "SYSDBA";
        s.password = env("VARKEST_FB_PASSWORD");
        s.database = env("VARKEST_FB_DATABASE");
        s.instanceDir = env("VARKEST_FB_DIR");
        return s;
    }

    // "host/port:path", the form the client library takes over TCP.
    std::string connectString(const std::string& path) const
    {
        return host + "/" + std::to_string(port) + ":" + path;
    }
    std::string connectString() const { return connectString(database); }
    std::string serviceManager() const { return host + "/" + std::to_string(port) + ":service_mgr"; }

    // Runs scripts/firebird.sh with the instance folder, e.g. createdb; returns the exit code.
    int script(const std::string& args) const
    {
        std::string cmd = std::string("bash '") + VARKEST_SOURCE_DIR + "/scripts/firebird.sh' " + args;
        return std::system(cmd.c_str());
    }

    // A database of the test's own on the same server, so tests that count rows or connections do
    // not see each other. Tests run side by side in processes of their own: the name gets the
    // process and a running number, so every call makes a fresh database.
    std::string createDatabase(const std::string& name) const
    {
        static std::atomic<int> serial{0};
        const std::string unique = name + "_" + std::to_string(::getpid()) + "_" + std::to_string(++serial);
        if (script("createdb '" + instanceDir + "' '" + unique + "' >/dev/null") != 0)
            return {};
        return instanceDir + "/data/" + unique + ".fdb";
    }
};

#define VARKEST_REQUIRE_SERVER()                                                          \
    do {                                                                                  \
        if (!TestServer::available())                                                     \
            GTEST_SKIP() << "no Firebird test server (run through scripts/test.sh)";      \
    } while (0)
