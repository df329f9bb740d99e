#pragma once
// The program's start: its fixed single-instance names, the language folder beside the program,
// and the version name of the operating system.
#include <QString>

#include <cstdint>
#include <string>

// The name of the single-instance lock and socket, the same in every build.
inline constexpr const char* VarkestInstanceName = "{00C9C365-7FA4-46F3-B583-CCCBF3B06D98}";
// The main window's class name, by which a starting instance recognises a running one.
inline constexpr const char* VarkestMainWindowClassName = "dunmoorVarkest";

// The folder "Language" in the program's folder.
QString LanguageFolderPath(const QString& programFolder);

// The extended version record. On Linux every field is 0 (the table names that "Win32s").
struct TOSVersionInfoEx {
    uint32_t dwOSVersionInfoSize = 0;
    uint32_t dwMajorVersion = 0;
    uint32_t dwMinorVersion = 0;
    uint32_t dwBuildNumber = 0;
    uint32_t dwPlatformId = 0;
    std::string szCSDVersion;  // service pack text, up to 128 characters
    uint16_t wServicePackMajor = 0;
    uint16_t wServicePackMinor = 0;
    uint16_t wSuiteMask = 0;
    uint8_t wProductType = 0;
    uint8_t wReserved = 0;
};

TOSVersionInfoEx GetOSVersionInfo();
// The name of a version record; serverR2 is the system metric SM_SERVERR2.
std::string GetWindowsVersionName(const TOSVersionInfoEx& info, int serverR2 = 0);
std::string GetWindowsVersionName();
