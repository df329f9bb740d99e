#pragma once
// Where the Firebird server that scripts/test.sh started for this run can be reached.
#include <atomic>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <string_view>
#include <gtest/gtest.h>

struct TestServer {
    std::string host;
    int port = 0;
    std::string user;
    std::string password;
    std::string database;   // path of the test database on the server
    std::string instanceDir;

    // The 4.0 copies of the server tests read the 4.0 instance's variables (VARKEST_FB4_*).
    static bool wantsVersion4() { return std::string_view(raw("VARKEST_FB_SERVER")) == "4.0"; }
    static const char* versionName() { return wantsVersion4() ? "Firebird 4.0" : "Firebird"; }
    // scripts/test.sh points VARKEST_FB_* at its 3.0 server.
    static const char* version() { return wantsVersion4() ? "4.0" : "3.0"; }

    static const char* raw(const char* name)
    {
        const char* v = std::getenv(name);
        return v ? v : "";
    }
    // name is the part after "VARKEST_FB_", e.g. "PORT".
    static const char* env(const char* name)
    {
        return raw(((wantsVersion4() ? "VARKEST_FB4_" : "VARKEST_FB_") + std::string(name)).c_str());
    }

    static bool available() { return *env("PORT") != 0 && *env("DATABASE") != 0; }

    static TestServer fromEnvironment()
    {
        TestServer s;
        s.host = *env("HOST") ? env("HOST") : "127.0.0.1";
        s.port = std::atoi(env("PORT"));
        s.user = *env("USER") ? env("USER") : "SYSDBA";
        s.password = env("PASSWORD");
        s.database = env("DATABASE");
        s.instanceDir = env("DIR");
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
            GTEST_SKIP() << "no " << TestServer::versionName()                            \
                         << " test server (run through scripts/test.sh)";                 \
    } while (0)

// For what only one server version does: the other version's copy of the test skips.
#define VARKEST_REQUIRE_SERVER_VERSION(v)                                                 \
    do {                                                                                  \
        VARKEST_REQUIRE_SERVER();                                                         \
        if (std::string_view(TestServer::version()) != (v))                               \
            GTEST_SKIP() << "a test of the Firebird " << (v) << " server";                \
    } while (0)
