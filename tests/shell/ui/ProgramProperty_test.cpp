/*
 * Sets the controls of the settings dialog, calls its button handlers and checks what reaches the
 * settings store and which messages are recorded. The fixture owns the store, the message recorder
 * and the cipher; options() passes their addresses to the dialog together with callbacks that read
 * plain fixture fields. A dialog loads the store while it is built and saves on btnOKClick, so
 * stored values must be prepared before dialog() is called. Building a second dialog on the same
 * store checks the way back. Mail and database passwords go through PasswordCrypt under different
 * keys.
 */
#include "common/GuiTestMain.h"
#include "common/FileReplaceCounter.h"

#include "platform/FbClient.h"
#include "platform/MessageLayer.h"
#include "platform/SettingsStore.h"
#include "shell/PasswordCrypt.h"
#include "shell/ProgramSettings.h"
#include "shell/ZVK_Common.h"
#include "shell/ZVK_Declaration.h"
#include "shell/ui/ProgramProperty.h"
#include "shell/ui/RegisterDatabase.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>

namespace {

// The dialog's cipher and the encrypt and decrypt helpers must use the same key file, otherwise a
// test could not read back what the dialog stored.
const QString ShippedKeys = QStringLiteral(VARKEST_SOURCE_DIR "/config/varkest-keys.conf");
// Common second part of both password errors; the test puts the line about the mail or the
// database password and a blank line before it.
const char* const Reenter =
    "Auf Grund einer Umstellung im Verschlüsselungsverfahrens der Passworte für das Mail und die Datenbank, "
    "müssen sie die beiden Passwörter in den Einstellungen neu eingeben und speichern!";

// The store is reachable in two ways, as the global one set in the constructor and through the
// pointer in options(), and both lead to the same object. The member shared must stay above store,
// which is a reference into it.
struct Fixture : ::testing::Test {
    QTemporaryDir dir;
    std::shared_ptr<FileSettingsStore> shared = std::make_shared<FileSettingsStore>();  // in memory
    FileSettingsStore& store = *shared;
    RecordingMessageLayer messages;
    PasswordCrypt crypt{ShippedKeys};
    // Result of the OpenChildWindows callback: a number of windows, or nullopt when no number can
    // be given. The library check treats nullopt like open windows.
    std::optional<int> childWindows = 0;
    QString localeCode = QStringLiteral("de");
    bool libraryLoads = true;

    Fixture() { SetSettingsStore(shared); }
    ~Fixture() override { SetSettingsStore(nullptr); }

    // The callbacks capture the fixture and read its fields when they are called, so a test can
    // still change localeCode, childWindows or libraryLoads after the options were handed over.
    TProgramPropertyOptions options()
    {
        TProgramPropertyOptions o;
        o.Store = &store;
        o.Messages = &messages;
        o.Crypt = &crypt;
        o.ProgramFolder = dir.path();
        o.UserLanguageCode = [this] { return localeCode; };
        o.OpenChildWindows = [this] { return childWindows; };
        o.ClientLibraryLoads = [this](const QString&) { return libraryLoads; };
        return o;
    }

    std::unique_ptr<TdlgProgramProperty> dialog()
    {
        return std::make_unique<TdlgProgramProperty>(nullptr, options());
    }

    // Works on a PasswordCrypt of its own, because setKey would otherwise change the key in the
    // crypt object that the dialog uses and that a test examines after OK.
    static QString encrypt(CryptKey key, const QString& text)
    {
        PasswordCrypt c(ShippedKeys);
        c.setKey(key);
        return c.encrypt(text);
    }

    static QString decrypt(CryptKey key, const std::optional<std::string>& stored)
    {
        PasswordCrypt c(ShippedKeys);
        c.setKey(key);
        return c.decrypt(QString::fromStdString(stored.value_or("")));
    }

    std::string readText(const char* key, const char* name) { return store.readString(key, name).value_or("<none>"); }

    void touch(const QString& name, const QByteArray& content = {})
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // The first bytes of an ELF file of the given class (1: 32-bit, 2: 64-bit).
    QString elfLibrary(const QString& name, char elfClass)
    {
        // All 64 bytes start as zero; just the magic number in bytes 0 to 3 and the class in byte
        // 4 are filled in, which is enough for the bitness check.
        QByteArray header(64, '\0');
        // The literal is split because a hex escape takes as many hex digits as follow, so the E
        // of ELF would otherwise become part of the number.
        header.replace(0, 4, "\x7f" "ELF");
        header[4] = elfClass;
        touch(name, header);
        return dir.filePath(name);
    }
};

}  // namespace

TEST_F(Fixture, FirstUseShowsTheBuiltInValues)
{
    // The label text and the preset language are chosen while the dialog is built, so the global
    // flag and the locale code must be set first. With no language stored, "pt" selects
    // Portuguese.
    Is64BitProgram = true;
    localeCode = "pt";
    auto dlg = dialog();

    EXPECT_EQ(dlg->windowTitle(), "Programmeinstellungen");
    EXPECT_EQ(dlg->lblClientLibrary->text(), "Firebird-Klient-Bibliothek (64-Bit):");
    EXPECT_EQ(dlg->cbLanguage->currentText(), "Portugisisch");
    EXPECT_EQ(dlg->cbUpdateInterval->currentText(), "Bei jedem Programmstart");
    EXPECT_TRUE(dlg->rbProgramMinimizeWithAlarms->isChecked());
    EXPECT_TRUE(dlg->cbShowAlarms->isChecked());
    EXPECT_TRUE(dlg->cbShowAlarms->isEnabled());
    EXPECT_TRUE(dlg->edVendorLib->text().isEmpty());
    EXPECT_FALSE(dlg->VendorLibMarkedEmpty()) << "empty is the platform's library, and it loads";
    // An empty path is marked only if loading fails. The first dialog keeps its state, so a new
    // one is built to see the changed answer.
    libraryLoads = false;
    EXPECT_TRUE(dialog()->VendorLibMarkedEmpty());
    EXPECT_TRUE(dlg->rbScrollbarNewStyle->isChecked());
    EXPECT_TRUE(dlg->rbMail_No_E_Mail->isChecked());
    EXPECT_EQ(dlg->speMailPort->value(), 587);
    EXPECT_FALSE(dlg->edMailSMTP_Server->isEnabled());
    EXPECT_FALSE(dlg->edMailPassword->isEnabled());

    EXPECT_TRUE(dlg->rbProtocol_Local->isChecked());
    EXPECT_FALSE(dlg->edProtocol_Servername->isEnabled());
    EXPECT_EQ(dlg->edProtocol_Port->value(), 3050);
    EXPECT_EQ(dlg->edUserName->text(), "SYSDBA");
    EXPECT_EQ(dlg->edPassword->text(), "pinecrest");
    EXPECT_EQ(dlg->edPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dlg->edMailPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dlg->cbCharset->currentText(), "NONE");
    EXPECT_EQ(dlg->cbCharset->count(), 35);
    EXPECT_EQ(dlg->edSQLDialect->value(), 3);
    EXPECT_TRUE(dlg->rbMonFast->isChecked());
    // The fast setting stands for a rate of 60, and the rate box is locked because it can be
    // edited under the user-defined choice alone.
    EXPECT_EQ(dlg->edMonitoring_TPM->value(), 60);
    EXPECT_FALSE(dlg->edMonitoring_TPM->isEnabled());

    for (QCheckBox* on : {dlg->cbAlmExcessTableScan, dlg->cbAlmForcedWriteStatus, dlg->cbAlmInvalidCharset,
                          dlg->cbAlmODSVersion, dlg->cbAlmServerLog, dlg->cbAlmServerVersion, dlg->cbAlmSlowStatments,
                          dlg->cbAlmStuckTransactions, dlg->cbAlmSweepInterval, dlg->cbChartIOActivity,
                          dlg->cbChartLeadingIOConsumers, dlg->cbChartDatabaseObjects, dlg->cbChartUsedMemory,
                          dlg->cbChartLargestTableScans, dlg->cbChartPendingTransactions,
                          dlg->cbChartTransactionsActivity, dlg->cbChartShow3D, dlg->cbShowFullPath,
                          dlg->cbShowTableStats})
        EXPECT_TRUE(on->isChecked()) << on->text().toStdString();
    for (QCheckBox* off : {dlg->cbChartIOActivityThinLines, dlg->cbChartPendingTransactionsThinLines, dlg->cbLogEvent,
                           dlg->cbShowStatementCharsetNONE})
        EXPECT_FALSE(off->isChecked()) << off->text().toStdString();
    EXPECT_EQ(dlg->speAlmExcessTableScanPercent->value(), 40);
    EXPECT_EQ(dlg->speAlmExcessTableScanReads->value(), 5000);
    EXPECT_EQ(dlg->speAlmServerLogRefresh->value(), 5);
    EXPECT_EQ(dlg->speAlmSlowStatmentTime->value(), 5);
    EXPECT_EQ(dlg->speAlmStuckTransactionsCount->value(), 10000);
    EXPECT_TRUE(dlg->rbAlmSweewIntervalAutomatic->isChecked());
    EXPECT_EQ(dlg->speAlmSweepIntervalCount->value(), 0);
    // Colours are held in blue, green, red order with red in the low byte, so 0x0080FF is full red
    // with half green, an orange, and 0x000080 a dark red.
    EXPECT_EQ(dlg->ccbOAT->bgr(), 0xFFFF00);
    EXPECT_EQ(dlg->ccbExcessTableScan->bgr(), 0x0080FF);
    EXPECT_EQ(dlg->ccbStateIdle->bgr(), 0xFF8000);
    EXPECT_EQ(dlg->ccbStateStalled->bgr(), 0x000080);
    EXPECT_EQ(dlg->ccbStateFinished->bgr(), 0x008000);

    EXPECT_TRUE(messages.entries().empty());
    // Opening creates the keys themselves but puts no value below them, so a later start still
    // sees the settings as unset.
    EXPECT_TRUE(store.keyExists(PropertyKey));
    EXPECT_TRUE(store.keyExists(DefaultColorsKey));
    EXPECT_TRUE(store.valueNames(PropertyKey).empty()) << "opening writes nothing";
}

TEST_F(Fixture, OKWritesEverySettingAndTheDialogReadsThemBack)
{
    auto dlg = dialog();
    // The language is stored as a code, so index 3 must arrive as "HUN", whereas the update
    // interval below is stored as the index itself. The values set in this test differ from the
    // built-in ones, so neither the store checks nor the second dialog can pass on defaults.
    dlg->cbLanguage->setCurrentIndex(3);
    dlg->cbUpdateInterval->setCurrentIndex(1);
    dlg->edOpenAtStart->setText("/p/a.zvk;/p/b.zvk");
    dlg->rbProgramMinimizeNoAlarms->setChecked(true);
    dlg->edVendorLib->setText("libfbclient.so.2");
    dlg->edDefaultExportDirectory->setText("/tmp/exports");
    dlg->rbScrollbarOldStyle->setChecked(true);
    dlg->rbMail_Send_E_Mail->setChecked(true);
    dlg->edMailRecipients->setText("a@x.org;b@x.org");
    dlg->edMailSender->setText("varkest@x.org");
    dlg->edMailSMTP_Server->setText("smtp.x.org");
    dlg->speMailPort->setValue(465);
    dlg->cbMailNeedAuth->setChecked(true);
    dlg->edMailUser->setText("mailer");
    dlg->edMailPassword->setText(QString::fromUtf8("Mäilgeheim"));
    // Choosing TCP/IP also clears and locks the server log alarm. That is why ServerLog is
    // expected as 0 further down although the test does not touch that box.
    dlg->rbProtocol_TCP_IP->click();
    dlg->edProtocol_Servername->setText("dbhost");
    dlg->edProtocol_Port->setValue(3051);
    dlg->edUserName->setText("MONITOR");
    dlg->edPassword->setText("dbgeheim");
    dlg->edRole->setText("RDB$ADMIN");
    dlg->cbCharset->setCurrentText("UTF8");
    dlg->edSQLDialect->setValue(1);
    // The user-defined choice comes before the rate, because it makes the box editable; clicking
    // one of the preset rates afterwards would overwrite the 45.
    dlg->rbMonUserDef->click();
    dlg->edMonitoring_TPM->setValue(45);
    dlg->cbAlmInvalidCharset->setChecked(false);
    dlg->speAlmStuckTransactionsCount->setValue(321);
    dlg->rbAlmSweepIntervalFix->setChecked(true);
    dlg->speAlmSweepIntervalCount->setValue(20000);
    dlg->cbChartShow3D->setChecked(false);
    dlg->cbChartIOActivityThinLines->setChecked(true);
    dlg->ccbStateActive->setBGR(0x0000FF);
    dlg->cbLogEvent->setChecked(true);
    dlg->btnOKClick();

    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_TRUE(messages.entries().empty());
    const std::tuple<const char*, const char*, const char*> texts[] = {
        {PropertyKey, "Language", "HUN"}, {PropertyKey, "OpenAtProgramStart", "/p/a.zvk;/p/b.zvk"},
        {PropertyKey, "VendorLib", "libfbclient.so.2"}, {PropertyKey, "DefaultExportDirectory", "/tmp/exports"},
        {PropertyKey, "MailRecipients", "a@x.org;b@x.org"}, {PropertyKey, "MailSender", "varkest@x.org"},
        {PropertyKey, "MailSMTP", "smtp.x.org"}, {PropertyKey, "MailUser", "mailer"},
        {DefaultMonitoringKey, "Servername", "dbhost"}, {DefaultMonitoringKey, "Username", "MONITOR"},
        {DefaultMonitoringKey, "Role", "RDB$ADMIN"}, {DefaultMonitoringKey, "Charset", "UTF8"},
    };
    for (const auto& [key, name, value] : texts)
        EXPECT_EQ(readText(key, name), value) << name;
    // A pair of radio buttons is stored as two numbers, for example MinimizeToTaskbar 1 beside
    // MinimizeToTrayicon 0, and SweepIntervalFix 1 beside SweewIntervalAutomatic 0. Entries such
    // as ExcessTableScanPercent 40 and OAT were not changed here and show that OK writes the
    // built-in values as well.
    const std::tuple<const char*, const char*, int> numbers[] = {
        {PropertyKey, "UpdateInterval", 1}, {PropertyKey, "MinimizeToTaskbar", 1},
        {PropertyKey, "MinimizeToTrayicon", 0}, {PropertyKey, "ShowAlarms", 1},
        {PropertyKey, "ScrollbarOldStyle", 1}, {PropertyKey, "SkinCompact", 0},
        {PropertyKey, "MailSend", 1}, {PropertyKey, "MailPort", 465},
        {PropertyKey, "MailNeedAuth", 1}, {DefaultMonitoringKey, "Port", 3051},
        {DefaultMonitoringKey, "Local", 0}, {DefaultMonitoringKey, "SQLDialect", 1},
        {DefaultMonitoringKey, "TPM", 45}, {DefaultAlarmsKey, "InvalidCharset", 0},
        {DefaultAlarmsKey, "ServerLog", 0}, {DefaultAlarmsKey, "ExcessTableScanPercent", 40},
        {DefaultAlarmsKey, "StuckTransactionsCount", 321}, {DefaultAlarmsKey, "SweepIntervalCount", 20000},
        {DefaultAlarmsKey, "SweewIntervalAutomatic", 0}, {DefaultAlarmsKey, "SweepIntervalFix", 1},
        {DefaultChartsKey, "Show3D", 0}, {DefaultChartsKey, "IOActivity", 1},
        {DefaultChartsKey, "IOActivityThinLines", 1}, {DefaultChartsKey, "PendingTransactionsThinLines", 0},
        {DefaultColorsKey, "StateACTIVE", 0x0000FF}, {DefaultColorsKey, "OAT", 0xFFFF00},
        {DefaultMiscellaneaKey, "LogEvent", 1}, {DefaultMiscellaneaKey, "ShowFullPath", 1},
    };
    for (const auto& [key, name, value] : numbers)
        EXPECT_EQ(store.readInteger(key, name), value) << name;
    // The counts notice a value that is dropped from a group or added to it, so a new setting has
    // to be counted here too.
    EXPECT_EQ(store.valueNames(DefaultAlarmsKey).size(), 17u);
    EXPECT_EQ(store.valueNames(DefaultChartsKey).size(), 10u);
    EXPECT_EQ(store.valueNames(DefaultColorsKey).size(), 7u);
    EXPECT_EQ(store.valueNames(DefaultMiscellaneaKey).size(), 4u);

    // The passwords are stored only as cipher text, each under its own key.
    const auto mailStored = store.readString(PropertyKey, "MailPassword");
    const auto dbStored = store.readString(DefaultMonitoringKey, "Password");
    EXPECT_EQ(decrypt(CryptKey::Mail, mailStored), QString::fromUtf8("Mäilgeheim"));
    EXPECT_EQ(decrypt(CryptKey::ProfilePassword, dbStored), "dbgeheim");
    // Both clear texts contain "geheim", so this search would find either of them if it were
    // stored unencrypted.
    EXPECT_EQ(mailStored->find("geheim"), std::string::npos);
    EXPECT_EQ(dbStored->find("geheim"), std::string::npos);
    // After OK the shared crypt object must not be left holding the mail key. Decrypting the mail
    // password with it may throw CryptError or yield some other text; both leave the flag false,
    // and only the real clear text sets it.
    bool workingKeyLeft = false;
    try {
        workingKeyLeft = crypt.decrypt(QString::fromStdString(*mailStored)) == QString::fromUtf8("Mäilgeheim");
    } catch (const CryptError&) {
    }
    EXPECT_FALSE(workingKeyLeft);

    auto again = dialog();
    EXPECT_EQ(again->cbLanguage->currentText(), "Ungarisch");
    EXPECT_EQ(again->cbUpdateInterval->currentIndex(), 1);
    EXPECT_EQ(again->edOpenAtStart->text(), "/p/a.zvk;/p/b.zvk");
    EXPECT_TRUE(again->rbProgramMinimizeNoAlarms->isChecked());
    EXPECT_FALSE(again->cbShowAlarms->isEnabled());
    EXPECT_FALSE(again->VendorLibMarkedEmpty());
    EXPECT_TRUE(again->rbScrollbarOldStyle->isChecked());
    EXPECT_TRUE(again->rbMail_Send_E_Mail->isChecked());
    EXPECT_EQ(again->speMailPort->value(), 465);
    EXPECT_TRUE(again->edMailPassword->isEnabled());
    EXPECT_EQ(again->edMailPassword->text(), QString::fromUtf8("Mäilgeheim"));
    EXPECT_TRUE(again->rbProtocol_TCP_IP->isChecked());
    EXPECT_TRUE(again->edProtocol_Servername->isEnabled());
    EXPECT_FALSE(again->cbAlmServerLog->isEnabled());
    EXPECT_EQ(again->edProtocol_Port->value(), 3051);
    EXPECT_EQ(again->edPassword->text(), "dbgeheim");
    EXPECT_EQ(again->cbCharset->currentText(), "UTF8");
    EXPECT_TRUE(again->rbMonUserDef->isChecked());
    EXPECT_TRUE(again->edMonitoring_TPM->isEnabled());
    EXPECT_EQ(again->edMonitoring_TPM->value(), 45);
    EXPECT_FALSE(again->cbAlmInvalidCharset->isChecked());
    EXPECT_TRUE(again->rbAlmSweepIntervalFix->isChecked());
    EXPECT_EQ(again->speAlmSweepIntervalCount->value(), 20000);
    EXPECT_FALSE(again->cbChartShow3D->isChecked());
    EXPECT_TRUE(again->cbChartIOActivityThinLines->isChecked());
    EXPECT_EQ(again->ccbStateActive->bgr(), 0x0000FF);
    EXPECT_TRUE(again->cbLogEvent->isChecked());
    EXPECT_TRUE(messages.entries().empty());
}

// The two dialogs meet in the default keys of the store: what OK writes here is what a new profile
// shows first. The password survives because both dialogs get the same crypt object and thus the
// same key file.
TEST_F(Fixture, ANewProfileStartsFromTheDefaultsWrittenHere)
{
    auto dlg = dialog();
    dlg->rbProtocol_TCP_IP->click();
    dlg->edProtocol_Servername->setText("dbhost");
    dlg->edPassword->setText("neu");
    dlg->rbMonNormal->click();
    dlg->speAlmSlowStatmentTime->setValue(12);
    dlg->cbChartUsedMemory->setChecked(false);
    dlg->ccbOAT->setBGR(0x0000FF);
    dlg->cbShowStatementCharsetNONE->setChecked(true);
    dlg->btnOKClick();
    ASSERT_EQ(dlg->result(), QDialog::Accepted);

    TRegisterDatabaseOptions o;
    o.Store = &store;
    o.Messages = &messages;
    o.Crypt = &crypt;
    TdlgRegisterDatabase profile(false, nullptr, QString(), o);
    EXPECT_TRUE(profile.rbProtocol_TCP_IP->isChecked());
    EXPECT_EQ(profile.edProtocol_Servername->text(), "dbhost");
    EXPECT_EQ(profile.edPassword->text(), "neu");
    EXPECT_TRUE(profile.rbMonNormal->isChecked());
    // Clicking the normal rate set 40 in the first dialog, so the profile must show it both as the
    // chosen radio button and as the number.
    EXPECT_EQ(profile.edMonitoring_TPM->value(), 40);
    EXPECT_EQ(profile.speAlmSlowStatmentTime->value(), 12);
    EXPECT_FALSE(profile.cbChartUsedMemory->isChecked());
    EXPECT_FALSE(profile.cbChartIOActivityThinLines->isChecked());
    EXPECT_EQ(profile.ccbOAT->bgr(), 0x0000FF);
    EXPECT_TRUE(profile.cbShowStatementCharsetNONE->isChecked());
    EXPECT_TRUE(messages.entries().empty());
}

TEST_F(Fixture, StoredTPMSelectsItsRefreshRadio)
{
    // The radio buttons are given as pointers to members, because the dialog of a row exists only
    // inside the loop. The rates 20, 40 and 60 match a preset exactly; 45 and 120 match none and
    // fall to the user-defined choice, the one with an editable rate.
    const struct {
        int tpm;
        QRadioButton* TdlgProgramProperty::*radio;
        bool editable;
    } cases[] = {
        {20, &TdlgProgramProperty::rbMonSlow, false},
        {40, &TdlgProgramProperty::rbMonNormal, false},
        {45, &TdlgProgramProperty::rbMonUserDef, true},
        {60, &TdlgProgramProperty::rbMonFast, false},
        {120, &TdlgProgramProperty::rbMonUserDef, true},
    };
    for (const auto& c : cases) {
        store.writeInteger(DefaultMonitoringKey, "TPM", c.tpm);
        auto dlg = dialog();
        EXPECT_TRUE(((*dlg).*c.radio)->isChecked()) << c.tpm;
        EXPECT_EQ(dlg->edMonitoring_TPM->value(), c.tpm) << "loading a radio keeps the stored value";
        EXPECT_EQ(dlg->edMonitoring_TPM->isEnabled(), c.editable) << c.tpm;
    }
    // The user's choice sets the rate; "Benutzerdef." keeps it and makes it editable.
    auto dlg = dialog();
    dlg->rbMonSlow->click();
    EXPECT_EQ(dlg->edMonitoring_TPM->value(), 20);
    // The box still holds the 20 from the slow preset: this choice unlocks the rate and leaves the
    // number alone.
    dlg->rbMonUserDef->click();
    EXPECT_EQ(dlg->edMonitoring_TPM->value(), 20);
    EXPECT_TRUE(dlg->edMonitoring_TPM->isEnabled());
}

TEST_F(Fixture, PasswordsThatCannotBeReadAreReportedAndLeftEmpty)
{
    // A mail password and no default password: the default box keeps "pinecrest".
    store.writeString(PropertyKey, "MailPassword", encrypt(CryptKey::Mail, "mailpw").toStdString());
    {
        auto dlg = dialog();
        EXPECT_EQ(dlg->edMailPassword->text(), "mailpw");
        EXPECT_EQ(dlg->edPassword->text(), "pinecrest");
        EXPECT_TRUE(messages.entries().empty());
    }

    // Clear text where cipher text belongs, and a mail password under the wrong key.
    store.writeString(PropertyKey, "MailPassword", "pinecrest");
    store.writeString(DefaultMonitoringKey, "Password", "pinecrest");
    {
        auto dlg = dialog();
        EXPECT_TRUE(dlg->edMailPassword->text().isEmpty());
        EXPECT_TRUE(dlg->edPassword->text().isEmpty());
        // The mail password is read first, so its error comes first. One unreadable password does
        // not stop the other from being tried, and each error brings a beep of its own, hence the
        // count of 2.
        EXPECT_EQ(messages.texts(MessageKind::Error),
                  (std::vector<std::string>{std::string("Fehler beim Entschlüsseln des Mail-Passwortes\n\n") + Reenter,
                                            std::string("Fehler beim Entschlüsseln des Datenbank-Passwortes\n\n") +
                                                Reenter}));
        EXPECT_EQ(messages.count(MessageKind::Beep), 2);
    }

    messages.clear();
    // An empty value is a third case besides missing and unreadable: a missing password is passed
    // over silently, an unreadable one asks for new input, and an empty one is reported as not
    // defined.
    store.writeString(PropertyKey, "MailPassword", "");
    store.writeString(DefaultMonitoringKey, "Password", "");
    {
        auto dlg = dialog();
        EXPECT_EQ(messages.texts(MessageKind::Error),
                  (std::vector<std::string>{"Es ist kein Mail-Passwort definiert",
                                            "Es ist kein Datenbank-Passwort definiert"}));
        // Saving then stores the encryption of the empty text, not an empty value.
        dlg->btnOKClick();
        EXPECT_EQ(decrypt(CryptKey::Mail, store.readString(PropertyKey, "MailPassword")), "");
        // Even the empty password gives a cipher text of 44 characters, so after a save the value
        // is no longer empty and the next dialog can decrypt it.
        EXPECT_EQ(store.readString(DefaultMonitoringKey, "Password")->size(), 44u);
    }
}

TEST_F(Fixture, UnreadableValuesFallBackByTheirGroup)
{
    // One value of the monitoring group of the wrong type: the whole group goes back to built-ins.
    store.writeString(PropertyKey, "VendorLib", "/opt/fb/libfbclient.so");
    store.writeString(DefaultMonitoringKey, "Servername", "dbhost");
    store.writeBool(DefaultMonitoringKey, "Local", false);
    // The dialect is stored as text where a number is expected. This single value discards the
    // valid server name and the TCP/IP choice beside it, and the vendor library as well, although
    // that is stored under PropertyKey: the dialog shows libfbclient.so.2 instead of the stored
    // path.
    store.writeString(DefaultMonitoringKey, "SQLDialect", "3");
    // The other groups fall back value by value.
    store.writeInteger(DefaultAlarmsKey, "ExcessTableScanPercent", 77);
    // Here the damage stays with the one value: the reads return to 5000, while the percentage of
    // 77 next to them is kept. The same holds for Show3D and IOActivity, and for MailPort and
    // UpdateInterval.
    store.writeString(DefaultAlarmsKey, "ExcessTableScanReads", "700");
    store.writeBool(DefaultChartsKey, "Show3D", false);
    store.writeString(DefaultChartsKey, "IOActivity", "False");
    store.writeString(PropertyKey, "UpdateInterval", "1");
    store.writeInteger(PropertyKey, "MailPort", 2525);
    // An unknown language code raises no error. The dialog shows Hungarian for it and does not go
    // back to the locale, which is "de" in this fixture.
    store.writeString(PropertyKey, "Language", "xx");

    auto dlg = dialog();
    EXPECT_EQ(dlg->edVendorLib->text(), "libfbclient.so.2");
    EXPECT_TRUE(dlg->edProtocol_Servername->text().isEmpty());
    EXPECT_TRUE(dlg->rbProtocol_Local->isChecked());
    EXPECT_EQ(dlg->edPassword->text(), "pinecrest");
    EXPECT_TRUE(dlg->rbMonFast->isChecked());
    EXPECT_EQ(dlg->speAlmExcessTableScanPercent->value(), 77);
    EXPECT_EQ(dlg->speAlmExcessTableScanReads->value(), 5000);
    EXPECT_FALSE(dlg->cbChartShow3D->isChecked());
    EXPECT_TRUE(dlg->cbChartIOActivity->isChecked());
    EXPECT_EQ(dlg->cbUpdateInterval->currentIndex(), 0);
    EXPECT_EQ(dlg->speMailPort->value(), 2525);
    EXPECT_EQ(dlg->cbLanguage->currentText(), "Ungarisch");
    EXPECT_TRUE(messages.entries().empty());
}

TEST_F(Fixture, ControlsFollowTheirRadiosAndBoxes)
{
    // The test uses click() so that the handlers run as they do for a user.
    auto dlg = dialog();
    dlg->rbProtocol_TCP_IP->click();
    EXPECT_TRUE(dlg->edProtocol_Servername->isEnabled());
    EXPECT_TRUE(dlg->edProtocol_Port->isEnabled());
    EXPECT_FALSE(dlg->cbAlmServerLog->isEnabled());
    // Switching to TCP/IP unticks the box as well as locking it. Going back to local unlocks it
    // but does not restore the tick, so the user has to set it again.
    EXPECT_FALSE(dlg->cbAlmServerLog->isChecked());
    EXPECT_FALSE(dlg->speAlmServerLogRefresh->isEnabled());
    dlg->edProtocol_Port->setValue(3055);
    dlg->rbProtocol_Local->click();
    EXPECT_TRUE(dlg->cbAlmServerLog->isEnabled());
    EXPECT_FALSE(dlg->cbAlmServerLog->isChecked());
    EXPECT_EQ(dlg->edProtocol_Port->value(), 3055) << "a local server over loopback may listen elsewhere";
    EXPECT_TRUE(dlg->edProtocol_Port->isEnabled());
    EXPECT_FALSE(dlg->edProtocol_Servername->isEnabled());

    dlg->rbProgramMinimizeNoAlarms->click();
    EXPECT_FALSE(dlg->cbShowAlarms->isEnabled());
    dlg->rbProgramMinimizeWithAlarms->click();
    EXPECT_TRUE(dlg->cbShowAlarms->isEnabled());

    dlg->rbMail_Send_E_Mail->click();
    for (QWidget* w : std::initializer_list<QWidget*>{dlg->edMailRecipients, dlg->edMailSender,
                                                      dlg->edMailSMTP_Server, dlg->speMailPort, dlg->cbMailNeedAuth})
        EXPECT_TRUE(w->isEnabled());
    // User and password need two conditions, sending switched on and authentication ticked.
    // Enabling mail is therefore not enough here, and switching mail off at the end locks both
    // fields although the authentication box is still ticked.
    EXPECT_FALSE(dlg->edMailUser->isEnabled());
    dlg->cbMailNeedAuth->click();
    EXPECT_TRUE(dlg->edMailUser->isEnabled());
    EXPECT_TRUE(dlg->edMailPassword->isEnabled());
    dlg->rbMail_No_E_Mail->click();
    EXPECT_FALSE(dlg->edMailUser->isEnabled());
    EXPECT_FALSE(dlg->edMailSMTP_Server->isEnabled());
}

TEST_F(Fixture, SkinListComesFromTheSkinFiles)
{
    touch("WXI.skinres");
    // The extension is matched without regard to letter case. The other file type and the file in
    // the subfolder are left out, and the names come back sorted and without their extension.
    touch("Office2010Blue.SKINRES");
    touch("Basic.skinres");
    touch("notes.txt");
    QDir(dir.path()).mkdir("sub");
    touch("sub/Hidden.skinres");
    store.writeString(PropertyKey, "Skin", "WXI");
    store.writeBool(PropertyKey, "SkinCompact", true);
    // OK applies the skin through the global dmZVK_Common, so a local object is installed before
    // the dialog is used. The pointer is cleared again as soon as the skin was checked, since the
    // object ends with this test.
    TdmZVK_Common common;
    dmZVK_Common = &common;

    auto dlg = dialog();
    EXPECT_EQ(TdlgProgramProperty::SkinNamesIn(dir.path()), (QStringList{"Basic", "Office2010Blue", "WXI"}));
    EXPECT_EQ(dlg->cbSkinname->currentText(), "WXI");
    EXPECT_FALSE(dlg->cbSkinCompact->isHidden());
    EXPECT_TRUE(messages.entries().empty()) << "loading a skin shows no notice";

    // Unlike loading, a change of the skin brings a warning. The compact box belongs to WXI and is
    // hidden for the other skin, but it keeps its tick, so going back to WXI and pressing OK gives
    // "WXICompact".
    dlg->cbSkinname->setCurrentText("Office2010Blue");
    EXPECT_EQ(messages.count(MessageKind::Warning), 1);
    EXPECT_TRUE(dlg->cbSkinCompact->isHidden());
    dlg->cbSkinname->setCurrentText("WXI");
    dlg->btnOKClick();
    EXPECT_EQ(common.dxSkinController.SkinName, "WXICompact");
    dmZVK_Common = nullptr;

    // Without skin files the stored name stays as it was.
    store.writeString(PropertyKey, "Skin", "Office2019Colorful");
    QTemporaryDir empty;
    auto o = options();
    o.ProgramFolder = empty.path();
    TdlgProgramProperty bare(nullptr, o);
    // The empty folder leaves no skin to select, and OK must not replace the stored name with an
    // empty one.
    bare.btnOKClick();
    EXPECT_EQ(readText(PropertyKey, "Skin"), "Office2019Colorful");
}

TEST_F(Fixture, ClientLibraryIsCheckedOnlyWithoutOpenWindows)
{
    Is64BitProgram = sizeof(void*) == 8;
    // The class byte is chosen against the running build: a 64-bit build takes class 1 as the
    // wrong one and class 2 as the right one, a 32-bit build the reverse.
    const QString wrongBits = elfLibrary("libfbclient32.so", sizeof(void*) == 8 ? 1 : 2);
    const QString rightBits = elfLibrary("libfbclient64.so", sizeof(void*) == 8 ? 2 : 1);
    touch("notalibrary.so", "plain text, certainly no ELF header at all, and long enough to read 64 bytes.");
    const std::string bits = sizeof(void*) == 8 ? "64" : "32";
    // The field accepted tells whether OK closes the dialog. A proven wrong bitness keeps it open,
    // while a missing file or one without an ELF header is reported and still accepted. A bare
    // library name or an empty text passes without a message. Where message is empty, kind is not
    // looked at, so the Beep entries there test nothing. With windows open, or nullopt, the same
    // wrong library is accepted with a warning.
    const struct {
        QString library;
        std::optional<int> children;
        bool accepted;
        MessageKind kind;
        std::string message;
    } cases[] = {
        {wrongBits, 0, false, MessageKind::Error,
         "Die Herstellerbibliothek " + wrongBits.toStdString() + " ist keine " + bits + "-Bit DLL!"},
        {rightBits, 0, true, MessageKind::Beep, ""},
        {"LIBFBCLIENT.SO.2", 0, true, MessageKind::Beep, ""},
        {"", 0, true, MessageKind::Beep, ""},
        {dir.filePath("gone.so"), 0, true, MessageKind::Error,
         "Die Klient-DLL " + dir.filePath("gone.so").toStdString() + " existiert nicht!"},
        {dir.filePath("notalibrary.so"), 0, true, MessageKind::Error, "Invalid executable"},
        {wrongBits, 1, true, MessageKind::Warning,
         "Die Klient-DLL kann nicht auf ihre Richtigkeit Überprüft werden, da es noch offene Verbindungen gibt."},
        {wrongBits, std::nullopt, true, MessageKind::Warning,
         "Die Klient-DLL kann nicht auf ihre Richtigkeit Überprüft werden, da es noch offene Verbindungen gibt."},
    };
    // The driver's library path is shared by the whole process, so it is saved here and put back
    // after the loop.
    const std::string before = FbDriverLink::vendorLib();
    for (const auto& c : cases) {
        messages.clear();
        // Removing the value makes sure that the text read after OK was written in this round and
        // not in the one before.
        store.deleteValue(PropertyKey, "VendorLib");
        childWindows = c.children;
        auto dlg = dialog();
        dlg->edVendorLib->setText(c.library);
        dlg->btnOKClick();
        const std::string name = c.library.toStdString();
        EXPECT_EQ(dlg->result() == QDialog::Accepted, c.accepted) << name;
        EXPECT_EQ(readText(PropertyKey, "VendorLib"), name) << "written before the check";
        if (c.message.empty()) {
            EXPECT_TRUE(messages.entries().empty()) << name;
        } else {
            EXPECT_EQ(messages.texts(c.kind), std::vector<std::string>{c.message}) << name;
        }
        // With no window open the driver takes over the new path, even in the case where the
        // dialog stays open, and an empty text becomes DefaultVendorLib. Comparing nullopt with 0
        // is false, so the unknown case is left out along with the open windows.
        if (c.children == 0) {
            EXPECT_EQ(FbDriverLink::vendorLib(), name.empty() ? std::string(DefaultVendorLib) : name);
        }
    }
    FbDriverLink::setVendorLib(before);
}

TEST_F(Fixture, CancelWritesNothingAndBrowsingReplacesTheTexts)
{
    // Receives the folder the dialog proposes to the file chooser. It must be the directory part
    // of the path in the box, /usr/lib for /usr/lib/libfbclient.so.2.
    QString offered;
    auto o = options();
    o.ChooseVendorLib = [&](const QString& folder) {
        offered = folder;
        return QStringLiteral("/opt/firebird/lib/libfbclient.so.2");
    };
    o.ChooseStartFile = [](const QString&) { return QStringLiteral("/p/c.zvk"); };
    o.ChooseExportDirectory = [](const QString&) { return QString(); };  // cancelled
    TdlgProgramProperty dlg(nullptr, o);
    // Two start files are entered so that the check can tell replacing from appending: choosing a
    // file drops the whole list.
    dlg.edOpenAtStart->setText("/p/a.zvk;/p/b.zvk");
    dlg.btnOpenFileClick();
    EXPECT_EQ(dlg.edOpenAtStart->text(), "/p/c.zvk");
    dlg.edVendorLib->setText("/usr/lib/libfbclient.so.2");
    dlg.btnOpenVendorLibClick();
    EXPECT_EQ(offered, "/usr/lib");
    EXPECT_EQ(dlg.edVendorLib->text(), "/opt/firebird/lib/libfbclient.so.2");
    EXPECT_FALSE(dlg.VendorLibMarkedEmpty());
    dlg.edDefaultExportDirectory->setText("/keep");
    dlg.btnOpenExportDirectoryClick();
    // The chooser returned an empty text, which must leave the box as it was rather than clear it.
    EXPECT_EQ(dlg.edDefaultExportDirectory->text(), "/keep");

    dlg.btnCancel->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    // Browsing and typing change just the controls, so after Cancel the store holds no value.
    EXPECT_TRUE(store.valueNames(PropertyKey).empty());
    EXPECT_TRUE(store.valueNames(DefaultMonitoringKey).empty());
}

TEST_F(Fixture, OKStoresTheWholeDialogInOneReplaceAndAFailedOneKeepsTheDialogOpen)
{
    // Runs one dialog against the given store instead of the fixture's and returns its result. The
    // mail sender is the value looked for in the file afterwards.
    const auto okOn = [this](FileSettingsStore& target) {
        TProgramPropertyOptions o = options();
        o.Store = &target;
        TdlgProgramProperty dlg(nullptr, o);
        dlg.edMailSender->setText("varkest@x.org");
        dlg.btnOKClick();
        return dlg.result();
    };
    const std::string file = dir.filePath("settings").toStdString();
    FileSettingsStore onDisk(file);
    onDisk.writeString(PropertyKey, "VendorLib", "libfbclient.so.2");
    // The counter starts after VendorLib was written, so that this first write is not counted. OK
    // then stores many values, and the file must still be replaced exactly once, which means they
    // go out as one batch.
    FileReplaceCounter replaces(file);
    EXPECT_EQ(okOn(onDisk), QDialog::Accepted);
    EXPECT_EQ(replaces.take(), 1);
    // A new store object reads the file from disk, so the check does not rest on values that
    // onDisk keeps in memory.
    EXPECT_EQ(FileSettingsStore(file).readString(PropertyKey, "MailSender"), "varkest@x.org");

    touch("plain", "a file where the settings folder should be");
    FileSettingsStore nowhere(dir.filePath("plain/dunmoor/varkest.settings").toStdString());
    // If the batch cannot be written, OK must not accept, so that the user's entries stay in the
    // open dialog.
    EXPECT_NE(okOn(nowhere), QDialog::Accepted);
    const auto errors = messages.texts(MessageKind::Error);
    ASSERT_EQ(errors.size(), 1u) << "one failed batch, one message";
    EXPECT_NE(errors[0].find(dir.filePath("plain").toStdString()), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("kann nicht geschrieben werden"), std::string::npos) << errors[0];
}
