#pragma once
// The common data module: what every window shares (the password component, the client library's
// file name, the grid library's translation file, the skin choice, the export save dialog's
// settings), and the class-less helpers used across the program: command-line switch, file
// version, executable bitness, user language and file size.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <stdexcept>

class QIODevice;
class PasswordCrypt;
class TExportGrid;

// "Invalid executable".
class InvalidExecutableError : public std::runtime_error {
public:
    InvalidExecutableError() : std::runtime_error("Invalid executable") {}
};

// A stream ended before the bytes asked for ("Stream read error").
class StreamReadError : public std::runtime_error {
public:
    StreamReadError() : std::runtime_error("Stream read error") {}
};

class TdmZVK_Common {
public:
    TdmZVK_Common();
    ~TdmZVK_Common();
    TdmZVK_Common(const TdmZVK_Common&) = delete;
    TdmZVK_Common& operator=(const TdmZVK_Common&) = delete;

    // The password component shared by the windows of the main thread ("AES" with its base64
    // conversion): each user sets its key right before use.
    PasswordCrypt& AES();

    // The Firebird driver link: the client library's file name ("VendorLib").
    struct DriverLink {
        QString VendorLib() const;
        // An empty name goes back to "libfbclient.so.2".
        void SetVendorLib(const QString& fileName);
    };
    DriverLink FDPhysFBDriverLink;

    // The grid library's translations: the file, the language index and whether they are used.
    struct GridLocalizer {
        QString FileName;
        int LanguageIndex = 0;
        bool Active = false;
    };
    GridLocalizer cxLocalizer;

    // The skin choice: the name loaded at start and the scroll-bar style of the settings.
    struct SkinController {
        QString SkinName = QStringLiteral("Office2019Colorful");
        bool ClassicScrollbars = true;
    };
    SkinController dxSkinController;

    // The database library's wait cursor: shown during database work or not at all.
    struct WaitCursor {
        bool ScreenCursorNone = false;
    };
    WaitCursor FDGUIxWaitCursor;

    // What the export's save dialog starts with; it keeps the last folder and file name.
    struct SaveDialog {
        QString DefaultExt = QStringLiteral("*.xlsx");
        QString Filter = QStringLiteral("Excel-Dateien|*.xlsx|Komma getrennte Dateien|*.csv");
        QString Title = QStringLiteral("Exportiere nach Excel...");
        int FilterIndex = 1;
        QString InitialDir;
        QString FileName;
    };
    SaveDialog ExcelSaveDialog;

    // What the grid operations need of the desktop, set by the user interface (tests set their own):
    // the save dialog (true when confirmed; it leaves the chosen name in ExcelSaveDialog.FileName),
    // the opener of a written export and the hourglass cursor. Without a dialog nothing is exported.
    struct GridExportHooks {
        std::function<bool(SaveDialog&)> ExecuteSaveDialog;
        std::function<void(const QString& fileName)> OpenInExcel;
        std::function<void(bool busy)> SetHourglass;
    };
    GridExportHooks ExportHooks;

    // The grid operations of the menus (shell/GridExport.cpp). The copies put text on the
    // application's clipboard; the cell and row copies swallow every failure.
    void CopyCellToClipboard(TExportGrid& Grid);
    void CopyColumnToClipboard(TExportGrid& Grid);
    void CopyRowToClipboard(TExportGrid& Grid);
    // Asks for the file (starting in ExportDirectory with "Varkest_<level>_<time stamp>"), writes
    // the grid as xlsx when Formated, else as CSV (the extension follows Formated, not the dialog's
    // filter) and opens the written file. A failure to write raises ExportError after the cursor is
    // back; the file is then not opened. A failure to open it is swallowed.
    void ExportToExcel(const QString& ExportDirectory, TExportGrid& Grid, bool Formated);
};

// The program's one data module; nullptr before the program block creates it and after it ends.
extern TdmZVK_Common* dmZVK_Common;

// True when a parameter (from the first on) is "/" + Switch, exactly or, with IgnoreCase, in any
// letter case. Without a parameter list the program's own command line is used.
bool IsCommandLineSwitch(const QString& Switch, bool IgnoreCase);
bool IsCommandLineSwitch(const QString& Switch, bool IgnoreCase, const QStringList& parameters);

// "%d.%d.%d Build %d" of a file's version: the program's own from the build, a client library's as
// the library reports it; empty for any other file.
QString GetFileVersionString(const QString& FileName);
// The same four numbers; they stay unchanged when the file has no version. True when set.
bool GetFileVersionNumbers(const QString& FileName, int& Major, int& Minor, int& Release, int& Build);
// The version text of a Firebird client library ("LI-V6.3.11.33637 Firebird 3.0") as numbers:
// major and minor from "Firebird X.Y", release and build from the last two numbers after "V".
bool ParseClientVersionText(const QString& text, int& Major, int& Minor, int& Release, int& Build);

// Whether an executable or library read from the stream has the bitness of this build (ELF class
// 64 in a 64-bit build, 32 in a 32-bit one). Raises InvalidExecutableError for anything but an
// ELF file and StreamReadError for a stream too short for the header.
bool HasProgramBitness(QIODevice& Stream);

// The ISO 639 code of the user's language ("de"), from LC_ALL, LC_MESSAGES or LANG, the first one
// set; "en" when none names a language.
QString GetUserLanguageCode();
QString LanguageCodeFromLocaleNames(const QStringList& localeNames);

// The file's size in bytes (64-bit); -1 when it cannot be opened for reading or is no regular file.
int64_t GetSizeOfFile(const QString& FileName);
