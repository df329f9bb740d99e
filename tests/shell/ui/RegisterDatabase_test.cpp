/*
 * Drives the database registration dialog without a user: the tests prepare settings or a profile
 * file, build the dialog, set widgets or press buttons, and check the widgets, the messages and
 * the XML written back. The fixture hands the dialog its settings store, message recorder,
 * password encryption and file chooser, so nothing waits for input and the tests can inspect what
 * passed through them. The dialog reads its values while it is constructed, so settings and files
 * have to be ready before that. The tests at the end talk to a Firebird server, where the work
 * starts with a click and ends with a signal.
 */
#include "common/GuiTestMain.h"
#include "common/TestServer.h"

#include "platform/FbClient.h"
#include "platform/MessageLayer.h"
#include "platform/SettingsStore.h"
#include "shell/PasswordCrypt.h"
#include "shell/ProgramSettings.h"
#include "shell/XMLDocument.h"
#include "shell/ZVK_Declaration.h"
#include "shell/ui/RegisterDatabase.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>

namespace {

// The helpers and the dialog's crypt object read the same key file, so what one side encrypts the
// other can decrypt.
const QString ShippedKeys = QStringLiteral(VARKEST_SOURCE_DIR "/config/varkest-keys.conf");
const QString V = QStringLiteral("Value");

// GoogleTest builds a new fixture for each test, so settings, messages and the dialog counter
// start empty. Dialogs keep pointers into it and must be destroyed before it, which holds as long
// as they are locals of the test body.
struct Fixture : ::testing::Test {
    QTemporaryDir dir;
    FileSettingsStore store;  // in memory
    RecordingMessageLayer messages;
    PasswordCrypt crypt{ShippedKeys};
    // The answer of the replaced save dialog; an empty string means the user cancelled.
    QString chosenFile;
    // Counts how often a file name was asked for, which tells a new profile from one that already
    // has its file.
    int saveDialogs = 0;

    TRegisterDatabaseOptions options()
    {
        TRegisterDatabaseOptions o;
        o.Store = &store;
        o.Messages = &messages;
        o.Crypt = &crypt;
        // Reads chosenFile at the time of the call, so a test may change the answer after the
        // dialog was built.
        o.ChooseProfileFile = [this] {
            ++saveDialogs;
            return chosenFile;
        };
        // Kept below the 30 seconds that runAndWait allows for the end signal.
        o.ConnectTimeoutSeconds = 5;
        return o;
    }

    // An empty file name opens a new profile filled from the defaults; otherwise the values come
    // from the given file.
    std::unique_ptr<TdlgRegisterDatabase> dialog(const QString& file = {}, bool showMsg = false)
    {
        return std::make_unique<TdlgRegisterDatabase>(showMsg, nullptr, file, options());
    }

    QString encrypt(const QString& text)
    {
        // Uses its own object because setKey would leave a working key in the shared crypt, and a
        // test checks that the dialog leaves none there.
        PasswordCrypt c(ShippedKeys);
        c.setKey(CryptKey::ProfilePassword);
        return c.encrypt(text);
    }

    QString decrypt(const QString& stored)
    {
        PasswordCrypt c(ShippedKeys);
        c.setKey(CryptKey::ProfilePassword);
        return c.decrypt(stored);
    }

    // A profile file from the template with some values set.
    QString profile(const QString& name, const std::vector<std::tuple<QString, QString, QString>>& values)
    {
        // Starting from the template gives a complete profile, so a test names only the values it
        // cares about.
        XMLDocument doc;
        doc.loadFromXML(ProfileTemplateText());
        for (const auto& [section, node, value] : values)
            WriteXMLValue(doc.dom(), section, node, V, value);
        const QString path = dir.filePath(name);
        doc.save(path);
        return path;
    }

    XMLDocument load(const QString& path)
    {
        // Parses the file afresh, so the checks see what reached the disk and not the document the
        // dialog holds in memory.
        XMLDocument doc;
        doc.setFileName(path);
        doc.load();
        return doc;
    }

    // Fills the default groups with values that mostly differ from the built-in ones, such as TPM
    // 40 against 60 and dialect 1 against 3, so a test can tell which source was used. Leaving out
    // a monitoring value would make the dialog drop that whole group.
    void writeAllDefaults()
    {
        store.writeString(DefaultMonitoringKey, "Password", encrypt("vorgabe").toStdString());
        store.writeString(DefaultMonitoringKey, "Servername", "dbhost");
        store.writeInteger(DefaultMonitoringKey, "Port", 3051);
        store.writeBool(DefaultMonitoringKey, "Local", false);
        store.writeString(DefaultMonitoringKey, "Username", "MONITOR");
        store.writeString(DefaultMonitoringKey, "Role", "RDB$ADMIN");
        store.writeString(DefaultMonitoringKey, "Charset", "UTF8");
        store.writeInteger(DefaultMonitoringKey, "SQLDialect", 1);
        store.writeInteger(DefaultMonitoringKey, "TPM", 40);
        for (const char* name : {"ExcessTableScan", "ForcedWriteStatus", "InvalidCharset", "ServerVersion",
                                 "ServerLog", "ODSVersion", "SweepInterval", "StuckTransactions", "SlowStatments",
                                 "SweewIntervalAutomatic"})
            store.writeBool(DefaultAlarmsKey, name, false);
        // The counterpart SweewIntervalAutomatic is stored as false above, so exactly one of the
        // two radio buttons is chosen.
        store.writeBool(DefaultAlarmsKey, "SweepIntervalFix", true);
        const std::pair<const char*, int> ints[] = {{"ExcessTableScanPercent", 55}, {"ExcessTableScanReads", 700},
                                                    {"ServerLogRefresh", 9}, {"SlowStatmentTime", 12},
                                                    {"StuckTransactionsCount", 321}, {"SweepIntervalCount", 20000}};
        for (const auto& [name, value] : ints)
            store.writeInteger(DefaultAlarmsKey, name, value);
        // Only UsedMemory becomes true, so a chart value read under the wrong name is likely to
        // show.
        for (const char* name : {"Show3D", "IOActivity", "LeadingIOConsumers", "DatabaseObjects", "UsedMemory",
                                 "LargestTableScans", "PendingTransactions", "TransactionsActivity",
                                 "IOActivityThinLines", "PendingTransactionsThinLines"})
            store.writeBool(DefaultChartsKey, name, std::string(name) == "UsedMemory");
        for (const char* name : {"OAT", "ExcessTableScan", "StateIDLE", "StateACTIVE", "StateSTALLED",
                                 "StateEXECUTING", "StateFINISHED"})
            store.writeInteger(DefaultColorsKey, name, 0x0000FF);  // red
        store.writeBool(DefaultMiscellaneaKey, "ShowFullPath", false);
        store.writeBool(DefaultMiscellaneaKey, "LogEvent", true);
    }
};

// The dialogs here are not shown, so isVisible() would be false for every child; isHidden()
// reports only whether the widget itself was hidden explicitly.
bool hidden(QWidget* w) { return w->isHidden(); }

}  // namespace

// Follows one profile all the way: stored defaults into the widgets, a few edits, OK, and then the
// file read back node by node.
TEST_F(Fixture, NewProfileIsWrittenFromTheDefaultsAndReadsBack)
{
    writeAllDefaults();
    auto dlg = dialog();
    EXPECT_EQ(dlg->windowTitle(), "Datenbank Informationen");
    EXPECT_TRUE(dlg->rbProtocol_TCP_IP->isChecked());
    EXPECT_TRUE(dlg->edProtocol_Servername->isEnabled());
    EXPECT_EQ(dlg->edPassword->text(), "vorgabe");
    // The stored TPM of 40 is the preset of this radio button, which is why the number box is
    // locked.
    EXPECT_TRUE(dlg->rbMonNormal->isChecked());
    EXPECT_FALSE(dlg->edMonitoring_TPM->isEnabled());
    EXPECT_TRUE(dlg->rbAlmSweepIntervalFix->isChecked());
    EXPECT_EQ(dlg->cbExportInterval->currentIndex(), 0);
    if (crypt.hasKey()) {
        // The dialog has just decrypted the default password with this shared object. It must have
        // dropped the working key afterwards, so a further decrypt has to throw.
        EXPECT_THROW(crypt.decrypt(encrypt("x")), CryptError) << "the working key is left set";
    }

    dlg->edDatabase->setText("employee");
    // The umlaut checks that text outside ASCII survives encryption, the XML file and decryption.
    dlg->edPassword->setText(QString::fromUtf8("Geheim ä"));
    dlg->cbExportInterval->setCurrentIndex(4);
    dlg->cbExpUsers->setChecked(true);
    chosenFile = dir.filePath("new.zvk");
    dlg->btnOKClick();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_TRUE(messages.entries().empty());

    XMLDocument doc = load(chosenFile);
    const QDomDocument& x = doc.dom();
    EXPECT_EQ(x.documentElement().tagName(), "Quorvane");
    EXPECT_EQ(decrypt(ReadXMLValue(x, "Monitoring", "Password", V, "")), QString::fromUtf8("Geheim ä"));
    // Everything is compared as text: booleans as True or False, colours as decimal numbers
    // (0x0000FF becomes 255), and the export interval as the index of the combo box, here 4.
    // ShowTableStats is neither among the stored defaults nor set above, yet it must be True.
    const std::tuple<const char*, const char*, const char*> expected[] = {
        {"Monitoring", "Databasename", "employee"}, {"Monitoring", "Servername", "dbhost"},
        {"Monitoring", "Port", "3051"}, {"Monitoring", "Local", "False"}, {"Monitoring", "Username", "MONITOR"},
        {"Monitoring", "Role", "RDB$ADMIN"}, {"Monitoring", "Charset", "UTF8"}, {"Monitoring", "SQLDialect", "1"},
        {"Monitoring", "TPM", "40"}, {"Alarms", "ServerLog", "False"}, {"Alarms", "SlowStatments", "False"},
        {"Alarms", "ExcessTableScanReads", "700"}, {"Alarms", "SweepIntervalCount", "20000"},
        {"Alarms", "SweewIntervalAutomatic", "False"}, {"Alarms", "SweepIntervalFix", "True"},
        {"Charts", "UsedMemory", "True"}, {"Charts", "Show3D", "False"}, {"Charts", "IOActivityThinLines", "False"},
        {"Colors", "OAT", "255"}, {"Colors", "StateFINISHED", "255"}, {"Miscellanea", "ShowFullPath", "False"},
        {"Miscellanea", "ShowTableStats", "True"}, {"Miscellanea", "LogEvent", "True"},
        {"AutomaticExport", "Interval", "4"}, {"AutomaticExport", "Directory", ""},
        {"AutomaticExport", "FilenamePraefix", ""}, {"AutomaticExport", "Users", "True"},
        {"AutomaticExport", "Roles", "False"},
    };
    // The fallback text makes an absent node fail even where the expected value is empty, as for
    // Directory.
    for (const auto& [section, node, value] : expected)
        EXPECT_EQ(ReadXMLValue(x, section, node, V, "<missing>"), value) << section << "/" << node;
}

// OK has two early exits, an unsupported dialect and a cancelled save dialog, and neither may
// leave a file or accept the dialog.
TEST_F(Fixture, DialectTwoAndCancelledSaveDialogWriteNothing)
{
    auto dlg = dialog();
    chosenFile = dir.filePath("never.zvk");
    dlg->edSQLDialect->setValue(2);
    dlg->btnOKClick();
    // The dialect is checked before the file name is asked for, so the count is still 0.
    EXPECT_EQ(saveDialogs, 0);
    EXPECT_EQ(messages.texts(MessageKind::Error),
              std::vector<std::string>{"SLQ-Dialekt wird nicht unterstützt. Nur 1 oder 3 möglich!"});
    EXPECT_NE(dlg->result(), QDialog::Accepted);

    dlg->edSQLDialect->setValue(1);
    chosenFile.clear();  // the user cancels the save dialog
    dlg->btnOKClick();
    EXPECT_EQ(saveDialogs, 1);
    EXPECT_NE(dlg->result(), QDialog::Accepted);
    EXPECT_TRUE(dlg->edFilename->text().isEmpty());
    // Covers both attempts: the folder has stayed empty since the start of the test.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

// edFilename decides whether OK asks for a name. If a failed save filled it, the next OK would try
// the same bad path again without asking.
TEST_F(Fixture, ANewProfileWhoseFirstSaveFailedStaysNew)
{
    auto dlg = dialog();
    chosenFile = dir.filePath("gone/a.zvk");  // a folder that does not exist
    dlg->btnOKClick();
    EXPECT_EQ(messages.count(MessageKind::Error), 1);
    EXPECT_NE(dlg->result(), QDialog::Accepted);
    EXPECT_TRUE(dlg->edFilename->text().isEmpty());

    chosenFile = dir.filePath("a.zvk");
    dlg->btnOKClick();
    EXPECT_EQ(saveDialogs, 2) << "the next OK asks for the file name again";
    // Still 1 from the first attempt, so the second save added no error.
    EXPECT_EQ(messages.count(MessageKind::Error), 1);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_TRUE(QFileInfo::exists(chosenFile));
}

// Switching to local disables only the server name; the port keeps both its value and its
// editability.
TEST_F(Fixture, LokalKeepsItsPortEditable)
{
    auto dlg = dialog();
    EXPECT_TRUE(dlg->rbProtocol_Local->isChecked());
    EXPECT_TRUE(dlg->edProtocol_Port->isEnabled());
    dlg->rbProtocol_TCP_IP->click();
    dlg->edProtocol_Port->setValue(3055);
    dlg->rbProtocol_Local->click();
    EXPECT_EQ(dlg->edProtocol_Port->value(), 3055);
    EXPECT_TRUE(dlg->edProtocol_Port->isEnabled());
    EXPECT_FALSE(dlg->edProtocol_Servername->isEnabled());
}

// The fallback differs by group. One missing or unreadable value makes monitoring or charts use
// built-in values throughout, while miscellanea replaces only what is missing.
TEST_F(Fixture, MissingDefaultsGiveBuiltInValuesGroupByGroup)
{
    // A monitoring key lacking one value and an unreadable chart value (a text where a DWORD belongs).
    store.writeString(DefaultMonitoringKey, "Password", encrypt("x").toStdString());
    store.writeString(DefaultMonitoringKey, "Servername", "host");
    store.writeString(DefaultChartsKey, "Show3D", "True");
    store.writeBool(DefaultMiscellaneaKey, "LogEvent", true);
    auto dlg = dialog();
    // The test wrote nothing under the alarm and colour keys, so building the dialog must have
    // created them.
    for (const char* key : {DefaultMonitoringKey, DefaultAlarmsKey, DefaultChartsKey, DefaultColorsKey,
                            DefaultMiscellaneaKey})
        EXPECT_TRUE(store.keyExists(key)) << key;
    // "host" is stored but not shown, because the monitoring group is incomplete and is dropped as
    // a whole.
    EXPECT_EQ(dlg->edProtocol_Servername->text(), "");
    EXPECT_EQ(dlg->edPassword->text(), "pinecrest");
    EXPECT_TRUE(dlg->rbProtocol_Local->isChecked());
    EXPECT_EQ(dlg->edUserName->text(), "SYSDBA");
    EXPECT_EQ(dlg->cbCharset->currentText(), "NONE");
    EXPECT_EQ(dlg->edSQLDialect->value(), 3);
    EXPECT_EQ(dlg->edMonitoring_TPM->value(), 60);
    EXPECT_TRUE(dlg->rbMonFast->isChecked());
    EXPECT_TRUE(dlg->cbAlmSlowStatments->isChecked());
    EXPECT_EQ(dlg->speAlmStuckTransactionsCount->value(), 10000);
    EXPECT_TRUE(dlg->rbAlmSweewIntervalAutomatic->isChecked());
    EXPECT_TRUE(dlg->cbChartShow3D->isChecked());
    EXPECT_TRUE(dlg->cbChartIOActivityThinLines->isChecked());  // keep their form state
    EXPECT_TRUE(dlg->cbChartPendingTransactionsThinLines->isChecked());
    // The number is in BGR order: blue FF, green 80, red 00.
    EXPECT_EQ(dlg->ccbStateIdle->bgr(), 0xFF8000);
    EXPECT_TRUE(dlg->cbShowFullPath->isChecked());
    EXPECT_TRUE(dlg->cbLogEvent->isChecked());  // miscellanea values fall back one by one
    EXPECT_EQ(dlg->cbExportInterval->currentIndex(), 0);
    EXPECT_TRUE(dlg->teExportDirectory->text().isEmpty());
    EXPECT_TRUE(dlg->teExportFilenamePraefix->text().isEmpty());
    EXPECT_FALSE(dlg->cbExpAlarms->isChecked());
    EXPECT_TRUE(messages.entries().empty());
}

// The stored text is not valid encrypted data. That costs only the password, with one error
// message, and does not send the group back to built-in values as a missing entry would.
TEST_F(Fixture, UndecryptableDefaultPasswordLeavesTheBoxEmpty)
{
    writeAllDefaults();
    store.writeString(DefaultMonitoringKey, "Password", "pinecrest");
    auto dlg = dialog();
    EXPECT_EQ(dlg->edPassword->text(), "");
    EXPECT_EQ(messages.texts(MessageKind::Error),
              std::vector<std::string>{"Fehler beim Entschlüsseln des Datenbank-Passwortes"});
    EXPECT_EQ(dlg->edProtocol_Servername->text(), "dbhost");  // the rest of the group still reads
}

// The rates 20, 40 and 60 each have a radio button and lock the number box; any other rate in the
// table, such as 35, selects the user-defined one and unlocks it. The caution label shows at 60
// and 100 but not at 40 or below.
TEST_F(Fixture, RefreshRateRadiosFollowTheStoredTPM)
{
    const struct {
        int tpm;
        // A pointer to member lets each row name its radio button before a dialog exists.
        QRadioButton* TdlgRegisterDatabase::*radio;
        bool editable;
        bool caution;
    } cases[] = {
        {20, &TdlgRegisterDatabase::rbMonSlow, false, false},
        {35, &TdlgRegisterDatabase::rbMonUserDef, true, false},
        {40, &TdlgRegisterDatabase::rbMonNormal, false, false},
        {60, &TdlgRegisterDatabase::rbMonFast, false, true},
        {100, &TdlgRegisterDatabase::rbMonUserDef, true, true},
    };
    for (const auto& c : cases) {
        auto dlg = dialog(profile("tpm.zvk", {{"Monitoring", "TPM", QString::number(c.tpm)},
                                              {"Monitoring", "Password", encrypt("pw")}}));
        EXPECT_TRUE((dlg.get()->*c.radio)->isChecked()) << c.tpm;
        EXPECT_EQ(dlg->edMonitoring_TPM->value(), c.tpm);
        EXPECT_EQ(dlg->edMonitoring_TPM->isEnabled(), c.editable) << c.tpm;
        EXPECT_EQ(!hidden(dlg->lblCausion), c.caution) << c.tpm;
    }
    auto dlg = dialog();
    // Clicking works in the other direction: the preset writes its rate into the box, and the
    // user-defined choice unlocks the box but leaves the 20 there.
    dlg->rbMonSlow->click();
    EXPECT_EQ(dlg->edMonitoring_TPM->value(), 20);
    dlg->rbMonUserDef->click();
    EXPECT_TRUE(dlg->edMonitoring_TPM->isEnabled());
    EXPECT_EQ(dlg->edMonitoring_TPM->value(), 20);
}

// The first loop covers how the protocol is read, the second what happens when the password is
// empty or cannot be decrypted.
TEST_F(Fixture, ExistingProfileProtocolAndPasswordPaths)
{
    // Every one of these spellings, the empty one included, means TCP/IP.
    for (const char* local : {"False", "FALSE", ""}) {
        auto dlg = dialog(profile("p.zvk", {{"Monitoring", "Local", local}, {"Monitoring", "Password", encrypt("pw")},
                                            {"Alarms", "ServerLog", "True"}}));
        EXPECT_TRUE(dlg->rbProtocol_TCP_IP->isChecked()) << local;
        EXPECT_TRUE(dlg->edProtocol_Servername->isEnabled());
        // The profile says True, but with TCP/IP the server log alarm is switched off and locked.
        EXPECT_FALSE(dlg->cbAlmServerLog->isChecked());
        EXPECT_FALSE(dlg->cbAlmServerLog->isEnabled());
        EXPECT_EQ(dlg->edPassword->text(), "pw");
    }
    EXPECT_TRUE(messages.entries().empty());

    const std::string reenter = DecryptErrorWithReenterHint(rsDecryptDatabasePasswordError).toStdString();
    const struct {
        QString stored;
        std::string error;
    } cases[] = {
        {"", "Es ist kein Datenbank-Passwort definiert"},
        {"pinecrest", reenter},
    };
    for (const auto& c : cases) {
        messages.clear();
        const QString path = profile("pw.zvk", {{"Monitoring", "Password", c.stored}});
        auto dlg = dialog(path);
        EXPECT_EQ(dlg->edPassword->text(), "");
        EXPECT_EQ(messages.texts(MessageKind::Error), std::vector<std::string>{c.error});
        dlg->btnOKClick();
        // OK still saves after the error, and the empty box must come back as an empty password.
        // The fallback "x" keeps an absent node from looking like one.
        EXPECT_EQ(decrypt(ReadXMLValue(load(path).dom(), "Monitoring", "Password", V, "x")), "");
    }
}

// Opening accepts a password encrypted with the shipped key, and saving encrypts it again with the
// key that setKey selects, so a profile changes over the first time it is saved.
TEST_F(Fixture, AProfileWithTheShippedKeyOpensAndIsSavedWithTheUsersKey)
{
    PasswordCrypt shipped(ShippedKeys);
    shipped.setShippedKey(CryptKey::ProfilePassword);
    const QString path = profile("old.zvk", {{"Monitoring", "Password", shipped.encrypt("alt")}});
    auto dlg = dialog(path);
    EXPECT_EQ(dlg->edPassword->text(), "alt");
    EXPECT_TRUE(messages.entries().empty());
    dlg->btnOKClick();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);

    const QString stored = ReadXMLValue(load(path).dom(), "Monitoring", "Password", V, "");
    // The object still holds the shipped key, so the exception shows that the saved text was made
    // with another one.
    EXPECT_THROW(shipped.decrypt(stored), CryptError) << "still readable with the key every install has";
    EXPECT_EQ(decrypt(stored), "alt");
}

TEST_F(Fixture, ColoursKeepRedRedBothWays)
{
    EXPECT_EQ(BGRToColor(0x0000FF), QColor(Qt::red));
    EXPECT_EQ(BGRToColor(0xFF0000), QColor(Qt::blue));
    // Three different bytes reveal any swap: red 12 ends up lowest, green 34 stays in the middle
    // and blue 56 goes on top.
    EXPECT_EQ(ColorToBGR(QColor(0x12, 0x34, 0x56)), 0x563412);

    const QString path = profile("c.zvk", {{"Colors", "OAT", "255"}, {"Monitoring", "Password", encrypt("pw")}});
    auto dlg = dialog(path);
    EXPECT_EQ(dlg->ccbOAT->color(), QColor(Qt::red));
    dlg->ccbStateIdle->setColor(Qt::blue);
    dlg->btnOKClick();
    // OAT was not touched, so loading and saving must give back the same 255, while the blue set
    // above is stored as 0xFF0000.
    EXPECT_EQ(ReadXMLValueInt(load(path).dom(), "Colors", "OAT", V, 0), 255);
    EXPECT_EQ(ReadXMLValueInt(load(path).dom(), "Colors", "StateIDLE", V, 0), 0xFF0000);

    // "Standardfarben": No keeps the colours, Yes reads the defaults (here missing: built-in).
    messages.queueAnswer(false);
    dlg->btnGetDefaultColorsClick();
    EXPECT_EQ(dlg->ccbOAT->color(), QColor(Qt::red));
    messages.queueAnswer(true);
    dlg->btnGetDefaultColorsClick();
    // In BGR order this is full blue and green without red, so the red from the profile has been
    // replaced.
    EXPECT_EQ(dlg->ccbOAT->bgr(), 0xFFFF00);
    EXPECT_EQ(messages.texts(MessageKind::Question).size(), 2u);
}

// The profile is saved before the database file is checked, so after the warning the file exists
// and the dialog stays open with its name filled in.
TEST_F(Fixture, MissingLocalDatabaseFileSavesWarnsAndStaysOpen)
{
    // The second argument asks for the notice about open windows, which the test expects after the
    // successful OK.
    auto dlg = dialog({}, true);
    dlg->rbProtocol_Local->click();
    const QString database = dir.filePath("TEST.FDB");
    dlg->edDatabase->setText(database);
    chosenFile = dir.filePath("local.zvk");
    dlg->btnOKClick();
    EXPECT_TRUE(QFileInfo::exists(chosenFile));
    EXPECT_EQ(messages.texts(MessageKind::Warning),
              std::vector<std::string>{("Die Datenbankdatei " + database + " existiert nicht!").toStdString()});
    EXPECT_NE(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(dlg->edFilename->text(), chosenFile);

    // With the file there, the second OK writes the same profile without asking and shows the notice.
    QFile(database).open(QIODevice::WriteOnly);
    // Drops the warning of the first OK, so the single one counted below has to be the notice.
    messages.clear();
    dlg->btnOKClick();
    EXPECT_EQ(saveDialogs, 1);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    ASSERT_EQ(messages.texts(MessageKind::Warning).size(), 1u);
    EXPECT_NE(messages.texts(MessageKind::Warning)[0].find("aktive Fenster schliessen"), std::string::npos);

    // An alias or a TCP/IP profile is never checked.
    for (bool tcp : {false, true}) {
        messages.clear();
        // Built without the notice, so any warning here could only come from the file check.
        auto other = dialog();
        (tcp ? other->rbProtocol_TCP_IP : other->rbProtocol_Local)->click();
        // The remote path does not exist on this machine either, yet with TCP/IP it must pass
        // without a warning.
        other->edDatabase->setText(tcp ? dir.filePath("remote.fdb") : QString("employee"));
        chosenFile = dir.filePath(tcp ? "tcp.zvk" : "alias.zvk");
        other->btnOKClick();
        EXPECT_EQ(other->result(), QDialog::Accepted);
        EXPECT_TRUE(messages.texts(MessageKind::Warning).empty());
    }
}

// Saving must change the loaded document in place; building a new one from the widgets would lose
// these two values.
TEST_F(Fixture, EditingKeepsNodesTheDialogDoesNotKnow)
{
    const QString path = profile("keep.zvk", {{"Monitoring", "FB_Version", "4.0"},
                                              {"Miscellanea", "UpdateWithThread", "False"},
                                              {"Monitoring", "Password", encrypt("pw")}});
    auto dlg = dialog(path);
    dlg->btnOKClick();
    EXPECT_EQ(ReadXMLValue(load(path).dom(), "Monitoring", "FB_Version", V, ""), "4.0");
    EXPECT_EQ(ReadXMLValue(load(path).dom(), "Miscellanea", "UpdateWithThread", V, ""), "False");
}

// After the read error the dialog treats the profile as new: the file name is empty, OK asks for
// another, and the unreadable file keeps its content.
TEST_F(Fixture, UnreadableProfileOpensWithFormStateAndAsksForANewFile)
{
    const QString path = dir.filePath("broken.zvk");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not xml");
    file.close();
    auto dlg = dialog(path);
    EXPECT_EQ(messages.count(MessageKind::Error), 1);
    EXPECT_TRUE(dlg->edFilename->text().isEmpty());
    chosenFile = dir.filePath("instead.zvk");
    dlg->btnOKClick();
    EXPECT_EQ(saveDialogs, 1);
    EXPECT_TRUE(QFileInfo::exists(chosenFile));
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), "not xml");
}

// The definition is taken straight from the widgets without the checks made by OK, which is why
// dialect 2 passes here. User, password and character set are the built-in values, as no defaults
// were stored.
TEST_F(Fixture, ConnectionDefinitionTakesTheShownValues)
{
    auto dlg = dialog();
    dlg->rbProtocol_Local->click();
    dlg->edDatabase->setText("/db/x.fdb");
    dlg->edSQLDialect->setValue(2);
    dlg->edRole->setText("R");
    const FbConnectionDefinition def = dlg->CreateConnectionDef();
    EXPECT_TRUE(def.local);
    // For a local connection the server stays empty.
    EXPECT_EQ(def.server, "");
    EXPECT_EQ(def.database, "/db/x.fdb");
    EXPECT_EQ(def.dialect, 2);
    EXPECT_EQ(def.user, "SYSDBA");
    EXPECT_EQ(def.password, "pinecrest");
    EXPECT_EQ(def.role, "R");
    EXPECT_EQ(def.charset, "NONE");
}

// --- against the test server ----------------------------------------------------------------

namespace {

void pointAtServer(TdlgRegisterDatabase& dlg, const TestServer& s, const std::string& database)
{
    // click() also emits the clicked signal, as a user's click does, whereas setChecked() would
    // not.
    dlg.rbProtocol_TCP_IP->click();
    dlg.edProtocol_Servername->setText(QString::fromStdString(s.host));
    dlg.edProtocol_Port->setValue(s.port);
    dlg.edDatabase->setText(QString::fromStdString(database));
    dlg.edUserName->setText(QString::fromStdString(s.user));
    dlg.edPassword->setText(QString::fromStdString(s.password));
}

// Starts the work and waits for its end signal; the buttons are off while it runs.
void runAndWait(TdlgRegisterDatabase& dlg, void (TdlgRegisterDatabase::*click)())
{
    // Created before the click so that it is already listening when the work begins.
    QSignalSpy finished(&dlg, &TdlgRegisterDatabase::ConnectionWorkFinished);
    (dlg.*click)();
    // These checks come before wait() runs the event loop, so they see the dialog in its busy
    // state.
    EXPECT_TRUE(dlg.ConnectionWorkRunning());
    EXPECT_FALSE(dlg.btnOK->isEnabled());
    EXPECT_FALSE(dlg.btnCancel->isEnabled());
    EXPECT_FALSE(dlg.btnTestConnection->isEnabled());
    dlg.reject();  // closing is refused while the connection is in use
    EXPECT_TRUE(dlg.ConnectionWorkRunning());
    // wait() needs an emission that happens while it is waiting. On a timeout the assertion leaves
    // only this helper, and the calling test goes on.
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_FALSE(dlg.ConnectionWorkRunning());
    EXPECT_TRUE(dlg.btnOK->isEnabled());
}

}  // namespace

// Both rounds use the same dialog, which shows that it can be used again after a finished test and
// that a wrong password yields an error instead of the success message.
TEST_F(Fixture, ConnectionTestAgainstTheServer)
{
    VARKEST_REQUIRE_SERVER();
    const TestServer s = TestServer::fromEnvironment();
    auto dlg = dialog();
    pointAtServer(*dlg, s, s.database);
    runAndWait(*dlg, &TdlgRegisterDatabase::btnTestConnectionClick);
    EXPECT_EQ(messages.texts(MessageKind::Information), std::vector<std::string>{"Der Verbindungstest war erfolgreich!"});
    EXPECT_EQ(messages.count(MessageKind::Error), 0);

    messages.clear();
    dlg->edPassword->setText("falsch");
    runAndWait(*dlg, &TdlgRegisterDatabase::btnTestConnectionClick);
    ASSERT_EQ(messages.texts(MessageKind::Error).size(), 1u);
    const std::string error = messages.texts(MessageKind::Error)[0];
    // rfind with position 0 asks whether the text starts with this frame; the class name and
    // message that follow depend on the client library and are not compared.
    EXPECT_EQ(error.rfind("Die Datenbankdatei konnte nicht geöffnet werden!\r\n\r\nException class name = ", 0), 0u)
        << error;
    EXPECT_NE(error.find("Exception message = "), std::string::npos);
    EXPECT_EQ(error.find("falsch"), std::string::npos) << "the password is not in the message";
    EXPECT_EQ(dlg->edPassword->text(), "falsch");
    EXPECT_TRUE(messages.texts(MessageKind::Information).empty());
}

TEST_F(Fixture, CharacterSetQueryReportsTheDatabaseDefault)
{
    VARKEST_REQUIRE_SERVER();
    const TestServer s = TestServer::fromEnvironment();
    // The test alters the database's default character set, so it works on a database of its own
    // and not on the shared one.
    const std::string database = s.createDatabase("charset_win1252");
    ASSERT_FALSE(database.empty());
    {
        FbConnectionDefinition def;
        def.database = database;
        def.local = false;
        def.server = s.host;
        def.port = s.port;
        def.user = s.user;
        def.password = s.password;
        FbConnection connection(def);
        connection.open();
        connection.execute(connection.readWrite(), "ALTER DATABASE SET DEFAULT CHARACTER SET WIN1252");
        // Other connections see the new default only after the commit, and the dialog opens its
        // own connection later.
        connection.readWrite().commit();
    }
    auto dlg = dialog();
    pointAtServer(*dlg, s, database);
    runAndWait(*dlg, &TdlgRegisterDatabase::btnGetCharsetClick);
    // The box started with the built-in NONE, so this value must have come from the server.
    EXPECT_EQ(dlg->cbCharset->currentText(), "WIN1252");
    EXPECT_TRUE(messages.entries().empty());
}
