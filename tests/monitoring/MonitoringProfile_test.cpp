/*
 * Checks how an XML profile is read into connection settings and options, and what is derived from
 * a profile: caption, update interval, log file location and password. A small helper wraps
 * sections in the root element, so a test states just the nodes it is about and whatever is left
 * out shows its default. Settings sit in Value attributes as text, which is why odd spellings of
 * booleans and numbers are tried. The password test swaps in a recording message layer to see what
 * the user would be told.
 */
#include <gtest/gtest.h>

#include <QDomDocument>

#include "monitoring/MonitoringProfile.h"
#include "platform/MessageLayer.h"
#include "platform/SettingsStore.h"
#include "shell/PasswordCrypt.h"

namespace {

QDomDocument profile(const QString& sections)
{
    QDomDocument d;
    // Malformed sections are reported here, instead of turning up later as defaults that nobody
    // expected.
    EXPECT_TRUE(d.setContent("<?xml version=\"1.0\"?><Quorvane>" + sections + "</Quorvane>"));
    return d;
}

TEST(MonitoringProfile, AProfileWithOnlyAMonitoringSectionGetsEveryDefault)
{
    QDomDocument d = profile("<Monitoring><Databasename Value=\"/db/x.fdb\"/></Monitoring>");
    TMonitoringConnectionSettings s = ReadMonitoringSection(d);
    EXPECT_TRUE(s.Local);
    EXPECT_EQ(s.Databasename, "/db/x.fdb");
    EXPECT_EQ(s.Charset, "NONE");
    EXPECT_EQ(s.Port, 3050);
    EXPECT_EQ(s.Username, "SYSDBA");
    EXPECT_EQ(s.SQLDialect, 3);
    EXPECT_EQ(s.TPM, 60);
    EXPECT_EQ(ReadProfileFBVersion(d), "3.0");

    TMonitoringOptions o;
    ReadMonitoringOptions(d, o);
    // The alarms are checked as one expression, so a failure tells that some default is off but
    // not which one.
    EXPECT_TRUE(o.AlmExcessTableScans && o.AlmExcessCacheHitRatio && o.AlmForcedWriteState && o.AlmInvalidCharset &&
                o.AlmServerVersion && o.AlmServerLog && o.AlmODSVersion && o.AlmSweepInterval &&
                o.AlmStuckTransaction && o.AlmSlowStatments);
    EXPECT_EQ(o.AlmExcessTableScanPercent, 40);
    EXPECT_EQ(o.AlmExcessCacheHitRatioPercent, 60);
    EXPECT_EQ(o.AlmExcessTableScanReads, 5000);
    EXPECT_EQ(o.AlmServerLogRefresh, 5);
    EXPECT_EQ(o.AlmSlowStatmentTime, 5);
    EXPECT_EQ(o.AlmStuckTransactionsCount, 10000);
    EXPECT_TRUE(o.AlmSweepIntervalAutomatic);
    EXPECT_FALSE(o.AlmSweepIntervalFix);
    EXPECT_TRUE(o.OptShow3D && o.OptShowTableStats && o.OptUpdateWithThread);
    EXPECT_FALSE(o.OptLogEvent);
    EXPECT_EQ(o.expInterval, 0);
    EXPECT_EQ(o.clStateIDLE, 16744448);
    EXPECT_EQ(o.clStateFINISHED, 32768);
    EXPECT_EQ(o.expFilenamePraefix, "ZVK_Export");
    // Only the closing slash is checked, not the directory itself; with it a file name can be
    // appended directly.
    EXPECT_EQ(o.expDirectory.back(), '/');
}

TEST(MonitoringProfile, OnlyTheTextTrueInAnyCaseIsOn)
{
    struct Case {
        const char* text;
        bool on;
    } cases[] = {{"true", true}, {"TRUE", true}, {"True", true}, {"1", false}, {"yes", false}, {"", false}};
    // Each text goes to one option that is on by default and two that are off. A node that is
    // present overrides the default whatever it holds, so even an empty text turns the ServerLog
    // alarm off.
    for (const Case& c : cases) {
        // arg replaces each occurrence of %1, so one argument fills all three nodes.
        QDomDocument d = profile(QString("<Alarms><ServerLog Value=\"%1\"/><SweepIntervalFix Value=\"%1\"/></Alarms>"
                                         "<Miscellanea><LogEvent Value=\"%1\"/></Miscellanea>")
                                     .arg(c.text));
        TMonitoringOptions o;
        ReadMonitoringOptions(d, o);
        EXPECT_EQ(o.AlmServerLog, c.on) << c.text;  // default on
        EXPECT_EQ(o.AlmSweepIntervalFix, c.on) << c.text;
        EXPECT_EQ(o.OptLogEvent, c.on) << c.text;
    }
    // Misspelt node names of the profile format are the names read.
    QDomDocument d = profile("<Alarms><SweewIntervalAutomatic Value=\"False\"/><SlowStatmentTime Value=\"9\"/></Alarms>"
                             "<Colors><OAT Value=\"255\"/></Colors><AutomaticExport><FilenamePraefix Value=\"P\"/>"
                             "<Interval Value=\"abc\"/></AutomaticExport>");
    TMonitoringOptions o;
    ReadMonitoringOptions(d, o);
    EXPECT_FALSE(o.AlmSweepIntervalAutomatic);
    EXPECT_EQ(o.AlmSlowStatmentTime, 9);
    EXPECT_EQ(o.clOAT, 255);
    EXPECT_EQ(o.expFilenamePraefix, "P");
    // A text that is not a number gives the default of 0 and does not stop the reading.
    EXPECT_EQ(o.expInterval, 0);
}

TEST(MonitoringProfile, DatabaseCaption)
{
    // Backslash paths are cut to the file name, while a path with forward slashes stays whole. A
    // server prefix in the database name gives way to Servername, so srv:alias on dbhost becomes
    // dbhost:alias. A local profile shows localhost.
    TMonitoringConnectionSettings s;
    s.Databasename = "C:\\data\\prod.fdb";
    EXPECT_EQ(DatabaseCaption(s), "localhost:prod.fdb");
    s.Local = false;
    s.Servername = "dbhost";
    s.Databasename = "D:\\db\\sales.fdb";
    EXPECT_EQ(DatabaseCaption(s), "dbhost:sales.fdb");
    s.Databasename = "/data/sales.fdb";
    EXPECT_EQ(DatabaseCaption(s), "dbhost:/data/sales.fdb");
    s.Databasename = "srv:alias";
    EXPECT_EQ(DatabaseCaption(s), "dbhost:alias");
    // A remote profile never reads a server name it does not use... and a local one never reads it.
    QDomDocument d = profile("<Monitoring><Local Value=\"True\"/><Servername Value=\"x\"/></Monitoring>");
    EXPECT_EQ(ReadMonitoringSection(d).Servername, "");
}

TEST(MonitoringProfile, UpdateIntervalFromTheRefreshRate)
{
    // The interval is 60000 ms divided by the refreshes per minute, rounded: 60000 / 7 = 8571.4
    // gives 8571, and 60000 / 64 = 937.5 gives 938. It does not drop below 500, which is reached
    // at 120. Rates under 1 count as 1, which also keeps zero out of the division.
    struct Case {
        int tpm, interval;
    } cases[] = {{60, 1000}, {20, 3000}, {40, 1500}, {7, 8571}, {120, 500}, {200, 500},
                 {600, 500}, {64, 938},  {0, 60000}, {-5, 60000}};
    for (const Case& c : cases)
        EXPECT_EQ(UpdateIntervalFromTPM(c.tpm), c.interval) << c.tpm;
    EXPECT_EQ(ClampedTPM(0), 1);
    EXPECT_EQ(ClampedTPM(60), 60);
}

TEST(MonitoringProfile, ServerLogLocation)
{
    FileSettingsStore store;
    EXPECT_EQ(LocateFirebirdLogFile(store), "");  // no setting: no watch, never a relative name
    store.writeString(FirebirdInstancesKey, "DefaultInstance", "/tmp/fb-x");
    EXPECT_EQ(LocateFirebirdLogFile(store), "/tmp/fb-x/firebird.log");
    // The directory may or may not end in a slash; the result has a single one in both cases.
    store.writeString(FirebirdInstancesKey, "DefaultInstance", "/tmp/fb-x/");
    EXPECT_EQ(LocateFirebirdLogFile(store), "/tmp/fb-x/firebird.log");
    // LogFile wins over DefaultInstance, which is still set from above, and is taken as the
    // complete path.
    store.writeString(FirebirdInstancesKey, "LogFile", "/var/log/firebird/firebird3.0.log");
    EXPECT_EQ(LocateFirebirdLogFile(store), "/var/log/firebird/firebird3.0.log");
}

TEST(MonitoringProfile, PasswordOutcomesAndTheirMessages)
{
    auto messages = std::make_shared<RecordingMessageLayer>();
    SetMessageLayer(messages);
    PasswordCrypt crypt(VARKEST_SOURCE_DIR "/config/varkest-keys.conf");
    auto stored = EncryptWithKey(crypt, CryptKey::ProfilePassword, CryptKey::DialogResting, "geheim");
    ASSERT_TRUE(stored);

    TProfilePassword ok = DecryptProfilePassword(crypt, stored->toStdString());
    EXPECT_EQ(ok.Outcome, TPasswordOutcome::Decrypted);
    EXPECT_EQ(ok.Password, "geheim");
    // Decrypting hands back an outcome, and the message comes from this separate call; a success
    // shows none.
    ReportProfilePassword(ok);
    EXPECT_TRUE(messages->entries().empty());

    TProfilePassword empty = DecryptProfilePassword(crypt, "");
    EXPECT_EQ(empty.Outcome, TPasswordOutcome::Empty);
    ReportProfilePassword(empty);
    EXPECT_EQ(messages->texts(MessageKind::Error), std::vector<std::string>{"Es ist kein Datenbank-Passwort definiert"});

    // Drops the message of the empty case, so that the count of one below belongs to the failure
    // alone.
    messages->clear();
    TProfilePassword bad = DecryptProfilePassword(crypt, "bm67UYTuQ8jjoBXf");
    EXPECT_EQ(bad.Outcome, TPasswordOutcome::Failed);
    // A failed decryption also gives an empty password, so a caller has to look at Outcome to tell
    // it from one that was not set.
    EXPECT_EQ(bad.Password, "");
    ReportProfilePassword(bad);
    auto errors = messages->texts(MessageKind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Fehler beim Entschlüsseln des Datenbank-Passwortes\n\nAuf Grund einer Umstellung", 0),
              0u)
        << errors[0];
    // The message layer is shared by the process, so the recorder is taken out again at the end.
    SetMessageLayer(nullptr);
}

}  // namespace
