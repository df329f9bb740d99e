/*
 * Loads the program-wide settings into globals and converts the stored time of the last update
 * between text and date. ReadProgramSettings needs the settings key to exist and gives up silently
 * if it cannot be created. After that each value is read on its own, so one unreadable value does
 * not stop the others. Values without a global go out through the callbacks, and the mail password
 * comes last because what happens on its failure depends on MailSend.
 */
#include "shell/ProgramSettings.h"

#include "platform/FbClient.h"
#include "platform/Localizer.h"
#include "platform/MessageLayer.h"
#include "platform/SettingsStore.h"
#include "platform/Variant.h"
#include "shell/PasswordCrypt.h"
#include "shell/ZVK_Declaration.h"

#include <QLocale>

const char* const rsNoVendorLib =
    "Sie haben noch keine Herstellerbibliothek (Klient-Bibliothek) ausgewählt! Die Einstellung können sie "
    "unter \"Datei/Program-Einstellungen\" vornehmen!";

namespace {

// Runs one read; whatever it raises leaves the caller's default in place.
template <class Read>
void guarded(Read read)
{
    // The assignment is part of the read, so after a raise the variable still holds what it had
    // before the call. Callers that want a fixed default must set it first.
    try {
        read();
    } catch (const std::exception&) {
    }
}

// Takes the clock fields as they stand, without converting the time zone, so callers pass local
// time.
double toDays(const QDateTime& when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    return encodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

QString text(const std::string& s) { return QString::fromStdString(s); }

// The forms the Windows program wrote LastUpdate in: the short date and long time of the user's
// locale, German and US English being by far the most common.
const char* const LegacyLastUpdateFormats[] = {
    "d.M.yyyy H:mm:ss", "d.M.yyyy H:mm", "d.M.yyyy", "M/d/yyyy h:mm:ss AP", "M/d/yyyy H:mm:ss",
    "M/d/yyyy", "d/M/yyyy H:mm:ss", "yyyy-MM-dd H:mm:ss", "yyyy/MM/dd H:mm:ss",
};

}  // namespace

// Seconds are the finest unit kept: 5 March 2024, 14:07:09.250 local time becomes
// "2024-03-05T14:07:09".
QString FormatLastUpdate(const QDateTime& when)
{
    return when.toString(Qt::ISODate);
}

// Tries the unambiguous ISO forms first, then the system's locale, then the fixed list; the first
// valid result wins. If the locale's forms do not fit, "3/4/2024 8:00:00" is read as 4 March,
// because month-first stands before day-first in the list. "25/12/2024 8:00:00" has no month 25
// and so falls through to the day-first form.
std::optional<QDateTime> ParseLastUpdate(const QString& value)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // A text with "Z" or an offset is moved to local time; one without is already taken as local.
    for (Qt::DateFormat format : {Qt::ISODateWithMs, Qt::ISODate})
        if (QDateTime when = QDateTime::fromString(trimmed, format); when.isValid())
            return when.toLocalTime();
    const QLocale locale = QLocale::system();
    for (QLocale::FormatType format : {QLocale::ShortFormat, QLocale::LongFormat})
        if (QDateTime when = locale.toDateTime(trimmed, format); when.isValid())
            return when;
    for (const char* format : LegacyLastUpdateFormats)
        if (QDateTime when = QDateTime::fromString(trimmed, QString::fromLatin1(format)); when.isValid())
            return when;
    return std::nullopt;
}

void WriteLastUpdate(SettingsStore& store, const QDateTime& when)
{
    store.writeString(PropertyKey, "LastUpdate", FormatLastUpdate(when).toStdString());
}

// Expects the bare language code: "DE" and "de" both match, but "de_DE" gives "EN".
QString LanguageForLocaleCode(const QString& isoLanguageCode)
{
    const QString code = isoLanguageCode.toLower();
    if (code == QLatin1String("de"))
        return QStringLiteral("DE");
    if (code == QLatin1String("pt"))
        return QStringLiteral("PT");
    if (code == QLatin1String("hu"))
        return QStringLiteral("HUN");
    return QStringLiteral("EN");
}

// Loading is the test itself: a raise means no, and the returned library is not needed here.
bool ClientLibraryLoads(const QString& fileName)
{
    try {
        FbClientLibrary::load(fileName.toStdString());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void ReadProgramSettings(const ProgramSettingsTargets& targets, SettingsStore& store, MessageLayer& messages,
                         PasswordCrypt& crypt)
{
    // Without the key no global is changed, no callback runs and no message appears.
    try {
        store.createKey(PropertyKey);
    } catch (const std::exception&) {
        return;
    }
    const auto now = [&] { return targets.now ? targets.now() : QDateTime::currentDateTime(); };

    // A missing value gives 0, but a read that raises keeps the previous interval.
    guarded([&] { UpdateInterval = store.readInteger(PropertyKey, "UpdateInterval").value_or(0); });

    // The current time stays in place when the value is missing, unreadable or in none of the
    // known forms.
    LastUpdate = toDays(now());
    guarded([&] {
        if (auto stored = store.readString(PropertyKey, "LastUpdate"))
            if (auto when = ParseLastUpdate(text(*stored)))
                LastUpdate = toDays(*when);
    });

    // An empty stored list is passed on; only a missing one skips the callback. The callback runs
    // inside the guard, so a std::exception from it is swallowed as well.
    guarded([&] {
        if (auto files = store.readString(PropertyKey, "OpenAtProgramStart"); files && targets.setOpenFileName)
            targets.setOpenFileName(text(*files));
    });

    // Set before the read so that a second call does not keep the earlier value when the read
    // raises.
    MinimizeToTaskbar = false;
    guarded([&] { MinimizeToTaskbar = store.readBool(PropertyKey, "MinimizeToTaskbar").value_or(false); });
    ShowAlarms = true;
    guarded([&] { ShowAlarms = store.readBool(PropertyKey, "ShowAlarms").value_or(true); });

    QString vendorLib;
    guarded([&] { vendorLib = text(store.readString(PropertyKey, "VendorLib").value_or(std::string())); });
    // Missing, empty and unreadable all end up here. A library named in the setting is passed on
    // without a trial load.
    if (vendorLib.isEmpty()) {
        // No choice is the platform's library; only one that does not load is worth a warning.
        vendorLib = QString::fromLatin1(DefaultVendorLib);
        const auto loads = targets.clientLibraryLoads ? targets.clientLibraryLoads : ClientLibraryLoads;
        if (!loads(vendorLib)) {
            messages.beep();
            messages.showWarning(Loc(rsNoVendorLib));
        }
    }
    // Runs outside any guard, so a raise from the callback reaches the caller and the settings
    // below stay unread.
    if (targets.setVendorLib)
        targets.setVendorLib(vendorLib);

    DefaultExportDirectory.clear();
    guarded([&] {
        DefaultExportDirectory = text(store.readString(PropertyKey, "DefaultExportDirectory").value_or(std::string()));
    });

    ScrollbarOldStyle = false;
    guarded([&] { ScrollbarOldStyle = store.readBool(PropertyKey, "ScrollbarOldStyle").value_or(false); });
    if (targets.setClassicScrollbars)
        targets.setClassicScrollbars(ScrollbarOldStyle);

    MailSend = false;
    guarded([&] { MailSend = store.readBool(PropertyKey, "MailSend").value_or(false); });

    QString storedMailPassword;
    guarded([&] { storedMailPassword = text(store.readString(PropertyKey, "MailPassword").value_or(std::string())); });

    // DecryptWithKey is not reached on this path, so the resting key has to be set here.
    if (storedMailPassword.isEmpty()) {
        crypt.rest(CryptKey::StartupResting);
        return;
    }
    MailPassword.clear();
    // A failed decryption leaves the password empty and is shown only when mail sending is on. An
    // empty decrypted password counts as success.
    if (auto password = DecryptWithKey(crypt, CryptKey::Mail, CryptKey::StartupResting, storedMailPassword)) {
        MailPassword = *password;
    } else if (MailSend) {
        messages.beep();
        messages.showError(DecryptErrorWithReenterHint(rsDecryptMailPasswordError).toStdString());
    }
}

void ReadProgramSettings(const ProgramSettingsTargets& targets)
{
    ReadProgramSettings(targets, Settings(), Messages(), SharedPasswordCrypt());
}
