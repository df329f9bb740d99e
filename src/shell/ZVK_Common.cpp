/*
 * Answers questions about the process and its files and manages the pointer to the shared data
 * module. A version query takes one of two paths: the running program answers from its build-time
 * version string, while another file must have the header of an ELF shared object before it is
 * loaded as a Firebird client and its version text is parsed. The switch test and the language
 * lookup each gather their input from the process and pass it to an overload or function that
 * works on a plain list. Most failures come back as a return value; the bitness check throws
 * instead.
 */
#include "shell/ZVK_Common.h"

#include "platform/FbClient.h"
#include "shell/PasswordCrypt.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The constructor does not set this pointer, so the code that creates the module has to assign it.
TdmZVK_Common* dmZVK_Common = nullptr;

TdmZVK_Common::TdmZVK_Common() = default;
TdmZVK_Common::~TdmZVK_Common()
{
    // Destroying a module that is not the registered one must leave the global pointer alone.
    if (dmZVK_Common == this)
        dmZVK_Common = nullptr;
}

PasswordCrypt& TdmZVK_Common::AES()
{
    return SharedPasswordCrypt();
}

// DriverLink holds no data of its own: both methods go to FbDriverLink's static setting, so a name
// set through one module is seen through another.
QString TdmZVK_Common::DriverLink::VendorLib() const
{
    return QString::fromStdString(FbDriverLink::vendorLib());
}

void TdmZVK_Common::DriverLink::SetVendorLib(const QString& fileName)
{
    FbDriverLink::setVendorLib(fileName.toStdString());
}

bool IsCommandLineSwitch(const QString& Switch, bool IgnoreCase, const QStringList& parameters)
{
    // The whole parameter is compared: with IgnoreCase, "/Test" matches Switch "test", but "-test"
    // and "/test=1" do not.
    const QString wanted = QLatin1Char('/') + (IgnoreCase ? Switch.toUpper() : Switch);
    for (const QString& parameter : parameters)
        if ((IgnoreCase ? parameter.toUpper() : parameter) == wanted)
            return true;
    return false;
}

bool IsCommandLineSwitch(const QString& Switch, bool IgnoreCase)
{
    QStringList parameters = QCoreApplication::arguments();
    // The list is empty when no application object exists, and removeFirst must not be called on
    // an empty list.
    if (!parameters.isEmpty())
        parameters.removeFirst();  // the program itself
    return IsCommandLineSwitch(Switch, IgnoreCase, parameters);
}

namespace {

// Size of the 64-bit ELF header. The 32-bit one has 52 bytes, but HasProgramBitness asks for 64 in
// either case.
constexpr int kElfHeaderSize = 64;

QByteArray readExactly(QIODevice& stream, qint64 count)
{
    QByteArray bytes = stream.read(count);
    if (bytes.size() != count)
        throw StreamReadError();
    return bytes;
}

bool isElfSharedObject(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray head = file.read(kElfHeaderSize);
    // 18 bytes reach to the end of the file type field at offset 16. The literal is split because
    // "E" is a hex digit and would otherwise be read as part of the \x escape.
    if (head.size() < 18 || !head.startsWith("\x7f" "ELF"))
        return false;
    // Byte 5 gives the byte order. Type 3 is stored as 03 00 in a little-endian file and 00 03 in
    // a big-endian one; both give lo 3 and hi 0.
    const bool little = head[5] == 1;
    const auto lo = static_cast<uint8_t>(head[little ? 16 : 17]);
    const auto hi = static_cast<uint8_t>(head[little ? 17 : 16]);
    return (lo | (hi << 8)) == 3;  // ET_DYN
}

bool isThisProgram(const QString& fileName)
{
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString other = QFileInfo(fileName).canonicalFilePath();
    // canonicalFilePath resolves links and is empty for a missing file; without the first test two
    // unresolved paths would count as equal.
    return !other.isEmpty() && other == self;
}

bool programVersion(int& major, int& minor, int& release, int& build)
{
    const QStringList parts = QStringLiteral(VARKEST_VERSION).split(QLatin1Char('.'));
    // Missing or non-numeric parts stay 0, so "1.2" gives 1, 2, 0, 0; parts after the fourth are
    // ignored.
    int numbers[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        numbers[i] = parts[i].toInt();
    major = numbers[0];
    minor = numbers[1];
    release = numbers[2];
    build = numbers[3];
    return true;
}

// Only an ELF shared object is loaded to ask for its version: the client library is the one
// library whose version the program needs, and it is kept loaded as the driver keeps it.
bool clientLibraryVersion(const QString& fileName, int& major, int& minor, int& release, int& build)
{
    if (!isElfSharedObject(fileName))
        return false;
    try {
        FbClientLibrary& library = FbClientLibrary::load(QFileInfo(fileName).absoluteFilePath().toStdString());
        return ParseClientVersionText(QString::fromStdString(library.versionText()), major, minor, release, build);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool ParseClientVersionText(const QString& text, int& Major, int& Minor, int& Release, int& Build)
{
    // "LI-V6.3.11.33637 Firebird 3.0" gives 3, 0, 11, 33637: the 6.3 after the "V" is matched but
    // not used. Both patterns must match before an output is written.
    static const QRegularExpression firebird(QStringLiteral("Firebird\\s+(\\d+)\\.(\\d+)"));
    static const QRegularExpression numbers(QStringLiteral("V(\\d+)\\.(\\d+)\\.(\\d+)\\.(\\d+)"));
    const auto name = firebird.match(text);
    const auto build = numbers.match(text);
    if (!name.hasMatch() || !build.hasMatch())
        return false;
    Major = name.captured(1).toInt();
    Minor = name.captured(2).toInt();
    Release = build.captured(3).toInt();
    Build = build.captured(4).toInt();
    return true;
}

bool GetFileVersionNumbers(const QString& FileName, int& Major, int& Minor, int& Release, int& Build)
{
    // Locals take the result first, so a failed query cannot touch the caller's variables.
    int major = 0, minor = 0, release = 0, build = 0;
    bool known = isThisProgram(FileName) ? programVersion(major, minor, release, build)
                                         : clientLibraryVersion(FileName, major, minor, release, build);
    if (!known)
        return false;
    Major = major;
    Minor = minor;
    Release = release;
    Build = build;
    return true;
}

QString GetFileVersionString(const QString& FileName)
{
    int major = 0, minor = 0, release = 0, build = 0;
    if (!GetFileVersionNumbers(FileName, major, minor, release, build))
        return {};
    return QStringLiteral("%1.%2.%3 Build %4").arg(major).arg(minor).arg(release).arg(build);
}

bool HasProgramBitness(QIODevice& Stream)
{
    // Reads from the current position and leaves the stream 64 bytes further on. The length is
    // tested before the signature, so a short text file raises StreamReadError.
    const QByteArray head = readExactly(Stream, kElfHeaderSize);
    if (!head.startsWith("\x7f" "ELF"))
        throw InvalidExecutableError();
    const char elfClass = head[4];
    if (elfClass != 1 && elfClass != 2)
        throw InvalidExecutableError();
    const bool is64BitBuild = sizeof(void*) == 8;
    return is64BitBuild ? elfClass == 2 : elfClass == 1;
}

QString LanguageCodeFromLocaleNames(const QStringList& localeNames)
{
    for (const QString& name : localeNames) {
        if (name.isEmpty())
            continue;
        // The first one set decides, as the C library takes them.
        QString code = name.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
        // "de_DE.UTF-8" has become "de" here. "C.UTF-8" ends as "c", which fails the two-letter
        // minimum and gives "en" even if a later name holds a language.
        code = code.toLower();
        static const QRegularExpression letters(QStringLiteral("^[a-z]{2,3}$"));
        if (!letters.match(code).hasMatch())
            return QStringLiteral("en");  // "C", "POSIX" and the like name no language
        return code;
    }
    return QStringLiteral("en");
}

QString GetUserLanguageCode()
{
    QStringList names;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        names << QString::fromLocal8Bit(value ? value : "");
    }
    return LanguageCodeFromLocaleNames(names);
}

int64_t GetSizeOfFile(const QString& FileName)
{
    const QByteArray path = QFile::encodeName(FileName);
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // fstat asks about the opened descriptor, so type and size belong to the same file even if the
    // path is replaced meanwhile. A directory can be opened for reading but fails S_ISREG and
    // gives -1.
    struct stat st {};
    int64_t size = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        size = static_cast<int64_t>(st.st_size);
    ::close(fd);
    return size;
}
