/*
 * Checks the helpers for command-line switches, file versions, ELF bitness, file sizes, language
 * codes and Windows version names. Where a helper is a plain mapping, the test walks a table and
 * prints the case on failure, so a new rule is one more row. The bitness test feeds hand-made
 * headers through elfHeader and bitnessOf, and the version and bitness tests also read the running
 * test binary through /proc/self/exe, which ties them to Linux. The tests share no state and need
 * no order.
 */
#include "shell/ZVK_Common.h"
#include "shell/dunmoor_Varkest.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

TEST(IsCommandLineSwitch, ComparesWithTheSlashAndOptionallyIgnoresCase)
{
    struct Case {
        const char* sw;
        bool ignoreCase;
        QStringList params;
        bool expected;
    };
    // A parameter matches only as a whole and with its slash: the fifth row offers the bare word,
    // a dash and a longer word, and none of them counts. The second row shows that the switch may
    // stand after other parameters.
    const Case cases[] = {
        {"Test", true, {"/test"}, true},
        {"Test", true, {"profile.zvk", "/TEST"}, true},
        {"Test", false, {"/test"}, false},
        {"Test", false, {"/Test"}, true},
        {"Test", true, {"Test", "-test", "/testing"}, false},
        {"Test", true, {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsCommandLineSwitch(QString::fromLatin1(c.sw), c.ignoreCase, c.params), c.expected)
            << c.sw << " " << c.params.join(QLatin1Char(' ')).toStdString();
}

TEST(FileVersion, ProgramFromTheBuildClientLibraryFromItselfOtherFilesNone)
{
    // Starting at -1 makes a number that was not written visible in the joined text below.
    int major = -1, minor = -1, release = -1, build = -1;
    ASSERT_TRUE(GetFileVersionNumbers(QStringLiteral("/proc/self/exe"), major, minor, release, build));
    EXPECT_EQ(QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(release), QStringLiteral(VARKEST_VERSION));
    EXPECT_TRUE(GetFileVersionString(QStringLiteral("/proc/self/exe")).endsWith(QStringLiteral(" Build 0")));

    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("plain.txt"));
    std::ofstream(text.toStdString()) << "no version here";
    major = minor = release = build = 7;
    EXPECT_FALSE(GetFileVersionNumbers(text, major, minor, release, build));
    EXPECT_EQ(major + minor + release + build, 28);  // left unchanged
    EXPECT_EQ(GetFileVersionString(text), QString());
    EXPECT_EQ(GetFileVersionString(dir.filePath(QStringLiteral("missing.so"))), QString());

    const QString client = QStringLiteral("/usr/lib/x86_64-linux-gnu/libfbclient.so.2");
    // Skipping leaves the test here, after the checks above have run, so just the library's own
    // checks depend on the installation.
    if (!QFile::exists(client))
        GTEST_SKIP() << "no client library installed";
    ASSERT_TRUE(GetFileVersionNumbers(client, major, minor, release, build));
    EXPECT_GE(major, 3);
    EXPECT_GT(build, 0);
}

TEST(FileVersion, ClientVersionTextGivesFirebirdNumbers)
{
    int major = 0, minor = 0, release = 0, build = 0;
    // The major and minor number come from the text after the word Firebird, release and build
    // from the third and fourth number of the first part: 6.3.11.33637 with Firebird 3.0 gives 3,
    // 0, 11, 33637, and the 6.3 is dropped.
    ASSERT_TRUE(ParseClientVersionText(QStringLiteral("LI-V6.3.11.33637 Firebird 3.0"), major, minor, release, build));
    EXPECT_EQ((std::vector<int>{major, minor, release, build}), (std::vector<int>{3, 0, 11, 33637}));
    ASSERT_TRUE(ParseClientVersionText(QStringLiteral("LI-V5.0.1.1469 Firebird 5.0"), major, minor, release, build));
    EXPECT_EQ((std::vector<int>{major, minor, release, build}), (std::vector<int>{5, 0, 1, 1469}));
    EXPECT_FALSE(ParseClientVersionText(QStringLiteral("garbage"), major, minor, release, build));
}

namespace {

// Builds 64 bytes, the size of a 64-bit ELF header, with just the magic, the class (1 for 32-bit,
// 2 for 64-bit) and the little-endian mark filled in.
QByteArray elfHeader(char elfClass)
{
    QByteArray h(64, '\0');
    h[0] = 0x7f;
    h[1] = 'E';
    h[2] = 'L';
    h[3] = 'F';
    h[4] = elfClass;
    h[5] = 1;
    return h;
}

// Takes the bytes by value because QBuffer needs an array it can point to for as long as it is
// open. Exceptions from HasProgramBitness pass through to the caller.
bool bitnessOf(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return HasProgramBitness(buffer);
}

} // namespace

TEST(HasProgramBitness, ElfClassDecidesAnythingElseIsInvalid)
{
    QFile self(QStringLiteral("/proc/self/exe"));
    ASSERT_TRUE(self.open(QIODevice::ReadOnly));
    EXPECT_TRUE(HasProgramBitness(self));
    EXPECT_TRUE(bitnessOf(elfHeader(2)));
    EXPECT_FALSE(bitnessOf(elfHeader(1)));  // a 32-bit library in the 64-bit build

    QByteArray pe(64, '\0');
    pe[0] = 'M';
    pe[1] = 'Z';
    EXPECT_THROW(bitnessOf(pe), InvalidExecutableError);
    // The text is 65 bytes long, so it fails on its content and not for being shorter than the
    // header.
    EXPECT_THROW(bitnessOf(QByteArray("just some text, long enough to fill the sixty-four byte header...")),
                 InvalidExecutableError);
    EXPECT_THROW(bitnessOf(elfHeader(3)), InvalidExecutableError);
    // Three bytes end before the header does, which is a read error rather than an invalid file.
    // The literal is split because the E would otherwise be read as a further digit of the hex
    // escape.
    EXPECT_THROW(bitnessOf(QByteArray("\x7f" "EL")), StreamReadError);
    try {
        bitnessOf(QByteArray(64, 'x'));
        ADD_FAILURE() << "no exception";
    } catch (const InvalidExecutableError& e) {
        EXPECT_STREQ(e.what(), "Invalid executable");
    }
}

TEST(GetSizeOfFile, SizesOfReadableRegularFilesOtherwiseMinusOne)
{
    QTemporaryDir dir;
    const std::string base = dir.path().toStdString();
    std::ofstream(base + "/empty");
    std::ofstream(base + "/five") << "12345";
    std::filesystem::permissions(base + "/five", std::filesystem::perms::owner_read);
    {
        std::ofstream big(base + "/big");
    }
    // 3221225472 bytes is more than a signed 32-bit number holds (2147483647), so a size cut to 32
    // bits would fail the check below.
    std::filesystem::resize_file(base + "/big", 3ll << 30);  // sparse: no disk used

    EXPECT_EQ(GetSizeOfFile(dir.filePath(QStringLiteral("missing"))), -1);
    EXPECT_EQ(GetSizeOfFile(dir.filePath(QStringLiteral("empty"))), 0);
    EXPECT_EQ(GetSizeOfFile(dir.filePath(QStringLiteral("five"))), 5);  // read-only files count
    EXPECT_EQ(GetSizeOfFile(dir.filePath(QStringLiteral("big"))), 3ll << 30);
    EXPECT_EQ(GetSizeOfFile(dir.path()), -1);
}

TEST(GetUserLanguageCode, FirstLocaleVariableSetDecides)
{
    struct Case {
        QStringList names;
        const char* code;
    };
    // The first name that is not empty decides, even when it names no language: C followed by
    // de_DE gives en, not de.
    const Case cases[] = {
        {{"", "", "de_DE.UTF-8"}, "de"},
        {{"pt_BR.UTF-8", "", "de_DE.UTF-8"}, "pt"},
        {{"", "hu_HU@euro", "en_US"}, "hu"},
        {{"C", "", "de_DE"}, "en"},
        {{"", "", "POSIX"}, "en"},
        {{"", "", ""}, "en"},
        {{"C.UTF-8"}, "en"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LanguageCodeFromLocaleNames(c.names).toStdString(), c.code) << c.names.join(',').toStdString();
}

TEST(WindowsVersionName, TableWithEditionAndServicePack)
{
    struct Case {
        uint32_t platform, major, minor;
        uint8_t productType;
        uint16_t suite;
        int serverR2;
        const char* servicePack;
        const char* expected;
    };
    // In these rows platform 2 adds an edition and the others none. The edition follows the 0x200
    // suite bit, so a server is Professional too, and an unknown version still gets edition and
    // service pack. Version 5.2 has four names, told apart by the R2 value, the product type and
    // the 0x8000 suite bit.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, "", "Win32s"},
        {1, 4, 0, 0, 0, 0, "", "Windows 95"},
        {1, 4, 10, 0, 0, 0, " A ", "Windows 98  A"},  // trimmed at the ends only
        {1, 4, 90, 0, 0, 0, "", "Windows Millennium Edition"},
        {1, 5, 0, 0, 0, 0, "", "Unbekannte Windows-Version"},
        {2, 4, 0, 1, 0, 0, "", "Windows NT Professional"},
        {2, 5, 0, 1, 0, 0, "", "Windows 2000 Professional"},
        {2, 5, 1, 1, 0x200, 0, "Service Pack 3", "Windows XP Home Edition Service Pack 3"},
        {2, 5, 2, 3, 0, 1, "", "Windows Server 2003 \"R2\" Professional"},
        {2, 5, 2, 1, 0, 0, "", "Windows XP x64 Professional"},
        {2, 5, 2, 3, 0x8000, 0, "", "Windows Home Server Professional"},
        {2, 5, 2, 3, 0, 0, "", "Windows Server 2003 Professional"},
        {2, 6, 0, 1, 0, 0, "", "Windows Vista Professional"},
        {2, 6, 0, 3, 0, 0, "", "Windows Server 2008 Professional"},
        {2, 6, 1, 1, 0, 0, "Service Pack 1", "Windows 7 Professional Service Pack 1"},
        {2, 6, 1, 3, 0, 0, "", "Windows Server 2008 R2 Professional"},
        {2, 10, 0, 1, 0, 0, "SP", "Unbekannte Windows-Version Professional SP"},
        {2, 10, 0, 1, 0x200, 0, "", "Unbekannte Windows-Version Home Edition"},
    };
    for (const Case& c : cases) {
        TOSVersionInfoEx v;
        v.dwPlatformId = c.platform;
        v.dwMajorVersion = c.major;
        v.dwMinorVersion = c.minor;
        v.wProductType = c.productType;
        v.wSuiteMask = c.suite;
        v.szCSDVersion = c.servicePack;
        EXPECT_EQ(GetWindowsVersionName(v, c.serverR2), c.expected) << c.expected;
    }
    // On Linux the record is all zero, so the start-up's "Windows XP" test never holds.
    EXPECT_EQ(GetWindowsVersionName(), "Win32s");
}
