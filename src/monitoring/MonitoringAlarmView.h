#pragma once
// The alarm page of the detail page: which alarm's page is shown and when it is loaded again, the
// pause of the automatic reload, and the links of a page.
//
// A link either opens a web page or runs one of five fixed actions on a whole-number ID; nothing a
// page says can make it run anything else. No widget here: the page control and the actions are
// reached through small interfaces. Main thread only.
#include <cstdint>
#include <string>

#include "platform/Variant.h"

struct RAlarm;
struct TMonitoringState;
class TMasterDetailNavigation;
class TDetailPage;

// The control that shows the page.
class TAlarmPageControl {
public:
    virtual ~TAlarmPageControl() = default;
    // Replaces the content by the HTML page; may raise.
    virtual void LoadPage(const std::string& html) = 0;
    virtual int ScrollPosition() const = 0;
    virtual void SetScrollPosition(int position) = 0;
};

// What a link can do.
class TAlarmLinkActions {
public:
    virtual ~TAlarmLinkActions() = default;
    virtual void OpenWebLink(const std::string& url) = 0;
    // The statements grid filtered to a transaction or an attachment, the transactions grid to a
    // transaction; each replaces the grid's filter and opens its level.
    virtual void ShowStatementsOfTransaction(int64_t transactionId) = 0;
    virtual void ShowStatementsOfAttachment(int64_t attachmentId) = 0;
    virtual void ShowTransaction(int64_t transactionId) = 0;
    virtual void CancelAttachment(int64_t attachmentId) = 0;
    virtual void CancelStatement(int64_t statementId) = 0;
};

enum class TAlarmLinkKind {
    None,  // an empty link: the control handles the click itself
    WebLink,
    ViewTransactionStatement,
    ViewAttachmentStatements,
    ViewAttachmentTransactions,
    CancelAttachment,
    CancelStatement,
    IdNotANumber,      // "ID ist keine Nummer!"
    IdMinusOne,        // "Ungültige ID -1 im Link!"
    UnknownCommand,    // "Das Kommando ist nicht programmiert: " + link
    RefusedWebLink,    // contains "https://" but is no https address: opened by nothing
};

struct TAlarmLink {
    TAlarmLinkKind Kind = TAlarmLinkKind::None;
    int64_t ID = 0;
};

// A whole number in decimal digits with an optional leading minus, fitting 64 bits; nothing else
// (no blanks, no plus sign, no hexadecimal form).
bool ParseWholeNumber(const std::string& text, int64_t& value);

// What a link target L asks for: the ID is L without its first seven characters and then without
// everything up to and including the first ":"; the command is the part between "action:" and that
// ":", one of the five names exactly.
TAlarmLink ParseAlarmLink(const std::string& L);

// Handles a click on a link: reports the refused ones with a beep and a message box and runs the
// others. False for an empty link (the click is left to the control).
bool HandleAlarmLink(const std::string& L, TAlarmLinkActions& actions);

class TAlarmView {
public:
    TAlarmView(TMonitoringState& state, TMasterDetailNavigation& navigation, TDetailPage& page,
               TAlarmPageControl& control);

    static const char* const rsPause;     // "Pause"
    static const char* const rsActivate;  // "Aktivieren"

    // ShowAlarmPage: loads a page; a failure keeps the previous content.
    void ShowAlarmPage(const std::string& Page);
    // tvAlarmsFocusedRecordChanged; newlyFocused: a record (possibly the same) is now focused.
    void FocusedRecordChanged(bool newlyFocused);
    // tvAlarmsNavigatorButtonsButtonClick: index 12 reloads the focused alarm's page.
    void NavigatorButtonClick(int ButtonIndex);
    // btnPauseRefreshAlarminfoClick: toggles the pause; returns the button's new caption.
    std::string PauseClick();

    // tvAlarmsCancelButtonGetProperties: whether a row shows the two cancel buttons.
    static bool ShowsCancelButtons(const RAlarm& alarm);

private:
    TMonitoringState& s_;
    TMasterDetailNavigation& nav_;
    TDetailPage& page_;
    TAlarmPageControl& control_;
};
