/*
 * Covers how ReadProgramSettings moves stored values into program-wide globals and callback
 * targets, which defaults it uses for absent or wrongly typed values, and when it reports a
 * problem. A test fills the in-memory store with put, calls read and compares globals, callback
 * results and recorded messages. The fixture replaces the clock and the library check, so results
 * do not depend on the machine or the time. The globals outlive each test, hence SetUp gives them
 * new values every time. The date text and the language choice are tested without the fixture.
 */
#include "platform/MessageLayer.h"
#include "platform/SettingsStore.h"
#include "platform/Variant.h"
#include "shell/PasswordCrypt.h"
#include "shell/ProgramSettings.h"
#include "shell/ZVK_Declaration.h"

#include <gtest/gtest.h>

namespace {

const QString ShippedKeys = QStringLiteral(VARKEST_SOURCE_DIR "/config/varkest-keys.conf");
// A fixed clock lets the default of LastUpdate be compared exactly.
const QDateTime Now(QDate(2026, 3, 4), QTime(5, 6, 7));

// LastUpdate is a double, so expected times go through encodeDateTime to get the same form.
// Milliseconds are dropped.
double days(const QDateTime& t)
{
    return encodeDateTime(t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(),
                          t.time().second());
}

// Uses a PasswordCrypt of its own, so preparing a value does not change the key held by the
// fixture's object.
std::string encrypted(CryptKey key, const QString& text)
{
    PasswordCrypt crypt(ShippedKeys);
    crypt.setKey(key);
    return crypt.encrypt(text).toStdString();
}

// As written before the users had keys of their own.
std::string encryptedWithShippedKey(CryptKey key, const QString& text)
{
    PasswordCrypt crypt(ShippedKeys);
    // Takes the key from the file, so the resulting text needs that file again when it is read.
    crypt.setShippedKey(key);
    return crypt.encrypt(text).toStdString();
}

class ProgramSettingsTest : public ::testing::Test {
protected:
    FileSettingsStore store;  // in memory
    RecordingMessageLayer messages;
    PasswordCrypt crypt{ShippedKeys};
    // An empty optional after a read means that the callback was not called, which a plain empty
    // string could not show.
    std::optional<QString> openFileName;
    // The starting text differs from any library name, so a target that was not called would be
    // noticed.
    QString vendorLib = "untouched";
    std::optional<bool> classicScrollbars;
    bool libraryLoads = true;

    void SetUp() override
    {
        // Leftovers of an earlier read must not survive a read that finds nothing.
        UpdateInterval = 9;
        LastUpdate = 1.0;
        MinimizeToTaskbar = true;
        ShowAlarms = false;
        DefaultExportDirectory = "old";
        ScrollbarOldStyle = true;
        MailSend = true;
        MailPassword = "previous";
    }

    // The callbacks write into the fixture's members through the captured pointer. A test may call
    // this repeatedly; the store, the messages and the crypt object carry over between calls.
    void read()
    {
        ProgramSettingsTargets targets;
        targets.setOpenFileName = [this](const QString& s) { openFileName = s; };
        targets.setVendorLib = [this](const QString& s) { vendorLib = s; };
        targets.setClassicScrollbars = [this](bool b) { classicScrollbars = b; };
        targets.now = [] { return Now; };
        // Just the platform's default name can load here; for any other name the stub returns
        // false, whatever libraryLoads says.
        targets.clientLibraryLoads = [this](const QString& name) { return name == "libfbclient.so.2" && libraryLoads; };
        ReadProgramSettings(targets, store, messages, crypt);
    }

    // The overload decides the stored type, text or number, and the reader distinguishes the two.
    // That is why numeric arguments are written as 1u and "1" means something else.
    void put(const char* name, const std::string& value) { store.writeString(PropertyKey, name, value); }
    void put(const char* name, uint32_t value) { store.writeDWord(PropertyKey, name, value); }
};

}  // namespace

TEST_F(ProgramSettingsTest, NoKeyGivesDefaultsAndThePlatformsClientLibrary)
{
    read();
    // Reading creates the settings key if it was absent.
    EXPECT_TRUE(store.keyExists(PropertyKey));
    EXPECT_EQ(UpdateInterval, 0);
    EXPECT_DOUBLE_EQ(LastUpdate, days(Now));
    EXPECT_FALSE(openFileName.has_value());
    EXPECT_FALSE(MinimizeToTaskbar);
    EXPECT_TRUE(ShowAlarms);
    EXPECT_EQ(DefaultExportDirectory, "");
    EXPECT_FALSE(ScrollbarOldStyle);
    // The optional must hold a value to equal false, so this also proves that the scrollbar
    // callback ran with the default.
    EXPECT_EQ(classicScrollbars, false);
    EXPECT_FALSE(MailSend);
    EXPECT_EQ(MailPassword, "previous");  // no stored password leaves it as it was
    EXPECT_EQ(vendorLib, "libfbclient.so.2");
    EXPECT_TRUE(messages.entries().empty()) << "the platform's library loads: nothing to warn of";
}

// The name is still handed to the target when the library does not load; the warning comes in
// addition. The final two checks call the real function and need the client library installed.
TEST_F(ProgramSettingsTest, NoClientLibraryChosenWarnsOnlyWhenThePlatformsOneDoesNotLoad)
{
    libraryLoads = false;
    read();
    EXPECT_EQ(vendorLib, "libfbclient.so.2");
    EXPECT_EQ(messages.count(MessageKind::Beep), 1);
    EXPECT_EQ(messages.texts(MessageKind::Warning), std::vector<std::string>{rsNoVendorLib});

    // The check loads the library for real.
    EXPECT_TRUE(ClientLibraryLoads("libfbclient.so.2"));
    EXPECT_FALSE(ClientLibraryLoads("/nonexistent/libfbclient.so.2"));
}

TEST_F(ProgramSettingsTest, StoredValuesReachGlobalsAndTargets)
{
    put("UpdateInterval", 2u);
    put("LastUpdate", "2025-11-30T22:15:00");
    put("OpenAtProgramStart", "/p/a.zvk;/p/b c.zvk");
    // Any nonzero number counts as true, not just 1.
    put("MinimizeToTaskbar", 7u);
    put("ShowAlarms", 0u);
    put("VendorLib", "/opt/firebird/lib/libfbclient.so");
    put("DefaultExportDirectory", "/tmp/export");
    put("ScrollbarOldStyle", 1u);
    put("MailSend", 1u);
    put("MailPassword", encrypted(CryptKey::Mail, QString::fromUtf8("smtp-Passwört")));
    read();
    EXPECT_EQ(UpdateInterval, 2);
    EXPECT_DOUBLE_EQ(LastUpdate, days(QDateTime(QDate(2025, 11, 30), QTime(22, 15))));
    // The list of files is passed on as one string, with its semicolon and the blank in the second
    // path intact.
    EXPECT_EQ(openFileName, "/p/a.zvk;/p/b c.zvk");
    EXPECT_TRUE(MinimizeToTaskbar);
    EXPECT_FALSE(ShowAlarms);
    EXPECT_EQ(vendorLib, "/opt/firebird/lib/libfbclient.so");
    EXPECT_EQ(DefaultExportDirectory, "/tmp/export");
    EXPECT_EQ(classicScrollbars, true);
    EXPECT_TRUE(MailSend);
    EXPECT_EQ(MailPassword, QString::fromUtf8("smtp-Passwört"));
    // The stub would return false for the /opt path, so an empty list also shows that a library
    // chosen by the user brings no warning.
    EXPECT_TRUE(messages.entries().empty());
}

// Values are not converted between types: the text "1" does not switch a numeric setting on, and a
// number is not taken as a date or a name. ShowAlarms stays true because true is its default.
TEST_F(ProgramSettingsTest, ValuesOfAnotherTypeGiveTheirDefaults)
{
    put("UpdateInterval", "1");
    put("LastUpdate", 5u);
    put("OpenAtProgramStart", 3u);
    put("MinimizeToTaskbar", "True");
    put("ShowAlarms", "False");
    put("VendorLib", 1u);
    put("ScrollbarOldStyle", "1");
    put("MailSend", "1");
    read();
    EXPECT_EQ(UpdateInterval, 0);
    EXPECT_DOUBLE_EQ(LastUpdate, days(Now));
    EXPECT_FALSE(openFileName.has_value());
    EXPECT_FALSE(MinimizeToTaskbar);
    EXPECT_TRUE(ShowAlarms);
    EXPECT_FALSE(ScrollbarOldStyle);
    EXPECT_FALSE(MailSend);
    EXPECT_EQ(vendorLib, "libfbclient.so.2");
}

TEST_F(ProgramSettingsTest, EmptyClientLibraryCountsAsNone)
{
    // An empty text must behave like an absent value, down to the warning when the platform's
    // library does not load.
    put("VendorLib", "");
    libraryLoads = false;
    read();
    EXPECT_EQ(vendorLib, "libfbclient.so.2");
    EXPECT_EQ(messages.texts(MessageKind::Warning).size(), 1u);
}

TEST_F(ProgramSettingsTest, UnreadableMailPasswordIsReportedOnlyWhenMailsAreSent)
{
    // The third case is well-formed cipher text under another role's key, and the fourth is an old
    // text whose shipped key cannot be found. Each fails to decrypt for its own reason, yet the
    // user sees the same message.
    const struct {
        const char* name;
        std::string stored;
        bool mailSend;
        QString keyFile;
        bool error;
    } cases[] = {
        {"no cipher text, mails off", "pinecrest", false, ShippedKeys, false},
        {"no cipher text, mails on", "pinecrest", true, ShippedKeys, true},
        {"profile key, mails on", encrypted(CryptKey::ProfilePassword, "pw"), true, ShippedKeys, true},
        {"old text without the shipped key file, mails on", encryptedWithShippedKey(CryptKey::Mail, "pw"), true,
         "/nonexistent/keys.conf", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        MailPassword = "previous";
        // The key file is a constructor argument, so each case needs a new object, which also
        // drops the key left by the previous round.
        crypt = PasswordCrypt(c.keyFile);
        put("VendorLib", "libfbclient.so.2");
        put("MailSend", c.mailSend ? 1u : 0u);
        put("MailPassword", c.stored);
        read();
        // An unreadable password clears the global even with mails off, unlike an absent one,
        // which leaves "previous" in place.
        EXPECT_EQ(MailPassword, "");
        if (c.error) {
            EXPECT_EQ(messages.count(MessageKind::Beep), 1);
            EXPECT_EQ(messages.texts(MessageKind::Error),
                      std::vector<std::string>{DecryptErrorWithReenterHint(rsDecryptMailPasswordError).toStdString()});
        } else {
            EXPECT_TRUE(messages.entries().empty());
        }
        // The mail key does not stay set after use.
        if (crypt.hasKey()) {
            EXPECT_THROW(crypt.decrypt(QString::fromStdString(encrypted(CryptKey::Mail, "x"))), CryptError);
        }
    }
}

TEST(LastUpdateText, IsoIsWrittenAndOlderLocaleFormsAreRead)
{
    // An hour after noon makes the twelve-hour form meaningful: 2:03:11 PM has to become 14:03:11.
    // A date without a time reads as midnight.
    const QDateTime when(QDate(2024, 12, 19), QTime(14, 3, 11));
    EXPECT_EQ(FormatLastUpdate(when), "2024-12-19T14:03:11");
    EXPECT_EQ(ParseLastUpdate(FormatLastUpdate(when)), when);
    const struct {
        const char* text;
        std::optional<QDateTime> expected;
    } cases[] = {
        {"19.12.2024 14:03:11", when},
        {"19.12.2024", QDateTime(QDate(2024, 12, 19), QTime(0, 0))},
        {"12/19/2024 2:03:11 PM", when},
        {"", std::nullopt},
        {"gestern", std::nullopt},
        {"32.13.2024 10:00:00", std::nullopt},
    };
    // Empty text, words and impossible dates such as day 32 of month 13 give no value instead of a
    // substitute date.
    for (const auto& c : cases)
        EXPECT_EQ(ParseLastUpdate(QString::fromLatin1(c.text)), c.expected) << c.text;

    // The writer must store the ISO form, which does not depend on the locale in use when it is
    // read back.
    FileSettingsStore store;
    WriteLastUpdate(store, when);
    EXPECT_EQ(store.readString(PropertyKey, "LastUpdate"), "2024-12-19T14:03:11");
}

TEST(LanguageForLocale, MapsTheThreeTranslatedLanguagesAndElseEnglish)
{
    // The result is the program's own code and not simply the locale in capitals, as "hu" giving
    // "HUN" shows. Unlisted and empty codes fall back to English.
    EXPECT_EQ(LanguageForLocaleCode("de"), "DE");
    EXPECT_EQ(LanguageForLocaleCode("pt"), "PT");
    EXPECT_EQ(LanguageForLocaleCode("hu"), "HUN");
    EXPECT_EQ(LanguageForLocaleCode("fr"), "EN");
    EXPECT_EQ(LanguageForLocaleCode(""), "EN");
}
