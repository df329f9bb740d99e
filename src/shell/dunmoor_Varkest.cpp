/*
 * Finds the language folder and turns an operating system version record into a readable name. The
 * record's platform number selects one of two name tables or a fixed text; edition and service
 * pack are then appended and the result is trimmed. The overload without arguments feeds in the
 * record from GetOSVersionInfo, whose fields are all zero, and so ends at "Win32s".
 */
#include "shell/dunmoor_Varkest.h"

#include <QDir>

QString LanguageFolderPath(const QString& programFolder)
{
    QString folder = programFolder;
    // Adds the separator only when it is missing, so "/opt/app" and "/opt/app/" both give
    // "/opt/app/Language".
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + QStringLiteral("Language");
}

TOSVersionInfoEx GetOSVersionInfo()
{
    return TOSVersionInfoEx{};
}

namespace {

constexpr uint32_t kPlatformWin32s = 0;
constexpr uint32_t kPlatformWindows9x = 1;
constexpr uint32_t kPlatformNT = 2;
constexpr uint8_t kWorkstation = 1;
constexpr uint16_t kSuitePersonal = 0x200;
constexpr uint16_t kSuiteHomeServer = 0x8000;

std::string nameOfNT(const TOSVersionInfoEx& v, int serverR2)
{
    const uint32_t major = v.dwMajorVersion, minor = v.dwMinorVersion;
    const bool workstation = v.wProductType == kWorkstation;
    if (major == 4 && minor == 0)
        return "Windows NT";
    if (major == 5 && minor == 0)
        return "Windows 2000";
    if (major == 5 && minor == 1)
        return "Windows XP";
    // Several systems share version 5.2, so the order decides: the R2 metric wins over the product
    // type, and the Home Server bit is looked at only for a record that is not a workstation.
    if (major == 5 && minor == 2) {
        if (serverR2 != 0)
            return "Windows Server 2003 \"R2\"";
        if (workstation)
            return "Windows XP x64";
        if (v.wSuiteMask & kSuiteHomeServer)
            return "Windows Home Server";
        return "Windows Server 2003";
    }
    // From 6.0 on, client and server share each version number and only the product type separates
    // them.
    if (major == 6 && minor == 0)
        return workstation ? "Windows Vista" : "Windows Server 2008";
    if (major == 6 && minor == 1)
        return workstation ? "Windows 7" : "Windows Server 2008 R2";
    return "Unbekannte Windows-Version";
}

std::string nameOf9x(const TOSVersionInfoEx& v)
{
    if (v.dwMajorVersion == 4 && v.dwMinorVersion == 0)
        return "Windows 95";
    if (v.dwMajorVersion == 4 && v.dwMinorVersion == 10)
        return "Windows 98";
    if (v.dwMajorVersion == 4 && v.dwMinorVersion == 90)
        return "Windows Millennium Edition";
    return "Unbekannte Windows-Version";
}

std::string trimmed(const std::string& s)
{
    const char* blanks = " \t\r\n";
    size_t first = s.find_first_not_of(blanks);
    // Text made only of blanks must leave here, since the length below needs a valid first
    // position. For " ab " the positions are 1 and 2, giving a length of 2.
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

} // namespace

std::string GetWindowsVersionName(const TOSVersionInfoEx& info, int serverR2)
{
    std::string name;
    switch (info.dwPlatformId) {
    case kPlatformWin32s: name = "Win32s"; break;
    case kPlatformWindows9x: name = nameOf9x(info); break;
    case kPlatformNT: name = nameOfNT(info, serverR2); break;
    default: name = "Unbekannte Windows-Version"; break;
    }
    // Only NT names carry an edition. Version 5.1 with suite bit 0x200 and "Service Pack 2" gives
    // "Windows XP Home Edition Service Pack 2".
    if (info.dwPlatformId == kPlatformNT)
        name += (info.wSuiteMask & kSuitePersonal) ? " Home Edition" : " Professional";
    name += ' ';
    name += info.szCSDVersion.substr(0, 128);
    // Removes the joining space when the service pack text is empty.
    return trimmed(name);
}

std::string GetWindowsVersionName()
{
    return GetWindowsVersionName(GetOSVersionInfo());
}
