/*
 * Tests a settings store that offers registry-like keys and typed values and keeps them in one
 * text file. The tests write through one store and then read with a second store on the same file,
 * or compare the file's bytes, so that memory and disk are checked apart. The rules they hold it
 * to are case-insensitive names, keeping lines it cannot read, replacing the file as a whole, and
 * file access for the owner alone. Outside a SettingsUpdate batch each value write goes to the
 * file at once; inside one, only the outermost commit stores.
 */
#include "platform/SettingsStore.h"

#include "platform/LogSink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Ends with a separator so that sub-key names can be appended directly; used alone, it also
// exercises paths with a trailing separator.
const std::string kProperty = "Software\\dunmoor\\varkest\\property\\";

std::string fileText(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Puts a recording sink in place of standard error for one test.
struct RecordedLog {
    std::shared_ptr<RecordingLogSink> sink = std::make_shared<RecordingLogSink>();
    RecordedLog() { SetLogSink(sink); }
    // Runs even when a failed ASSERT leaves the test early, so the shared log sink does not keep
    // recording for later tests.
    ~RecordedLog() { SetLogSink(nullptr); }
};

// Owns a scratch folder for one test. Declared first in a test, it is destroyed last, after the
// stores that use files inside it.
struct TempDir {
    fs::path path;
    TempDir()
    {
        char tmpl[] = "/tmp/varkest-settings-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

} // namespace

TEST(SettingsStore, KeyPathsFollowRegistryRules)
{
    FileSettingsStore store;
    EXPECT_FALSE(store.keyExists(kProperty));
    store.writeString(kProperty + "default\\monitoring", "Username", "SYSDBA");

    // A trailing separator and letter case make no difference; parents came with the child.
    for (const char* spelling : {"Software\\dunmoor\\varkest\\property", "SOFTWARE\\Dunmoor\\VARKEST\\Property\\",
                                 "Software\\dunmoor", "software\\dunmoor\\varkest\\property\\default\\MONITORING\\"})
        EXPECT_TRUE(store.keyExists(spelling)) << spelling;
    EXPECT_EQ(store.readString("software\\DUNMOOR\\varkest\\property\\default\\monitoring", "USERNAME"), "SYSDBA");
    // Only the direct child is listed, not the deeper key below it.
    EXPECT_EQ(store.subKeyNames(kProperty), std::vector<std::string>{"default"});
    EXPECT_EQ(store.valueNames(kProperty + "default\\monitoring"), std::vector<std::string>{"Username"});

    // Overwriting under another spelling keeps one value.
    store.writeString(kProperty + "default\\monitoring", "userNAME", "ADMIN");
    // Names are matched without regard to case, so writing userNAME changes the value Username and
    // adds no second one.
    EXPECT_EQ(store.valueNames(kProperty + "default\\monitoring").size(), 1u);
    EXPECT_EQ(store.readString(kProperty + "default\\monitoring", "Username"), "ADMIN");
}

TEST(SettingsStore, ReadsOfAnotherTypeFindNothing)
{
    FileSettingsStore store;
    store.writeString(kProperty, "UpdateInterval", "1");
    store.writeInteger(kProperty, "MailPort", 465);
    store.writeBool(kProperty, "MailSend", true);
    store.writeDWord(kProperty, "Flag", 7);

    EXPECT_TRUE(store.valueExists(kProperty, "UpdateInterval"));
    EXPECT_EQ(store.valueType(kProperty, "UpdateInterval"), SettingsValueType::String);
    // Types are not converted: the string 1 is no integer, and the integer 465 is no string. Such
    // a read looks the same as a missing value, so callers fall back to their default in both
    // cases.
    EXPECT_EQ(store.readInteger(kProperty, "UpdateInterval"), std::nullopt);
    EXPECT_EQ(store.readString(kProperty, "MailPort"), std::nullopt);
    EXPECT_EQ(store.readInteger(kProperty, "MailPort"), 465);
    EXPECT_EQ(store.readBool(kProperty, "MailSend"), true);
    EXPECT_EQ(store.readBool(kProperty, "Flag"), true);  // any value but 0
    EXPECT_EQ(store.readBool(kProperty, "Missing"), std::nullopt);
    EXPECT_EQ(store.valueType(kProperty, "Missing"), SettingsValueType::None);

    store.writeInteger(kProperty, "Negative", -5);
    EXPECT_EQ(store.readInteger(kProperty, "Negative"), -5);
    // Integers and DWords share one 32-bit form, so -5 reads back unsigned as 4294967296 - 5 =
    // 4294967291, which is 0xFFFFFFFB.
    EXPECT_EQ(store.readDWord(kProperty, "Negative"), 0xFFFFFFFBu);
}

TEST(SettingsStore, DeletesValuesAndWholeSubtrees)
{
    FileSettingsStore store;
    store.writeString(kProperty + "default\\colors", "OAT", "x");
    store.writeString(kProperty, "Skin", "WXI");
    // Its name begins with the whole name of the key that is deleted below, so comparing plain
    // text prefixes without the separator would remove it too.
    store.writeString("Software\\dunmoor\\varkest\\propertyX", "Other", "y");

    EXPECT_TRUE(store.deleteValue(kProperty, "SKIN"));
    // The first delete has already removed the value, so the result tells whether there was
    // something to delete. The key itself stays, although it has lost that value.
    EXPECT_FALSE(store.deleteValue(kProperty, "Skin"));
    EXPECT_TRUE(store.keyExists(kProperty));

    EXPECT_TRUE(store.deleteKey("software\\dunmoor\\varkest\\PROPERTY"));
    EXPECT_FALSE(store.keyExists(kProperty + "default\\colors"));
    EXPECT_FALSE(store.keyExists(kProperty));
    EXPECT_TRUE(store.keyExists("Software\\dunmoor\\varkest\\propertyX"));  // a sibling sharing the prefix stays
    // Deleting a key that is gone returns false and raises nothing.
    EXPECT_FALSE(store.deleteKey(kProperty));
}

TEST(SettingsStore, FileRoundTripsEveryTypeAndIsPrivate)
{
    TempDir dir;
    // The folder sub does not exist yet, so the first write has to create it.
    const std::string file = (dir.path / "sub" / "varkest.settings").string();
    // Holds the characters that have a meaning in the file itself: the tab between fields, the
    // line break, the percent sign that starts an escape, and the backslash of key paths. A
    // non-ASCII letter comes along as well.
    const std::string awkward = "tab\there\r\nnew line % 100 \\ ü";
    {
        FileSettingsStore store(file);
        store.writeString(kProperty, "Text", awkward);
        store.writeString(kProperty, "Empty", "");
        // The largest values of both widths show that nothing is narrowed or read back as signed.
        store.writeDWord(kProperty, "D", 0xFFFFFFFFu);
        store.writeQWord(kProperty, "Q", 0xFFFFFFFFFFFFFFFFull);
        store.writeBinary(kProperty, "B", {0x00, 0xAB, 0xFF});
        store.createKey("Software\\dunmoor\\varkest\\MRU-List");
        // Only the backslash separates keys. The slash and the colon belong to the name, although
        // the text looks like a server and a file path.
        store.writeString("Software\\dunmoor\\varkest\\gridview\\srv/db:C:\\x", "Layout", "l");
    }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The file can be read and written by its owner only, whatever mode the process would
    // otherwise give new files.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    FileSettingsStore again(file);
    // Asked in lower case although it was written as Text, so the rule on letter case also holds
    // for names loaded from the file.
    EXPECT_EQ(again.readString(kProperty, "text"), awkward);
    EXPECT_EQ(again.readString(kProperty, "Empty"), "");
    EXPECT_EQ(again.readDWord(kProperty, "D"), 0xFFFFFFFFu);
    EXPECT_EQ(again.readQWord(kProperty, "Q"), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(again.readBinary(kProperty, "B"), (std::vector<uint8_t>{0x00, 0xAB, 0xFF}));
    EXPECT_TRUE(again.keyExists("software\\dunmoor\\varkest\\mru-list"));
    EXPECT_EQ(again.readString("Software\\dunmoor\\varkest\\gridview\\srv/db:C:\\x", "Layout"), "l");
    // Names are listed in sorted order, B before D, Empty, Q and Text, whatever the order of
    // writing.
    EXPECT_EQ(again.valueNames(kProperty).front(), "B");  // names keep their spelling
    // No temporary file is left behind.
    int files = 0;
    for (auto& entry : fs::directory_iterator(dir.path / "sub"))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST(SettingsStore, DamagedLinesAreSkippedAndReadingDoesNotRewrite)
{
    TempDir dir;
    const std::string file = (dir.path / "s").string();
    // Each bad line fails for a reason of its own: a value before any key, 4294967296 being one
    // more than 32 bits can hold, a number with a letter in it, three hex digits that do not make
    // whole bytes, an escape without hex digits, and a line without fields. Only Good and Ok are
    // left.
    const std::string content = "# header\n"
                                "S\tOrphan\tbefore any key\n"
                                "K\tSoftware\\dunmoor\n"
                                "D\tTooBig\t4294967296\n"
                                "D\tGood\t42\n"
                                "D\tNotANumber\t4x\n"
                                "B\tOddHex\tabc\n"
                                "S\tBadEscape\t%Z1\n"
                                "garbage line\n"
                                "S\tOk\tfine\n";
    std::ofstream(file) << content;
    FileSettingsStore store(file);
    EXPECT_EQ(store.readDWord("Software\\dunmoor", "Good"), 42u);
    EXPECT_EQ(store.readString("Software\\dunmoor", "Ok"), "fine");
    EXPECT_EQ(store.valueNames("Software\\dunmoor").size(), 2u);

    std::ifstream in(file);
    std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Loading alone must leave the file byte for byte as it was, damaged lines included.
    EXPECT_EQ(now, content);
}

TEST(SettingsStore, LinesThatCannotBeReadAreWrittenBackWhereTheyStoodAndLoggedOnce)
{
    TempDir dir;
    const std::string file = (dir.path / "s").string();
    // In the order the store writes, so that every line but the new ones comes back as it stood.
    const std::string top = "# dunmoor Varkest settings\n"
                            "S\tOrphan\tbefore any key\n"       // 2: no key yet
                            "# a note of the user\n"
                            "\n"
                            "K\tSoftware\n";
    const std::string dunmoorHead = "K\tSoftware\\dunmoor\n"
                                    "garbage line\n"            // 7: no type, no tabs
                                    "D\tGood\t42\n"
                                    "D\tNotANumber\t4x\n"       // 9
                                    "B\tOddHex\tabc\r\n";       // 10: kept with its CR
    const std::string dunmoorTail = "S\tOk\tfine\n"
                                    "D\tPort\t4x\n"             // 12: names Port of this key
                                    "K\t%ZZ\n"                  // 13: a key that cannot be read ...
                                    "S\tSkin\tshadow\n";        // 14: ... so this is none of dunmoor's values
    const std::string other = "K\tSoftware\\other\n"
                              "X\tUnknown\t1\n"                 // 16: unknown type
                              "S\tBadEscape\t%Z1\n"             // 17
                              "S\tTail\tend\tmore\n"            // 18: a field too many
                              "S\tTail\tend\n";
    // Binary mode keeps the single CR on the OddHex line, which the store must also give back
    // unchanged.
    std::ofstream(file, std::ios::binary) << top << dunmoorHead << dunmoorTail << other;

    RecordedLog log;
    FileSettingsStore store(file);
    EXPECT_EQ(store.readDWord("Software\\dunmoor", "Good"), 42u);
    EXPECT_EQ(store.readString("Software\\other", "Tail"), "end");
    // Skin is missing on purpose: it stands after a key line that cannot be read, so its owner is
    // unknown. Counting it for the key before would give that key a value it may never have had.
    EXPECT_EQ(store.valueNames("Software\\dunmoor"), (std::vector<std::string>{"Good", "Ok"}));
    // All the bad lines are reported in one message with the file name and their numbers, counted
    // from 1 over the whole file, comments and blank lines included.
    ASSERT_EQ(log.sink->lines().size(), 1u);
    const std::string logged = log.sink->lines().front();
    EXPECT_NE(logged.find(file), std::string::npos) << logged;
    EXPECT_NE(logged.find("2, 7, 9, 10, 12, 13, 14, 16, 17, 18"), std::string::npos) << logged;

    // A new value goes between its neighbours; every kept line stays where it stood.
    store.writeString("Software\\dunmoor", "Middle", "m");
    // Middle sorts between Good and Ok. The two kept lines after Good stay attached to Good, so
    // the new value comes behind them and directly before Ok.
    const std::string middle = "S\tMiddle\tm\n";
    EXPECT_EQ(fileText(file), top + dunmoorHead + middle + dunmoorTail + other);

    // A value the program writes replaces the kept line that named it, and only that one. Written
    // after the unreadable key line, it comes under its own key line again.
    store.writeDWord("Software\\dunmoor", "Port", 3050);
    store.writeString("Software\\dunmoor", "Skin", "WXI");
    store.writeString("Software\\other", "Unknown", "now text");
    // Port and Skin both sort after Ok, and the unreadable key line stands right behind Ok.
    // Written there without a new key line, they would belong to the unreadable key on the next
    // load, so the line for dunmoor appears a second time. The old Skin line stays, because it was
    // never known as dunmoor's.
    const std::string dunmoorNow = dunmoorHead + middle + "S\tOk\tfine\n"
                                   "K\t%ZZ\n"
                                   "S\tSkin\tshadow\n"
                                   "K\tSoftware\\dunmoor\n"
                                   "D\tPort\t3050\n"
                                   "S\tSkin\tWXI\n";
    // The old Unknown line is gone because a value of that name was written, even though its type
    // had been unreadable. The new value stands last because it sorts after Tail.
    const std::string otherNow = "K\tSoftware\\other\n"
                                 "S\tBadEscape\t%Z1\n"
                                 "S\tTail\tend\tmore\n"
                                 "S\tTail\tend\n"
                                 "S\tUnknown\tnow text\n";
    EXPECT_EQ(fileText(file), top + dunmoorNow + otherNow);
    EXPECT_EQ(log.sink->lines().size(), 1u) << "saves log nothing";

    // The file now names the dunmoor key twice; loading must join both sections into one key.
    FileSettingsStore reloaded(file);
    EXPECT_EQ(reloaded.readDWord("Software\\dunmoor", "Port"), 3050u);
    EXPECT_EQ(reloaded.readString("Software\\dunmoor", "Skin"), "WXI");
    EXPECT_EQ(reloaded.readString("Software\\other", "Unknown"), "now text");

    // A deleted key takes its own kept lines along, not those of the unreadable key after it.
    reloaded.deleteKey("Software\\dunmoor");
    // Both sections of dunmoor disappear together with the kept lines between their values. What
    // stays is the unreadable key line and the Skin line that follows it.
    EXPECT_EQ(fileText(file), top + "K\t%ZZ\nS\tSkin\tshadow\n" + otherNow);
}

TEST(SettingsStore, UpdateBatchWritesOnlyAtItsCommit)
{
    TempDir dir;
    const std::string file = (dir.path / "s").string();
    FileSettingsStore store(file);
    {
        SettingsUpdate batch(store);
        store.writeInteger(kProperty, "A", 1);
        {
            // Batches nest. Only the end of the outermost one writes the file, so code with a
            // batch of its own can be called from within a larger one.
            SettingsUpdate inner(store);
            store.writeInteger(kProperty, "B", 2);
            inner.commit();
        }
        EXPECT_FALSE(fs::exists(file)) << "an inner commit stores nothing";
        batch.commit();
    }
    // A fresh store loads from disk, so it shows what was really stored and not what the first
    // store holds in memory.
    EXPECT_EQ(FileSettingsStore(file).readInteger(kProperty, "B"), 2);

    // Leaving a batch without its commit stores nothing; the change goes out with the next write.
    {
        SettingsUpdate batch(store);
        store.writeInteger(kProperty, "C", 3);
    }
    // C exists only in the memory of the first store at this point. The write of D then saves the
    // whole content, which is why C appears in the file after it.
    EXPECT_EQ(FileSettingsStore(file).readInteger(kProperty, "C"), std::nullopt);
    store.writeInteger(kProperty, "D", 4);
    EXPECT_EQ(FileSettingsStore(file).readInteger(kProperty, "C"), 3);
}

// Runs `body` without root's right to read every file: in a child process as "nobody" when the
// test runs as root. True when the body returned true.
static bool RunUnprivileged(const std::function<bool()>& body)
{
    if (::geteuid() != 0)
        return body();
    // The body works on the child's copy of the memory, so changes to captured variables are lost
    // and only its result comes back, as the exit code. Checks of the test framework inside the
    // body would go unnoticed by the parent, so the body has to return false instead.
    pid_t child = ::fork();
    if (child == 0) {
        // The group must be changed first: once the user is no longer root, the process may not
        // change its group. A failure here ends with code 2, which counts as false like code 1.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal also counts as false, not only one with a non-zero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SettingsStore, FailedCommitRaisesOnceAndKeepsTheOldFileWhole)
{
    TempDir dir;
    const std::string file = (dir.path / "s").string();
    // Makes the old file under the test's own user. It is private at first, so the mode is widened
    // below to let the unprivileged child read it, and the folder is opened for reading but not
    // for writing.
    FileSettingsStore(file).writeString(kProperty, "Skin", "WXI");
    std::ifstream before(file);
    const std::string old((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
    ::chmod(file.c_str(), 0644);
    ::chmod(dir.path.c_str(), 0555);  // no new file can be made beside the old one

    EXPECT_TRUE(RunUnprivileged([&] {
        FileSettingsStore store(file);
        SettingsUpdate batch(store);
        for (int i = 0; i < 20; ++i)
            store.writeInteger(kProperty, "V" + std::to_string(i), i);  // no write of the batch raises
        try {
            // All 20 values have been taken into memory without an error; the one failure to store
            // them surfaces here.
            batch.commit();
            return false;
        } catch (const SettingsError& e) {
            if (e.cause() != SettingsError::Cause::Write || e.fileName() != file || e.reason().empty())
                return false;
        }
        // After the failed commit the store still serves both the new values and the one loaded
        // from the file, so the program can go on.
        return store.readInteger(kProperty, "V19") == 19 && store.readString(kProperty, "Skin") == "WXI";
    }));
    ::chmod(dir.path.c_str(), 0700);
    std::ifstream after(file);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), old);
    // One entry in the folder means that only the old file is there. A temporary file left by the
    // failed attempt would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);  // no temporary left
}

TEST(SettingsStore, KeysOpenedForReadingAreNotWrittenOnTheirOwn)
{
    TempDir dir;
    const std::string file = (dir.path / "s").string();
    FileSettingsStore store(file);
    store.createKey(kProperty + "default\\alarms");
    EXPECT_TRUE(store.keyExists(kProperty + "default\\alarms"));
    // Creating a key changes memory only. It reaches the file with the next value that is written,
    // as the reload after ShowAlarms shows.
    EXPECT_FALSE(fs::exists(file));
    store.writeBool(kProperty, "ShowAlarms", true);
    EXPECT_TRUE(FileSettingsStore(file).keyExists(kProperty + "default\\alarms"));

    // Opening keys for reading never fails, not even where nothing can be written.
    std::ofstream(dir.path / "plain") << "x";
    // A plain file stands where a folder would be needed, so the path cannot be created, not even
    // by root.
    FileSettingsStore nowhere((dir.path / "plain" / "dunmoor" / "varkest.settings").string());
    EXPECT_NO_THROW(nowhere.createKey(kProperty));
    // A value that cannot be stored does raise, unlike the creation of the key just before.
    EXPECT_THROW(nowhere.writeBool(kProperty, "ShowAlarms", true), SettingsError);
}

TEST(SettingsStore, TemporaryFilesNeverFollowALinkPlantedBesideTheTarget)
{
    TempDir dir;
    const std::string file = (dir.path / "s").string();
    const fs::path victim = dir.path / "victim";
    std::ofstream(victim) << "keep me";
    // The names the temporary could once have had.
    fs::create_symlink(victim, file + ".tmp");
    // If the store opened one of these names and followed the link, its text would land in the
    // victim file. The checks below want that file unchanged and the settings file to be a regular
    // file.
    fs::create_symlink(victim, file + ".tmp." + std::to_string(::getpid()));
    FileSettingsStore store(file);
    store.writeString(kProperty, "Skin", "WXI");
    std::ifstream in(victim);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "keep me");
    EXPECT_EQ(FileSettingsStore(file).readString(kProperty, "Skin"), "WXI");
    EXPECT_FALSE(fs::is_symlink(file));
}

TEST(SettingsStore, TheFileIsPrivateBeforeItsFirstByteWhateverTheUmask)
{
    TempDir dir;
    const std::string file = (dir.path / "s").string();
    // An existing file with wide access is the hard case: the new text must not take over the mode
    // of the old file.
    std::ofstream(file) << "# dunmoor Varkest settings\n";
    ::chmod(file.c_str(), 0666);  // an older file readable by everyone
    // Non-blocking, so the reading loop further down ends with -1 once the queue is empty instead
    // of waiting for more events.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch covers the folder, so it also sees a temporary file whose name the test does not
    // know. It is added after the chmod above, which therefore does not count as a mode change of
    // the store.
    ASSERT_GE(::inotify_add_watch(watch, dir.path.c_str(), IN_ATTRIB | IN_MODIFY), 0);

    // With a mask of 0 the system removes no permission bits, so the mode 0600 has to come from
    // the store itself. The old mask is put back right after the write because it applies to the
    // whole process.
    const mode_t oldMask = ::umask(0);
    FileSettingsStore(file).writeString(kProperty, "MailPassword", "secret");
    ::umask(oldMask);

    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A mode change that came after the first write would have left the text readable meanwhile.
    bool written = false;
    // The bytes are read as inotify_event structures in place, so the buffer needs their
    // alignment. Each event is followed by a name of varying length, which is why the inner loop
    // steps by the structure's size plus len.
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len) {
            const uint32_t mask = reinterpret_cast<inotify_event*>(p)->mask;
            // Events are looked at in the order they happened. A mode change is fine until the
            // first IN_MODIFY has been seen, and fails the test after it.
            EXPECT_FALSE(written && (mask & IN_ATTRIB)) << "the mode was set after a write";
            written = written || (mask & IN_MODIFY);
        }
    ::close(watch);
    // Without any write event the order check above would pass without having checked anything.
    EXPECT_TRUE(written);
}

TEST(SettingsStore, AFileThatCannotBeReadIsNeverReplaced)
{
    TempDir dir;
    const std::string file = (dir.path / "s").string();
    const std::string content = "# dunmoor Varkest settings\nK\tSoftware\nS\tMany\tvalues of the user\n";
    // The file gets mode 0 while the folder is open to everyone. Replacing it would therefore be
    // possible, and only the store's own refusal protects the content that it could not load.
    std::ofstream(file) << content;
    ::chmod(dir.path.c_str(), 0777);
    ::chmod(file.c_str(), 0);
    EXPECT_TRUE(RunUnprivileged([&] {
        FileSettingsStore store(file);
        store.createKey(kProperty);
        try {
            store.writeString(kProperty, "Language", "DE");
            return false;
        } catch (const SettingsError& e) {
            // The cause differs from that of a failed write, so callers can tell a file that could
            // not be read from a place that cannot be written.
            if (e.cause() != SettingsError::Cause::UnreadableFile || e.fileName() != file)
                return false;
        }
        return store.readString(kProperty, "Language") == "DE";  // the program goes on with it in memory
    }));
    ::chmod(file.c_str(), 0600);
    std::ifstream in(file);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), content);
    // No temporary file may have been made before the refusal.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(SettingsStore, TwoThreadsWriteWithoutLosingValues)
{
    TempDir dir;
    const std::string file = (dir.path / "s").string();
    FileSettingsStore store(file);
    // Both threads share one store, each writing its own key while also reading the common parent.
    // Since each write saves the whole content, a save working from stale content would drop
    // values of the other thread, and the reload would count fewer than 50.
    auto writer = [&](const std::string& prefix) {
        for (int i = 0; i < 50; ++i) {
            store.writeInteger(kProperty + prefix, "V" + std::to_string(i), i);
            (void)store.readInteger(kProperty + prefix, "V0");
            (void)store.subKeyNames(kProperty);
        }
    };
    std::thread a(writer, "a"), b(writer, "b");
    a.join();
    b.join();
    FileSettingsStore reloaded(file);
    EXPECT_EQ(reloaded.valueNames(kProperty + "a").size(), 50u);
    EXPECT_EQ(reloaded.valueNames(kProperty + "b").size(), 50u);
}

TEST(SettingsStore, DefaultFileFollowsXdgConfigHome)
{
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied before the first setenv, because the pointer from getenv may no longer show the old
    // text once the variable is changed. Afterwards the pointer serves only to tell whether the
    // variable was set at all.
    std::string saved = old ? old : "";
    std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg-test", 1);
    EXPECT_EQ(FileSettingsStore::defaultFileName(), "/tmp/xdg-test/dunmoor/varkest.settings");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);  // a relative base directory is ignored (XDG rules)
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(FileSettingsStore::defaultFileName(), "/home/u/.config/dunmoor/varkest.settings");
    ::setenv("HOME", savedHome.c_str(), 1);
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}
