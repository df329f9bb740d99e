/*
 * Checks the list of recently used files: its order and bound, its two kinds of storage and its
 * menu. Setting the registry path or the ini file name loads the list, while Save() and the
 * destructor store it. FakeMenu keeps the captions and click handlers it is given, so a test can
 * read the menu and click an entry.
 */
#include "shell/uMRU.h"

#include "platform/SettingsStore.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const std::string kKey = "Software\\dunmoor\\varkest\\MRU-List";

struct FakeMenu : TMRUMenu {
    QStringList captions;
    std::vector<std::function<void()>> clicks;
    QStringList others{"Andere"};  // an entry the list did not add
    void AddEntry(const QString& caption, int, std::function<void()> onClick) override
    {
        captions.append(caption);
        clicks.push_back(std::move(onClick));
    }
    void RemoveEntries() override
    {
        captions.clear();
        clicks.clear();
    }
};

// The bound is set first because SetRegistryPath loads the list. Without an owner the caller must
// delete the result, which also saves the list.
TMRU* MainWindowList(FileSettingsStore& store, QObject* owner = nullptr)
{
    auto* mru = new TMRU(owner, &store);
    mru->SetMaxItems(10);
    mru->SetRegistryPath(QString::fromStdString(kKey));
    return mru;
}

}  // namespace

TEST(MRU, AddingMovesToTopIgnoringCaseAndDropsTheOldestPastTheBound)
{
    FileSettingsStore store;
    std::unique_ptr<TMRU> mru(MainWindowList(store));
    for (int i = 1; i <= 10; ++i)
        mru->AddItem(QStringLiteral("/p/db%1.zvk").arg(i));
    mru->AddItem(QString());  // ignored
    EXPECT_EQ(mru->Items().size(), 10);

    // Matches /p/db3.zvk without regard to case, so the count stays at ten and the entry takes the
    // new spelling.
    mru->AddItem("/P/DB3.ZVK");
    EXPECT_EQ(mru->Items().size(), 10);
    EXPECT_EQ(mru->Items().first(), "/P/DB3.ZVK");
    EXPECT_EQ(mru->Items().count("/p/db3.zvk"), 0);

    mru->AddItem("/p/eleven.zvk");
    EXPECT_EQ(mru->Items().size(), 10);
    EXPECT_EQ(mru->Items().first(), "/p/eleven.zvk");
    EXPECT_FALSE(mru->Items().contains("/p/db1.zvk"));  // the oldest went

    EXPECT_TRUE(mru->RemoveItem("/p/ELEVEN.zvk"));
    EXPECT_FALSE(mru->RemoveItem("/p/missing.zvk"));
    EXPECT_EQ(mru->Items().first(), "/P/DB3.ZVK");
}

TEST(MRU, LoadClosesGapsAndSaveLeavesNoStaleValueBehind)
{
    FileSettingsStore store;
    // Entries 1 and 3 load as two neighbours, and 12 lies past the bound of ten. With /b and then
    // /d added the order is d, b, a, c, so c is saved as MRU4 and MRU12 is deleted, while Other,
    // which is no list value, stays.
    store.writeString(kKey, "MRU1", "/a.zvk");
    store.writeString(kKey, "MRU3", "/c.zvk");
    store.writeString(kKey, "MRU12", "/beyond-ten.zvk");
    store.writeString(kKey, "Other", "stays");
    {
        std::unique_ptr<TMRU> mru(MainWindowList(store));
        EXPECT_EQ(mru->Items(), QStringList({"/a.zvk", "/c.zvk"}));
        mru->AddItem("/b.zvk");
        mru->AddItem("/d.zvk");
        mru->Save();
        EXPECT_EQ(*store.readString(kKey, "MRU1"), "/d.zvk");
        EXPECT_EQ(*store.readString(kKey, "MRU4"), "/c.zvk");
        EXPECT_FALSE(store.valueExists(kKey, "MRU12"));
        EXPECT_TRUE(store.valueExists(kKey, "Other"));

        // A removed entry must not come back at the next load from a value past the end.
        mru->RemoveItem("/a.zvk");
        mru->RemoveItem("/c.zvk");
    }  // destruction stores the list
    std::unique_ptr<TMRU> again(MainWindowList(store));
    EXPECT_EQ(again->Items(), QStringList({"/d.zvk", "/b.zvk"}));
    EXPECT_FALSE(store.valueExists(kKey, "MRU3"));
}

TEST(MRU, MissingKeyLeavesTheListAndMaxItemsRules)
{
    FileSettingsStore store;
    TMRU mru(nullptr, &store);
    mru.AddItem("/x.zvk");
    mru.SetRegistryPath("Software\\nowhere");
    EXPECT_EQ(mru.Items(), QStringList({"/x.zvk"}));  // a key that does not open changes nothing
    EXPECT_FALSE(store.keyExists("Software\\nowhere"));

    mru.AddItem("/y.zvk");
    mru.SetMaxItems(0);  // bound 1 for later additions, the list is not cut
    EXPECT_EQ(mru.MaxItems(), 1);
    EXPECT_EQ(mru.Items().size(), 2);
    // This addition applies the bound of 1, so both older entries go at once.
    mru.AddItem("/z.zvk");
    EXPECT_EQ(mru.Items(), QStringList({"/z.zvk"}));

    mru.SetMaxItems(-5);
    EXPECT_EQ(mru.MaxItems(), 2147483646);
}

TEST(MRU, MenuEntriesShowAmpersandsAndReportTheClickedFile)
{
    FileSettingsStore store;
    TMRU mru(nullptr, &store);
    FakeMenu menu;
    QString clicked;
    mru.OnClick = [&](TMRU*, const QString& name) { clicked = name; };
    mru.SetParentMenuItem(&menu);
    mru.AddItem("/data/R&D.zvk");
    mru.AddItem("/data/b.zvk");
    // A menu takes a single & as the mark of a shortcut key, so it is doubled in the caption. The
    // click still reports the full path with one &, even when just the file name is shown.
    EXPECT_EQ(menu.captions, QStringList({"/data/b.zvk", "/data/R&&D.zvk"}));
    mru.SetShowFullPath(false);
    EXPECT_EQ(menu.captions, QStringList({"b.zvk", "R&&D.zvk"}));
    menu.clicks[1]();
    EXPECT_EQ(clicked, "/data/R&D.zvk");
    EXPECT_EQ(menu.others, QStringList({"Andere"}));
    mru.SetParentMenuItem(nullptr);
    EXPECT_TRUE(menu.captions.isEmpty());
    mru.SetRegistryPath("Software\\t");  // keep destruction away from the program's ini file
}

TEST(MRU, IniStorageStopsAtTheFirstGapAndDropsKeysBeyondTheList)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("recent.ini");
    {
        // QSettings writes its values when it is destroyed, so the block must end before the list
        // loads the file.
        QSettings s(ini, QSettings::IniFormat);
        s.setValue("MRU/1", "/one.zvk");
        s.setValue("MRU/2", "/two.zvk");
        s.setValue("MRU/4", "/four.zvk");
    }
    FileSettingsStore store;
    TMRU mru(nullptr, &store);
    mru.SetIniFileName(ini);
    EXPECT_EQ(mru.ResolvedIniFileName(), ini);
    // Unlike the registry key, the ini file is read up to the first missing number: 3 is absent,
    // so /four is not loaded.
    EXPECT_EQ(mru.Items(), QStringList({"/one.zvk", "/two.zvk"}));
    mru.RemoveItem("/two.zvk");
    // One entry is left, so Save() also deletes keys 2 and 4, although 4 was never in the list.
    mru.Save();
    QSettings s(ini, QSettings::IniFormat);
    EXPECT_EQ(s.value("MRU/1").toString(), "/one.zvk");
    EXPECT_FALSE(s.contains("MRU/2"));
    EXPECT_FALSE(s.contains("MRU/4"));
}
