/*
 * Checks how a monitoring connection is defined, opened and examined. The first tests feed tables
 * of recorded values to functions that need no server: character set limits, version detection,
 * the fit of the client library, release alarms and the connection definition. The fixture then
 * runs OpenAndDetect against a test server and compares the facts it fills in, the messages it
 * shows and the progress lines it reports. Its two callbacks count how often the profile is asked
 * for a version and collect the progress lines in order.
 */
#include <gtest/gtest.h>

#include "common/TestServer.h"
#include "monitoring/MonitoringConnection.h"
#include "monitoring/MonitoringProfile.h"
#include "platform/MessageLayer.h"

namespace {

TEST(MonitoringConnection, CharsetLimits)
{
    // Names are matched without regard to case. NONE sets both flags, so code that tests
    // isCharsetUTF8 alone treats it as UTF8 too. The length does not follow from the flags:
    // GB18030 gets 8191 with both of them off, while gbk gets 16382.
    struct Case {
        const char* charset;
        bool utf8, none;
        int maxLen;
    } cases[] = {
        {"UTF8", true, false, 8191},       {"utf8", true, false, 8191},       {"UNICODE_FSS", true, false, 8191},
        {"NONE", true, true, 8191},        {"none", true, true, 8191},        {"WIN1252", false, false, 20480},
        {"ISO8859_1", false, false, 20480}, {"SJIS_0208", false, false, 16382}, {"gbk", false, false, 16382},
        {"GB18030", false, false, 8191},
    };
    for (const Case& c : cases) {
        TCharsetLimits l = CharsetLimits(c.charset);
        EXPECT_EQ(l.isCharsetUTF8, c.utf8) << c.charset;
        EXPECT_EQ(l.isCharsetNone, c.none) << c.charset;
        EXPECT_EQ(l.MaxVarCharLength, c.maxLen) << c.charset;
    }
}

TEST(MonitoringConnection, VersionDetectionOnRecordedAnswers)
{
    // An answer counts only if it has exactly one row; with none or two the version from the
    // profile is taken instead. Just the first two parts of the text matter: "6.0.0.1234" gives
    // 6.0. A profile text that is no version, such as "x", ends at 2.5.
    struct Case {
        size_t rows;
        const char* text;
        const char* profile;
        TFB_Version version;
        bool supported;
        const char* progress;
    } cases[] = {
        {1, "2.5.9", "3.0", verFB_25, true, "Firebird-Version 2.5"},
        {1, "3.0.10", "2.5", verFB_30, true, "Firebird-Version 3.0"},
        {1, "4.0.5", "3.0", verFB_40, true, "Firebird-Version 4.0"},
        {1, "5.0.1", "3.0", verFB_50, true, "Firebird-Version 5.0"},
        {1, "6.0.0.1234", "3.0", verFB_60, true, "Firebird-Version 6.0"},
        {1, "2.1.7", "3.0", verFB_30, false, ""},
        {0, "", "4.0", verFB_40, true, ""},  // no answer: the profile decides, silently
        {2, "3.0.1", "6.0", verFB_60, true, ""},
        {0, "", "x", verFB_25, true, ""},
    };
    for (const Case& c : cases) {
        TVersionDetection d = DetectFBVersion(c.rows, c.text, c.profile);
        EXPECT_EQ(d.supported, c.supported) << c.text;
        // An unsupported server gives no usable version, so the version in the "2.1.7" row is not
        // compared.
        if (c.supported)
            EXPECT_EQ(d.FB_Version, c.version) << c.text;
        EXPECT_EQ(d.progressLine, c.progress) << c.text;
    }
    // The text is the on-disk structure version of the database: 13.0 is written by Firebird 4.0
    // and 13.1 by 5.0. As above, an answer with two rows proves nothing.
    EXPECT_TRUE(IsVersion4DatabaseOnServer5(1, "13.0"));
    EXPECT_FALSE(IsVersion4DatabaseOnServer5(1, "13.1"));
    EXPECT_FALSE(IsVersion4DatabaseOnServer5(2, "13.0"));

    // The flags build on each other: 4.0 sets those for 3.0 and 4.0 and leaves the higher ones
    // off.
    TFBVersionFlags f = VersionFlags(verFB_40);
    EXPECT_TRUE(f.FB_Version_Greater_or_Equal_30 && f.FB_Version_Greater_or_Equal_40);
    EXPECT_FALSE(f.FB_Version_Greater_or_Equal_50 || f.FB_Version_Greater_or_Equal_60);
    EXPECT_FALSE(VersionFlags(verFB_25).FB_Version_Greater_or_Equal_30);
}

TEST(MonitoringConnection, ClientLibraryFit)
{
    // A newer client fits an older server, as 4.0 does for 3.0, but not the other way round. The
    // minor number counts too: 2.1 is too old for 2.5. For 6.0 the build decides, with 1234
    // refused and 9999 accepted. A client whose version is all zeros does not fit.
    struct Case {
        TFB_Version server;
        int major, minor, release, build;
        bool fits;
    } cases[] = {
        {verFB_30, 4, 0, 5, 3140, true},  {verFB_40, 3, 0, 12, 0, false}, {verFB_25, 2, 5, 9, 1, true},
        {verFB_25, 2, 1, 7, 1, false},    {verFB_30, 3, 0, 11, 33637, true}, {verFB_60, 6, 0, 0, 1234, false},
        {verFB_60, 6, 0, 0, 9999, true},  {verFB_50, 5, 0, 1, 1, true},    {verFB_30, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClientLibraryFits(c.server, c.major, c.minor, c.release, c.build), c.fits)
            << VersionName(c.server) << " " << c.major << "." << c.minor << "." << c.build;
}

TEST(MonitoringConnection, ServerReleaseAlarmsCompareNumerically)
{
    ServerReleaseInfo r;  // the built-in newest releases
    // The expected alarm is 0 when the server has the newest known release or a later one, such as
    // 3.0.15 against 3.0.14. Otherwise the code depends on the version line: 4 for 2.5, 5 for 3.0,
    // 13 for 5.0. Text without numbers, such as "x.x.x", is alarmed like an old release.
    struct Case {
        TFB_Version v;
        const char* fbv;
        bool as40;
        int alarm;
    } cases[] = {
        {verFB_30, "3.0.11", false, 5}, {verFB_30, "3.0.14", false, 0}, {verFB_30, "3.0.15", false, 0},
        {verFB_30, "3.0.9", false, 5},  // 9 < 14, though "3.0.9" > "3.0.14" as text
        {verFB_40, "4.0.10", false, 0}, {verFB_25, "2.5.9", false, 0},  {verFB_25, "2.5.8", false, 4},
        {verFB_50, "5.0.3", false, 13}, {verFB_60, "6.0.0", false, 0},  {verFB_30, "x.x.x", false, 5},
        {verFB_40, "5.0.1", true, 12},  // a 5.0 server handled as 4.0
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServerReleaseAlarmType(c.v, c.fbv, c.as40, r), c.alarm) << c.fbv;
    // The same "3.0.11" that gave alarm 5 above is now the newest release and gives 0.
    r.newest30 = "3.0.11";  // the newest known release is a setting
    EXPECT_EQ(ServerReleaseAlarmType(verFB_30, "3.0.11", false, r), 0);

    // For 2.5 the minor number decides: 11.1 raises the alarm and 11.2 does not. For 3.0 even 11.0
    // raises none.
    EXPECT_TRUE(ODSVersionAlarm(verFB_25, 11, 1));
    EXPECT_FALSE(ODSVersionAlarm(verFB_25, 11, 2));
    EXPECT_FALSE(ODSVersionAlarm(verFB_30, 11, 0));
}

TEST(MonitoringConnection, DefinitionFromTheProfile)
{
    TMonitoringConnectionSettings s;
    s.Databasename = "/data/sales.fdb";
    s.Servername = "dbhost";
    s.Port = 3051;
    s.Role = "R1";
    s.Charset = "WIN1252";
    s.SQLDialect = 1;
    // Local is not set above, so this relies on its default being true. The last argument only
    // numbers the connection's name.
    FbConnectionDefinition local = BuildConnectionDefinition(s, "pw", 1);
    EXPECT_EQ(local.name, "FB_Pooled_1");
    EXPECT_TRUE(local.local);
    EXPECT_EQ(local.server, "");
    EXPECT_EQ(local.attachString(), "127.0.0.1/3051:/data/sales.fdb");
    EXPECT_EQ(local.password, "pw");
    EXPECT_EQ(local.role, "R1");
    EXPECT_EQ(local.charset, "WIN1252");
    EXPECT_EQ(local.dialect, 1);
    s.Local = false;
    FbConnectionDefinition remote = BuildConnectionDefinition(s, "", 2);
    EXPECT_EQ(remote.name, "FB_Pooled_2");
    EXPECT_EQ(remote.attachString(), "dbhost/3051:/data/sales.fdb");
}

// Points the settings at the test server. The password is no part of them, so each test passes it
// to BuildConnectionDefinition, which lets one test hand over a wrong one.
class MonitoringConnectionServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestServer::available())
            GTEST_SKIP() << "no Firebird test server";
        server = TestServer::fromEnvironment();
        messages = std::make_shared<RecordingMessageLayer>();
        SetMessageLayer(messages);
        // Without this the server name below would be ignored, as for a local connection.
        settings.Local = false;
        settings.Servername = server.host;
        settings.Port = server.port;
        settings.Databasename = server.database;
        settings.Username = server.user;
        settings.Charset = "UTF8";
    }
    void TearDown() override { SetMessageLayer(nullptr); }
    TestServer server;
    std::shared_ptr<RecordingMessageLayer> messages;
    TMonitoringConnectionSettings settings;
    std::vector<std::string> progress;
    // Stays at 0 as long as the server itself tells its version.
    int profileAsked = 0;

    bool open(FbConnection& c, TConnectionFacts& facts)
    {
        // The profile's answer 5.0 differs from the versions the server tests expect, so a
        // fallback taken by mistake would show up in the facts.
        return OpenAndDetect(
            c, [&] { ++profileAsked; return std::string("5.0"); },
            [&](const std::string& line) { progress.push_back(line); }, facts);
    }
};

TEST_F(MonitoringConnectionServer, A30ServerIsDetectedAndItsClientFits)
{
    VARKEST_REQUIRE_SERVER_VERSION("3.0");
    FbConnection c(BuildConnectionDefinition(settings, server.password, 1));
    TConnectionFacts facts;
    ASSERT_TRUE(open(c, facts)) << (messages->entries().empty() ? "" : messages->entries()[0].text);
    EXPECT_EQ(facts.Version.FB_Version, verFB_30);
    // Only the first four characters are compared, because the release number depends on the
    // installed server.
    EXPECT_EQ(facts.VersionText.substr(0, 4), "3.0.");
    EXPECT_TRUE(facts.ClientFits);
    EXPECT_EQ(facts.ClientMajor, 3);
    EXPECT_EQ(profileAsked, 0);
    EXPECT_TRUE(messages->entries().empty());
    // OpenAndDetect leaves the read transaction running for its caller.
    EXPECT_TRUE(c.readOnly().active());
    // Compares the whole list, so a missing, additional or misplaced line fails the test.
    EXPECT_EQ(progress, (std::vector<std::string>{"Open Connection...", "Vendor library... libfbclient.so.2",
                                                   "Detecting Firebird-Version...", "Firebird-Version 3.0",
                                                   "Checking VendorLib with Firebird Version"}));
}

// Debian 12's client library is 3.0: against a 4.0 server the set-up warns once and goes on.
TEST_F(MonitoringConnectionServer, A40ServerIsDetectedAndTheOlderClientIsWarnedAbout)
{
    VARKEST_REQUIRE_SERVER_VERSION("4.0");
    FbConnection c(BuildConnectionDefinition(settings, server.password, 1));
    TConnectionFacts facts;
    ASSERT_TRUE(open(c, facts)) << (messages->entries().empty() ? "" : messages->entries()[0].text);
    EXPECT_EQ(facts.Version.FB_Version, verFB_40);
    EXPECT_TRUE(facts.Version.FB_Version_Greater_or_Equal_40);
    EXPECT_FALSE(facts.Version.FB_Version_Greater_or_Equal_50);
    EXPECT_EQ(facts.VersionText.substr(0, 4), "4.0.");
    // A client that does not fit is no reason to stop: the open above still succeeded, and the
    // user gets one warning.
    EXPECT_FALSE(facts.ClientFits);
    EXPECT_EQ(facts.ClientMajor, 3);
    const auto warnings = messages->texts(MessageKind::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    // The compared start ends after "3.0.", which leaves the client's release number open.
    EXPECT_EQ(warnings[0].rfind("Achtung: Die verwendete Klient-DLL libfbclient.so.2 Version 3.0.", 0), 0u) << warnings[0];
    EXPECT_NE(warnings[0].find(" passt nicht zur Firebird-Server Version " + facts.VersionText + "!"), std::string::npos)
        << warnings[0];
    EXPECT_TRUE(c.readOnly().active());
    EXPECT_EQ(progress, (std::vector<std::string>{"Open Connection...", "Vendor library... libfbclient.so.2",
                                                   "Detecting Firebird-Version...", "Firebird-Version 4.0",
                                                   "Checking VendorLib with Firebird Version"}));
}

TEST_F(MonitoringConnectionServer, AFailedOpenShowsOneMessageWithoutThePassword)
{
    // An unusual text, so that finding it in the message could only mean the password was shown.
    FbConnection c(BuildConnectionDefinition(settings, "not-the-password-77", 1));
    TConnectionFacts facts;
    EXPECT_FALSE(open(c, facts));
    auto errors = messages->texts(MessageKind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Die Datenbankdatei konnte nicht geöffnet werden!\r\n\r\nException class name = FbError"
                              "\r\n\r\nException message = ",
                              0),
              0u)
        << errors[0];
    EXPECT_EQ(errors[0].find("not-the-password-77"), std::string::npos);
    EXPECT_EQ(messages->count(MessageKind::Beep), 1);

    // Drops the first error, so the count of one below belongs to the second failure alone.
    messages->clear();
    // This time the password is right and the library path is wrong, so the failure comes from
    // loading the library and not from the login.
    FbConnectionDefinition d = BuildConnectionDefinition(settings, server.password, 1);
    d.vendorLib = "/nonexistent/libfbclient.so";
    FbConnection noLib(d);
    EXPECT_FALSE(open(noLib, facts));
    errors = messages->texts(MessageKind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("FbLibraryError"), std::string::npos) << errors[0];
}

}  // namespace
