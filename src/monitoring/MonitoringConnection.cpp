/*
 * Opens a monitoring connection, settles which server version the set-up works with, and judges
 * client library and server release against it. OpenAndDetect drives the sequence: open, start the
 * read-only transaction, ask for the engine version, check the on-disk structure of a 5.0 server,
 * then compare the client library. The decisions themselves sit in small functions that take plain
 * values and never touch the connection, and the results gather in TConnectionFacts. The values of
 * TFB_Version serve as table indexes, so the enumeration and those tables must keep the same
 * order.
 */
#include "monitoring/MonitoringConnection.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "monitoring/MonitoringProfile.h"
#include "platform/MessageLayer.h"
#include "platform/SettingsStore.h"
#include "shell/ZVK_Declaration.h"

const char* const sqlGetFBVersion[4] = {"SELECT", "  rdb$get_context('SYSTEM', 'ENGINE_VERSION')", "FROM",
                                        "  RDB$DATABASE"};
const char* const sqlGetODS[3] = {"SELECT", "  mon$ods_major || '.' || mon$ods_minor AS ods_version",
                                  "FROM mon$database;"};

const char* const rsVendorLibNot64Bit = "Die Herstellerbibliothek %s ist keine 64-Bit DLL!";
const char* const rsVendorLibNot32Bit = "Die Herstellerbibliothek %s ist keine 32-Bit DLL!";
const char* const rsDatabaseNotOpened = "Die Datenbankdatei konnte nicht geöffnet werden!";
const char* const rsVersionNotSupported = "Die Firebird-Version %s wird nicht unterstützt!";
const char* const rsODS13OnServer5 =
    "Achtung: Sie öffnen einen Datenbankdatei Version 4 mit dem Firebird-Server 5! Die ODS-Version ist 13.0 "
    "anstatt 13.1!";
const char* const rsClientDoesNotFit =
    "Achtung: Die verwendete Klient-DLL %s Version %d.%d.%d.%d passt nicht zur Firebird-Server Version %s!";

namespace {

std::string upper(std::string s)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a non-ASCII byte has where char is signed.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Most bytes one character takes in the multi-byte character sets of the server; every other
// set is single-byte.
int bytesPerCharacter(const std::string& charsetUpper)
{
    struct Set {
        const char* name;
        int bytes;
    };
    static const Set multiByte[] = {{"UTF8", 4},     {"UNICODE_FSS", 3}, {"SJIS_0208", 2}, {"EUCJ_0208", 2},
                                    {"KSC_5601", 2}, {"BIG_5", 2},       {"GB_2312", 2},   {"GBK", 2},
                                    {"CP943C", 2},   {"GB18030", 4}};
    for (const Set& s : multiByte)
        if (charsetUpper == s.name)
            return s.bytes;
    return 1;
}

constexpr int maxVarcharBytes = 32765;

// Fills one placeholder only and does not search the inserted text again, so a %s inside a library
// path stays as it is.
std::string replaceFirst(std::string text, const std::string& what, const std::string& with)
{
    size_t at = text.find(what);
    if (at != std::string::npos)
        text.replace(at, what.size(), with);
    return text;
}

// Release numbers of a version text ("3.0.11"); empty when the text is no such number list.
std::vector<int> releaseNumbers(const std::string& text)
{
    std::vector<int> parts;
    std::string part;
    std::istringstream in(text);
    // Each part must consist of digits: 3.0.11 gives 3, 0, 11, while x.x.x or the empty part in
    // 3..1 makes the whole result empty.
    while (std::getline(in, part, '.')) {
        if (part.empty() || !std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); }))
            return {};
        // After the digit test only the range can fail: a part too large for int makes stoi throw
        // std::out_of_range.
        parts.push_back(std::stoi(part));
    }
    return parts;
}

}  // namespace

TFBVersionFlags VersionFlags(TFB_Version v)
{
    TFBVersionFlags f;
    f.FB_Version = v;
    // The comparisons rely on the enumeration rising with the version: 4.0 sets the flags for 3.0
    // and 4.0 and leaves those for 5.0 and 6.0 off.
    f.FB_Version_Greater_or_Equal_30 = v >= verFB_30;
    f.FB_Version_Greater_or_Equal_40 = v >= verFB_40;
    f.FB_Version_Greater_or_Equal_50 = v >= verFB_50;
    f.FB_Version_Greater_or_Equal_60 = v >= verFB_60;
    return f;
}

const char* VersionName(TFB_Version v)
{
    // Indexed by the enumeration value without a range check, so a new version needs its name
    // here, its entry in DetectFBVersion and its row in ServerReleaseAlarmType.
    static const char* names[] = {"2.5", "3.0", "4.0", "5.0", "6.0"};
    return names[v];
}

TCharsetLimits CharsetLimits(const std::string& charset)
{
    TCharsetLimits l;
    std::string cs = upper(charset);
    l.isCharsetUTF8 = cs == "UTF8" || cs == "UNICODE_FSS" || cs == "NONE";
    l.isCharsetNone = cs == "NONE";
    // The fixed 8191 is 32765 / 4 rounded down. For the other sets WIN1252 gives min(20480, 32765)
    // = 20480, GBK gives 32765 / 2 = 16382, and GB18030 gives 8191 again.
    l.MaxVarCharLength = l.isCharsetUTF8 ? 8191 : std::min(20480, maxVarcharBytes / bytesPerCharacter(cs));
    return l;
}

std::string ConnectionDefinitionName(int InstanceNumber) { return "FB_Pooled_" + std::to_string(InstanceNumber); }

FbConnectionDefinition BuildConnectionDefinition(const TMonitoringConnectionSettings& s, const std::string& password,
                                                 int InstanceNumber)
{
    FbConnectionDefinition d;
    d.name = ConnectionDefinitionName(InstanceNumber);
    d.database = s.Databasename;
    d.port = s.Port;
    d.user = s.Username;
    d.password = password;
    d.role = s.Role;
    d.charset = s.Charset;
    d.dialect = s.SQLDialect;
    d.local = s.Local;
    // A local database leaves the server name at the definition's default, even when the settings
    // hold one.
    if (!s.Local)
        d.server = s.Servername;
    return d;
}

TVersionDetection DetectFBVersion(size_t rowCount, const std::string& versionText, const std::string& profileFBVersion)
{
    TVersionDetection r;
    if (rowCount == 1) {
        // Three characters are enough for major and minor: 3.0.11 becomes 3.0 and matches, while
        // 3.1.0 becomes 3.1 and is reported as unsupported.
        std::string prefix = versionText.substr(0, 3);
        static const TFB_Version all[] = {verFB_25, verFB_30, verFB_40, verFB_50, verFB_60};
        for (TFB_Version v : all)
            if (prefix == VersionName(v)) {
                r.FB_Version = v;
                r.progressLine = std::string("Firebird-Version ") + VersionName(v);
                return r;
            }
        // FB_Version still holds its default here, so a caller must test supported before using
        // it.
        r.supported = false;
        return r;
    }
    // The profile text has to match exactly; anything else, an empty text included, means 2.5.
    // This path leaves progressLine empty, and OpenAndDetect then reports no version line.
    if (profileFBVersion == "6.0")
        r.FB_Version = verFB_60;
    else if (profileFBVersion == "5.0")
        r.FB_Version = verFB_50;
    else if (profileFBVersion == "4.0")
        r.FB_Version = verFB_40;
    else if (profileFBVersion == "3.0")
        r.FB_Version = verFB_30;
    else
        r.FB_Version = verFB_25;
    return r;
}

bool IsVersion4DatabaseOnServer5(size_t odsRowCount, const std::string& odsVersion)
{
    return odsRowCount == 1 && odsVersion == "13.0";
}

bool ClientLibraryFits(TFB_Version v, int major, int minor, int /*release*/, int build)
{
    // A newer major version always fits, but within the same major the minor must match: a 3.0
    // server accepts clients 3.0 and 4.0, not 2.5 or 3.1. The 6.0 case also asks for a minimum
    // build.
    switch (v) {
    case verFB_25: return major > 2 || (major == 2 && minor == 5);
    case verFB_30: return major > 3 || (major == 3 && minor == 0);
    case verFB_40: return major > 4 || (major == 4 && minor == 0);
    case verFB_50: return major > 5 || (major == 5 && minor == 0);
    case verFB_60: return major > 6 || (major == 6 && minor == 0 && build >= 9999);
    }
    return false;
}

bool ODSVersionAlarm(TFB_Version v, int odsMajor, int odsMinor)
{
    return v == verFB_25 && odsMajor == 11 && odsMinor < 2;
}

int ServerReleaseAlarmType(TFB_Version v, const std::string& FBV, bool handledAs40, const ServerReleaseInfo& r)
{
    struct Row {
        const std::string* newest;
        int alarm;
    };
    // Rows stand in the order of TFB_Version because the version picks its row by index.
    const Row rows[] = {{&r.newest25, 4}, {&r.newest30, 5}, {&r.newest40, 12}, {&r.newest50, 13}, {&r.newest60, 14}};
    const Row& row = rows[v];
    // Decided before any comparison, since the version text still names a 5.0 release while the
    // row is that of 4.0.
    if (handledAs40)
        return row.alarm;
    std::vector<int> have = releaseNumbers(FBV);
    std::vector<int> newest = releaseNumbers(*row.newest);
    if (have.empty())
        return row.alarm;  // no release text: the version came from the profile
    // Without a readable newest release there is nothing to compare with, so no alarm is raised.
    if (newest.empty())
        return 0;
    // Compares number by number, not as text: 3.0.9 is older than 3.0.11 because 9 < 11. A list
    // that is a prefix of the other counts as older, so 3.0 is older than 3.0.1.
    return std::lexicographical_compare(have.begin(), have.end(), newest.begin(), newest.end()) ? row.alarm : 0;
}

ServerReleaseInfo ReadServerReleaseInfo()
{
    ServerReleaseInfo r;
    const std::string key = "Software\\dunmoor\\varkest\\property\\";
    // A missing or empty setting leaves the field untouched, which keeps its built-in default.
    auto read = [&](const char* name, std::string& field) {
        if (auto v = Settings().readString(key, name); v && !v->empty())
            field = *v;
    };
    read("NewestRelease25", r.newest25);
    read("NewestRelease30", r.newest30);
    read("NewestRelease40", r.newest40);
    read("NewestRelease50", r.newest50);
    read("NewestRelease60", r.newest60);
    return r;
}

bool OpenAndDetect(FbConnection& connection, const std::function<std::string()>& profileFBVersion,
                   const std::function<void(const std::string&)>& progress, TConnectionFacts& facts)
{
    const std::string vendorLib = connection.vendorLib();
    progress("Open Connection...");
    progress("Vendor library... " + vendorLib);
    try {
        connection.open();
    } catch (const FbLibraryError& e) {
        Beep();
        // The message names the word size of the running program, because that is the one the
        // library has to have.
        if (e.wrongWordSize())
            ShowError(replaceFirst(Is64BitProgram ? rsVendorLibNot64Bit : rsVendorLibNot32Bit, "%s", vendorLib));
        else
            ShowError(std::string(rsDatabaseNotOpened) + "\r\n\r\n" + formatExceptionText(e));
        return false;
    } catch (const std::exception& e) {
        Beep();
        ShowError(std::string(rsDatabaseNotOpened) + "\r\n\r\n" + formatExceptionText(e));
        return false;
    }
    // The version and structure queries below run in this transaction, so it must be started
    // before the first of them.
    connection.readOnly().start();

    progress("Detecting Firebird-Version...");
    FbQuery version;
    version.setSqlLines({sqlGetFBVersion[0], sqlGetFBVersion[1], sqlGetFBVersion[2], sqlGetFBVersion[3]});
    version.open(connection.readOnly());
    facts.VersionText = version.rowCount() > 0 ? version.row(0).at(0).displayText() : std::string();
    // The profile is asked only when the query did not give exactly one row, so the callback does
    // not run in the normal case.
    TVersionDetection d = DetectFBVersion(version.rowCount(), facts.VersionText,
                                          version.rowCount() == 1 ? std::string() : profileFBVersion());
    if (version.rowCount() != 1)
        facts.VersionText.clear();  // more than one row is no answer either
    version.close();
    // Returning false here leaves the connection open and its transaction started, unlike the
    // failures of open above.
    if (!d.supported) {
        Beep();
        ShowError(replaceFirst(rsVersionNotSupported, "%s", facts.VersionText));
        return false;
    }
    if (!d.progressLine.empty())
        progress(d.progressLine);
    TFB_Version v = d.FB_Version;
    // Only a 5.0 server can be lowered to 4.0, so the extra query is spared for the other
    // versions.
    if (v == verFB_50) {
        progress("Checking ODS-Version");
        FbQuery ods;
        ods.setSqlLines({sqlGetODS[0], sqlGetODS[1], sqlGetODS[2]});
        ods.open(connection.readOnly());
        std::string odsText = ods.rowCount() == 1 ? ods.row(0).at(0).displayText() : std::string();
        if (IsVersion4DatabaseOnServer5(ods.rowCount(), odsText)) {
            Beep();
            ShowWarning(rsODS13OnServer5);
            v = verFB_40;
            facts.HandledAs40 = true;
        }
    }
    // Set after the possible lowering to 4.0, so that the flags follow the handled version;
    // VersionText keeps the server's own answer.
    facts.Version = VersionFlags(v);

    progress("Checking VendorLib with Firebird Version");
    // The library the connection loaded (also by a bare name found through the library path);
    // its numbers stay 0 when it reports no version, and the warning is shown.
    FbClientVersion client = connection.library().version();
    if (client.known) {
        facts.ClientMajor = client.major;
        facts.ClientMinor = client.minor;
        facts.ClientRelease = client.release;
        facts.ClientBuild = client.build;
    }
    // Uses the handled version too: a 5.0 server treated as 4.0 accepts a 4.0 client. A client
    // without a known version is compared as 0.0 and fits no server.
    facts.ClientFits =
        ClientLibraryFits(v, facts.ClientMajor, facts.ClientMinor, facts.ClientRelease, facts.ClientBuild);
    if (!facts.ClientFits) {
        char buf[1024];
        // snprintf cuts the text at the buffer size, so a very long library path shortens the
        // message.
        std::snprintf(buf, sizeof buf,
                      "Achtung: Die verwendete Klient-DLL %s Version %d.%d.%d.%d passt nicht zur Firebird-Server "
                      "Version %s!",
                      vendorLib.c_str(), facts.ClientMajor, facts.ClientMinor, facts.ClientRelease, facts.ClientBuild,
                      facts.VersionText.c_str());
        Beep();
        ShowWarning(buf);
    }
    // A client that does not fit only warns; the set-up goes on and ClientFits records the result.
    return true;
}
