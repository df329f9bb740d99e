#pragma once
// The list of recently used files: newest first, bounded, kept in the settings store under a key
// (values "MRU1", "MRU2", ...) or, without a key, in an ini file (section "MRU", keys "1", "2", ...).
// It can show the list as entries of a menu; the menu itself stays on the widget side, behind
// TMRUMenu.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class SettingsStore;

// The parent menu item, as far as the list needs it. The entries it adds are the list's own
// (the "TMRUMenuItem"s); other entries of the same menu are left alone.
class TMRUMenu {
public:
    virtual ~TMRUMenu() = default;
    virtual void AddEntry(const QString& caption, int tag, std::function<void()> onClick) = 0;
    // Removes the entries added through AddEntry, from the last to the first.
    virtual void RemoveEntries() = 0;
};

class TMRU : public QObject {
    Q_OBJECT
public:
    using TMRUClickEvent = std::function<void(TMRU* sender, const QString& fileName)>;

    // store: where a RegistryPath lives; nullptr means the process-wide store.
    explicit TMRU(QObject* owner = nullptr, SettingsStore* store = nullptr);
    // Saves the list (errors are dropped here: call Save first to see them).
    ~TMRU() override;

    const QStringList& Items() const { return FItems; }
    int MaxItems() const { return FMaxItems; }
    bool ShowFullPath() const { return FShowFullPath; }
    const QString& RegistryPath() const { return FRegistryPath; }
    const QString& IniFileName() const { return FIniFileName; }
    TMRUMenu* ParentMenuItem() const { return FParentMenuItem; }

    void SetMaxItems(int value);
    void SetRegistryPath(const QString& value);
    void SetIniFileName(const QString& value);
    void SetShowFullPath(bool value);
    void SetParentMenuItem(TMRUMenu* value);
    // The menu went away: forget it without touching it.
    void ParentMenuItemRemoved() { FParentMenuItem = nullptr; }
    TMRUClickEvent OnClick;

    void AddItem(const QString& fileName);
    bool RemoveItem(const QString& fileName);

    void Load();
    void Save();
    void LoadFromRegistry();
    void SaveToRegistry();
    void LoadFromIni();
    void SaveToIni();
    // The ini file both ini operations use.
    QString ResolvedIniFileName() const;

    void BuildMenu();
    void ClearMenu();
    void MenuItemClick(int tag);

private:
    QStringList FItems;
    int FMaxItems = 16;
    bool FShowFullPath = true;
    QString FRegistryPath;
    QString FIniFileName;
    TMRUMenu* FParentMenuItem = nullptr;
    SettingsStore* store_;

    SettingsStore& Store() const;
    void TrimToMax();
    int IndexOf(const QString& fileName) const;
};

// The main window's list of recently opened profiles: ten names under this key.
inline constexpr const char* MainWindowMRUKey = "Software\\dunmoor\\varkest\\MRU-List";
inline constexpr int MainWindowMRUItems = 10;
// Puts a profile at the top of the main window's list in the store, as opening it there would.
void AddToMainWindowMRU(const QString& fileName, SettingsStore* store = nullptr);
