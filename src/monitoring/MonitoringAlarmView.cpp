/*
 * Turns the link targets of an alarm page into a kind and an ID, runs them through an actions
 * interface, and decides when the page control loads a page. ParseAlarmLink only classifies;
 * HandleAlarmLink adds the messages and the calls. TAlarmView keeps the last focused alarm ID and
 * row in the shared monitoring state, so a repeated focus event loads nothing twice. Standard
 * exceptions raised while a page is looked up or loaded end there and do not reach the grid's
 * event.
 */
#include "monitoring/MonitoringAlarmView.h"

#include "monitoring/MonitoringAlarmPages.h"
#include "monitoring/MonitoringDetailNavigation.h"
#include "monitoring/MonitoringState.h"
#include "platform/Localizer.h"
#include "platform/MessageLayer.h"

#include <limits>

const char* const TAlarmView::rsPause = "Pause";
const char* const TAlarmView::rsActivate = "Aktivieren";

namespace {

const char* const kActionPrefix = "action:";
const char* const kWebPrefix = "https://";

struct Command {
    const char* name;
    TAlarmLinkKind kind;
};
const Command kCommands[] = {
    {"viewTransactionStatement", TAlarmLinkKind::ViewTransactionStatement},
    {"viewAttachmentStatements", TAlarmLinkKind::ViewAttachmentStatements},
    {"viewAttachmentTransactions", TAlarmLinkKind::ViewAttachmentTransactions},
    {"cancelAttachment", TAlarmLinkKind::CancelAttachment},
    {"cancelStatement", TAlarmLinkKind::CancelStatement},
};

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

// Writes value only on success, so a caller's default survives a refusal. Empty text and a lone
// minus are refused.
bool ParseWholeNumber(const std::string& text, int64_t& value)
{
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) i = 1;
    if (i >= text.size()) return false;
    // Accumulated as a negative number, whose range reaches one further than the positive one.
    int64_t n = 0;
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        const int digit = c - '0';
        // Checks before multiplying, since signed overflow is undefined. With n at
        // -922337203685477580, digit 8 gives a bound of the same value and passes, reaching
        // exactly the minimum; digit 9 gives a bound ending in 579 and is refused.
        if (n < (lowest + digit) / 10) return false;
        n = n * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so 9223372036854775808 without a minus is
        // refused before the negation.
        if (n == lowest) return false;
        n = -n;
    }
    value = n;
    return true;
}

// For "action:cancelStatement:42" the cut leaves "cancelStatement:42", the colon splits off the
// command, and the ID is 42.
TAlarmLink ParseAlarmLink(const std::string& L)
{
    TAlarmLink link;
    if (L.empty()) return link;
    // Tested before any command, so a command link with a web address inside it is refused rather
    // than run.
    if (L.find(kWebPrefix) != std::string::npos) {
        link.Kind = StartsWith(L, kWebPrefix) ? TAlarmLinkKind::WebLink : TAlarmLinkKind::RefusedWebLink;
        return link;
    }
    // Seven is the length of "action:", but the characters are compared only further down:
    // "foobar:12" yields ID 12 and ends as an unknown command.
    std::string idText = L.size() > 7 ? L.substr(7) : std::string();
    const size_t colon = idText.find(':');
    const std::string command = colon == std::string::npos ? std::string() : idText.substr(0, colon);
    if (colon != std::string::npos) idText.erase(0, colon + 1);
    if (!ParseWholeNumber(idText, link.ID)) {
        link.Kind = TAlarmLinkKind::IdNotANumber;
        return link;
    }
    // The alarms use -1 for "no object", so a link built from such a field must not reach an
    // action.
    if (link.ID == -1) {
        link.Kind = TAlarmLinkKind::IdMinusOne;
        return link;
    }
    // Stays in force unless both the prefix and a command name match. A bad ID is reported ahead
    // of an unknown command.
    link.Kind = TAlarmLinkKind::UnknownCommand;
    if (StartsWith(L, kActionPrefix))
        for (const Command& c : kCommands)
            if (command == c.name) link.Kind = c.kind;
    return link;
}

bool HandleAlarmLink(const std::string& L, TAlarmLinkActions& actions)
{
    const TAlarmLink link = ParseAlarmLink(L);
    switch (link.Kind) {
    case TAlarmLinkKind::None: return false;
    case TAlarmLinkKind::WebLink: actions.OpenWebLink(L); break;
    // Opens nothing but still counts as handled, so the control does not follow the link itself.
    case TAlarmLinkKind::RefusedWebLink: break;
    case TAlarmLinkKind::IdNotANumber:
        Beep();
        ShowError(Loc("ID ist keine Nummer!"));
        break;
    case TAlarmLinkKind::IdMinusOne:
        Beep();
        ShowWarning(Loc("Ungültige ID -1 im Link!"));
        break;
    case TAlarmLinkKind::UnknownCommand:
        Beep();
        ShowWarning(Loc("Das Kommando ist nicht programmiert: ") + L);
        break;
    case TAlarmLinkKind::ViewTransactionStatement: actions.ShowStatementsOfTransaction(link.ID); break;
    case TAlarmLinkKind::ViewAttachmentStatements: actions.ShowStatementsOfAttachment(link.ID); break;
    // The ID is passed on as a transaction ID, not an attachment ID.
    case TAlarmLinkKind::ViewAttachmentTransactions: actions.ShowTransaction(link.ID); break;
    case TAlarmLinkKind::CancelAttachment: actions.CancelAttachment(link.ID); break;
    case TAlarmLinkKind::CancelStatement: actions.CancelStatement(link.ID); break;
    }
    return true;
}

TAlarmView::TAlarmView(TMonitoringState& state, TMasterDetailNavigation& navigation, TDetailPage& page,
                       TAlarmPageControl& control)
    : s_(state), nav_(navigation), page_(page), control_(control)
{
}

void TAlarmView::ShowAlarmPage(const std::string& Page)
{
    try {
        control_.LoadPage(Page);
    } catch (const std::exception&) {
    }
}

void TAlarmView::FocusedRecordChanged(bool newlyFocused)
{
    if (!newlyFocused) return;
    try {
        const Variant id = nav_.FocusedValue(TMasterLevel::Alarms, 0);
        if (id == s_.SaveAlarmID) return;
        // Stored ahead of the checks below, so an ID met while UpdateAlarms is set counts as seen.
        s_.SaveAlarmID = id;
        const int row = page_.FocusedRow(TMasterLevel::Alarms);
        if (s_.UpdateAlarms || row < 0 || id.isNullOrEmpty()) return;
        RAlarm alarm;
        if (!nav_.FindShownAlarm(id, alarm)) return;
        // The page depends on the row having changed; the cancel buttons below are set either way.
        if (s_.SelectedAlarmRow != row) {
            s_.SelectedAlarmRow = row;
            ShowAlarmPage(AlarmPageText(alarm));
        }
        if (page_.ActiveLevel() == TMasterLevel::Alarms) nav_.EnableAlarmCancelButtons(&alarm);
    } catch (const std::exception&) {
    }
}

void TAlarmView::NavigatorButtonClick(int ButtonIndex)
{
    if (ButtonIndex != 12 || page_.FocusedRow(TMasterLevel::Alarms) < 0) return;
    try {
        const Variant id = nav_.FocusedValue(TMasterLevel::Alarms, 0);
        RAlarm alarm;
        if (id.isNullOrEmpty() || !nav_.FindShownAlarm(id, alarm)) return;
        // Read before the load, which replaces the content the position belongs to.
        const int P = control_.ScrollPosition();
        ShowAlarmPage(AlarmPageText(alarm));
        control_.SetScrollPosition(P >= 1 ? P - 1 : P);
    } catch (const std::exception&) {
    }
}

std::string TAlarmView::PauseClick()
{
    s_.PauseAlarmInfo = !s_.PauseAlarmInfo;
    // The caption names what the next click does: while paused it reads rsActivate.
    return Loc(s_.PauseAlarmInfo ? rsActivate : rsPause);
}

bool TAlarmView::ShowsCancelButtons(const RAlarm& alarm)
{
    // The alarms keep the German text; a translated one counts too.
    if (!alarm.ButtonColumn.isText()) return false;
    const std::string text = alarm.ButtonColumn.toString();
    return text == "Abbruch" || text == Loc("Abbruch");
}
