/*
 * Keeps a list of recent file names in memory and mirrors it to a menu and to permanent storage. A
 * registry path, when set, decides where Load and Save go; otherwise they use the ini file.
 * Setting a new path or file name loads at once, so the list can be replaced by that call. Changes
 * to the entries rebuild the menu, because menu entries refer to list positions, but they reach
 * storage only through Save or the destructor.
 */
#include "shell/uMRU.h"

#include "platform/SettingsStore.h"
#include "shell/SettingsGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

const char* const kIniSection = "MRU";

std::string ValueName(int position) { return "MRU" + std::to_string(position); }

// Accepts "MRU12" in any letter case but not "MRUList", so other values under the same key are
// neither counted nor deleted.
bool IsPositionValueName(const std::string& name)
{
    static const QRegularExpression pattern(QStringLiteral("^MRU\\d+$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(QString::fromStdString(name)).hasMatch();
}

}  // namespace

TMRU::TMRU(QObject* owner, SettingsStore* store)
    : QObject(owner), store_(store)
{
}

TMRU::~TMRU()
{
    // Goes through the guard because an exception must not leave a destructor.
    GuardedSettingsWrite("the recent files", [this] { Save(); });
}

SettingsStore& TMRU::Store() const { return store_ ? *store_ : Settings(); }

// Ignores case, so "A.ini" and "a.ini" count as the same file.
int TMRU::IndexOf(const QString& fileName) const
{
    for (int i = 0; i < FItems.size(); ++i)
        if (FItems[i].compare(fileName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TMRU::TrimToMax()
{
    // The oldest entries stand at the end. With a limit of 10 and 11 entries, index 10 is removed.
    while (FItems.size() > FMaxItems)
        FItems.removeAt(FMaxItems);
}

void TMRU::AddItem(const QString& fileName)
{
    if (fileName.isEmpty())
        return;
    // A name already in the list moves to the top instead of appearing twice, and takes the
    // spelling given now.
    const int found = IndexOf(fileName);
    if (found >= 0)
        FItems.removeAt(found);
    FItems.insert(0, fileName);
    TrimToMax();
    BuildMenu();
}

bool TMRU::RemoveItem(const QString& fileName)
{
    const int found = IndexOf(fileName);
    if (found < 0)
        return false;
    FItems.removeAt(found);
    BuildMenu();
    return true;
}

void TMRU::SetMaxItems(int value)
{
    if (value == FMaxItems)
        return;
    if (value == 0) {
        FMaxItems = 1;  // the bound for later additions; the list is not cut now
        return;
    }
    if (value < 0) {
        // A negative value means no limit. One below INT_MAX lets a loop that counts up to and
        // including the limit step past it without overflow.
        FMaxItems = INT_MAX - 1;
        return;
    }
    FMaxItems = value;
    if (FItems.size() > FMaxItems) {
        TrimToMax();
        BuildMenu();
    }
}

void TMRU::SetRegistryPath(const QString& value)
{
    if (value == FRegistryPath)
        return;
    FRegistryPath = value;
    Load();
}

void TMRU::SetIniFileName(const QString& value)
{
    if (value == FIniFileName)
        return;
    FIniFileName = value;
    // While a registry path is set, this load still reads from there.
    Load();
}

void TMRU::SetShowFullPath(bool value)
{
    if (value == FShowFullPath)
        return;
    FShowFullPath = value;
    BuildMenu();
}

void TMRU::SetParentMenuItem(TMRUMenu* value)
{
    if (value == FParentMenuItem)
        return;
    // The old entries must go before the pointer changes, as ClearMenu reaches only the current
    // menu. A null value just detaches the list.
    ClearMenu();
    FParentMenuItem = value;
    BuildMenu();
}

void TMRU::Load()
{
    if (!FRegistryPath.isEmpty())
        LoadFromRegistry();
    else
        LoadFromIni();
}

void TMRU::Save()
{
    if (!FRegistryPath.isEmpty())
        SaveToRegistry();
    else
        SaveToIni();
}

void TMRU::LoadFromRegistry()
{
    const std::string key = FRegistryPath.toStdString();
    SettingsStore& store = Store();
    // A missing key leaves the present list as it is instead of emptying it.
    if (!store.keyExists(key))
        return;
    // Walk no further than the highest stored position: MaxItems may be unbounded.
    int highest = 0;
    for (const std::string& name : store.valueNames(key))
        if (IsPositionValueName(name))
            highest = std::max(highest, std::atoi(name.c_str() + 3));
    FItems.clear();
    // Skips the three letters of "MRU" were already handled above; a gap in the numbering is
    // passed over here, so "MRU1" and "MRU3" load as two neighbouring entries.
    for (int i = 1; i <= std::min(FMaxItems, highest); ++i)
        if (auto value = store.readString(key, ValueName(i)))
            FItems.append(QString::fromStdString(*value));
    BuildMenu();
}

void TMRU::SaveToRegistry()
{
    const std::string key = FRegistryPath.toStdString();
    SettingsStore& store = Store();
    SettingsUpdate batch(store);
    store.createKey(key);
    // Every position value goes first, so an entry removed during the run does not come back from
    // a stale value beyond the end of the list.
    for (const std::string& name : store.valueNames(key))
        if (IsPositionValueName(name))
            store.deleteValue(key, name);
    // Stored positions start at 1 and list indexes at 0, so the newest entry becomes "MRU1".
    for (int i = 1; i <= FItems.size(); ++i)
        store.writeString(key, ValueName(i), FItems[i - 1].toStdString());
    batch.commit();
}

QString TMRU::ResolvedIniFileName() const
{
    // Three cases: no name gives the program's own base name with ".ini" beside the program, a
    // name with a slash is used unchanged, and a bare name is placed in the program's folder.
    if (FIniFileName.isEmpty()) {
        const QFileInfo program(QCoreApplication::applicationFilePath());
        return QDir(program.absolutePath()).filePath(program.completeBaseName() + QStringLiteral(".ini"));
    }
    if (FIniFileName.contains('/'))
        return FIniFileName;
    return QDir(QCoreApplication::applicationDirPath()).filePath(FIniFileName);
}

void TMRU::LoadFromIni()
{
    const QString fileName = ResolvedIniFileName();
    if (!QFileInfo::exists(fileName))
        return;
    QSettings ini(fileName, QSettings::IniFormat);
    ini.beginGroup(QString::fromLatin1(kIniSection));
    FItems.clear();
    for (int i = 1; i <= FMaxItems; ++i) {
        const QString value = ini.value(QString::number(i)).toString();
        // Unlike the registry form, the first missing or empty position ends the list. This also
        // stops the loop when there is no limit.
        if (value.isEmpty())
            break;
        FItems.append(value);
    }
    BuildMenu();
}

void TMRU::SaveToIni()
{
    QSettings ini(ResolvedIniFileName(), QSettings::IniFormat);
    ini.beginGroup(QString::fromLatin1(kIniSection));
    for (const QString& name : ini.childKeys()) {
        bool numeric = false;
        const int position = name.toInt(&numeric);
        // Loading reads on until a gap, so positions past the end must be removed or old entries
        // would return. With three entries, "4" and above go; keys that aren't numbers stay.
        if (numeric && position > FItems.size())
            ini.remove(name);
    }
    for (int i = 1; i <= FItems.size() && i <= FMaxItems; ++i)
        ini.setValue(QString::number(i), FItems[i - 1]);
    ini.endGroup();
    ini.sync();
}

void TMRU::BuildMenu()
{
    if (!FParentMenuItem)
        return;
    ClearMenu();
    for (int i = 0; i < FItems.size(); ++i) {
        QString caption = FShowFullPath ? FItems[i] : QFileInfo(FItems[i]).fileName();
        // A menu takes a single "&" as a shortcut mark, so "R&D.ini" must be passed as "R&&D.ini"
        // to show correctly.
        caption.replace('&', QStringLiteral("&&"));
        FParentMenuItem->AddEntry(caption, i, [this, i] { MenuItemClick(i); });
    }
}

void TMRU::ClearMenu()
{
    if (FParentMenuItem)
        FParentMenuItem->RemoveEntries();
}

void TMRU::MenuItemClick(int tag)
{
    // The tag is a position from the last menu build, so it is checked against the list as it is
    // now.
    if (OnClick && tag >= 0 && tag < FItems.size())
        OnClick(this, FItems[tag]);
}

void AddToMainWindowMRU(const QString& fileName, SettingsStore* store)
{
    TMRU mru(nullptr, store);
    // The limit comes before the path because setting the path loads the list, which then reads no
    // more than ten entries.
    mru.SetMaxItems(MainWindowMRUItems);
    mru.SetRegistryPath(QString::fromLatin1(MainWindowMRUKey));
    mru.AddItem(fileName);
    // Saved explicitly so that an error reaches the caller; the save in the destructor would drop
    // it.
    mru.Save();
}
