#pragma once
// How a monitoring window connects: the character-set limits of its profile, its connection
// definition, the detection of the server version with its flags, the check that the client
// library fits that version, and the version alarms of the set-up.
#include <functional>
#include <string>

#include "monitoring/MonitoringAlarmPages.h"
#include "platform/FbClient.h"

struct TMonitoringConnectionSettings;

enum TFB_Version { verFB_25 = 0, verFB_30, verFB_40, verFB_50, verFB_60 };

struct TFBVersionFlags {
    TFB_Version FB_Version = verFB_30;
    bool FB_Version_Greater_or_Equal_30 = false;
    bool FB_Version_Greater_or_Equal_40 = false;
    bool FB_Version_Greater_or_Equal_50 = false;
    bool FB_Version_Greater_or_Equal_60 = false;
};
TFBVersionFlags VersionFlags(TFB_Version version);

// "2.5" ... "6.0".
const char* VersionName(TFB_Version version);

// --- Character set ------------------------------------------------------------------------------
struct TCharsetLimits {
    bool isCharsetUTF8 = false;  // UTF8, UNICODE_FSS or NONE, in any letter case
    bool isCharsetNone = false;
    // Characters of the SQL-text and plan casts: 8191 for UTF8, UNICODE_FSS and NONE, 20480 for
    // single-byte sets, and for multi-byte sets as many as fit one VARCHAR of 32765 bytes.
    int MaxVarCharLength = 20480;
};
TCharsetLimits CharsetLimits(const std::string& charset);

// --- Connection definition ----------------------------------------------------------------------
// "FB_Pooled_%d" of the window number.
std::string ConnectionDefinitionName(int InstanceNumber);
FbConnectionDefinition BuildConnectionDefinition(const TMonitoringConnectionSettings& settings,
                                                 const std::string& password, int InstanceNumber);

// --- Version detection --------------------------------------------------------------------------
// The rows of the query "SELECT rdb$get_context('SYSTEM', 'ENGINE_VERSION') FROM RDB$DATABASE".
extern const char* const sqlGetFBVersion[4];
// "SELECT mon$ods_major || '.' || mon$ods_minor AS ods_version FROM mon$database;"
extern const char* const sqlGetODS[3];

struct TVersionDetection {
    TFB_Version FB_Version = verFB_30;
    bool supported = true;     // false: the version text has a prefix of no known version
    std::string progressLine;  // "Firebird-Version 3.0"; empty when the profile decided
};
// rowCount and versionText come from the version query; profileFBVersion is the profile's
// Monitoring/FB_Version, which decides when the query gave no row or more than one.
TVersionDetection DetectFBVersion(size_t rowCount, const std::string& versionText,
                                  const std::string& profileFBVersion);

// A 5.0 server on a database of on-disk structure 13.0 is handled as 4.0.
bool IsVersion4DatabaseOnServer5(size_t odsRowCount, const std::string& odsVersion);

// Whether a client library of this version fits the server version.
bool ClientLibraryFits(TFB_Version version, int major, int minor, int release, int build);

// --- Version alarms -----------------------------------------------------------------------------
// Alarm 3: a 2.5 server on a database of on-disk structure 11.0 or 11.1.
bool ODSVersionAlarm(TFB_Version version, int odsMajor, int odsMinor);
// The server-release alarm type (4, 5, 12, 13, 14) for the server's version text FBV, or 0.
// A release is compared numerically with the newest known one of its version and raises the
// alarm only when it is older; a text that is no release ("x.x.x", taken from the profile) raises
// it, and so does a 5.0 server handled as 4.0.
int ServerReleaseAlarmType(TFB_Version version, const std::string& FBV, bool handledAs40,
                           const ServerReleaseInfo& releases);
// The newest known releases: settings under "Software\dunmoor\varkest\property\" ("NewestRelease25"
// ... "NewestRelease60"), whose defaults are the built-in values.
ServerReleaseInfo ReadServerReleaseInfo();

// --- Opening ------------------------------------------------------------------------------------
// What the set-up knows after the connection is open and the version detected.
struct TConnectionFacts {
    TFBVersionFlags Version;
    std::string VersionText;  // the server's answer; empty when the query gave no row
    bool HandledAs40 = false; // a 5.0 server on a 4.0 database
    int ClientMajor = 0, ClientMinor = 0, ClientRelease = 0, ClientBuild = 0;
    bool ClientFits = false;
};

// Opens the connection and its read-only transaction, detects the version (asking the profile
// through profileFBVersion only when needed) and checks the client library, with the set-up's
// progress lines, messages and warnings. False when the set-up has to end (its message shown).
// Exceptions of the version queries pass to the caller.
bool OpenAndDetect(FbConnection& connection, const std::function<std::string()>& profileFBVersion,
                   const std::function<void(const std::string&)>& progress, TConnectionFacts& facts);

// Message texts of these steps.
extern const char* const rsVendorLibNot64Bit;      // "Die Herstellerbibliothek %s ist keine 64-Bit DLL!"
extern const char* const rsVendorLibNot32Bit;      // "Die Herstellerbibliothek %s ist keine 32-Bit DLL!"
extern const char* const rsDatabaseNotOpened;      // "Die Datenbankdatei konnte nicht geöffnet werden!"
extern const char* const rsVersionNotSupported;    // "Die Firebird-Version %s wird nicht unterstützt!"
extern const char* const rsODS13OnServer5;         // "Achtung: Sie öffnen einen Datenbankdatei Version 4 ..."
extern const char* const rsClientDoesNotFit;       // "Achtung: Die verwendete Klient-DLL %s Version ..."
