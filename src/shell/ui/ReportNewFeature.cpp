#include "shell/ui/ReportNewFeature.h"

// Only the caption, introduction and mail subject differ from the error report.
TdlgReportNewFeature::TdlgReportNewFeature(QWidget* parent)
    : TSupportReportDialog("Eine neue Idee melden...", "Für Ihre Ideen und Anregungen sind wir ihnen sehr dankbar.",
                           "Eine neue Idee", parent)
{
}
