/*
 * Supplies the error-report wording to the shared report dialog, which does all the work; the
 * texts stay untranslated here because the base translates them when displaying them.
 */
#include "shell/ui/ReportBug.h"

TdlgReportBug::TdlgReportBug(QWidget* parent)
    : TSupportReportDialog(
          "Einen Fehler melden...",
          "Beschreiben sie das Problem das sie haben mit möglichst vielen Details. Möchten sie benachrichtig "
          "werden, wenn der Fehlerbehoben ist, dann tragen sie bitte unten ihre E-Mail Adresse ein. Ihre E-Mail "
          "Adresse ist für uns auch wichtig, damit wir sie bei Fragen zum Fehler kontaktieren können. Besten Dank "
          "für Ihre Hilfe.",
          "Fehlerbericht", parent)
{
}
