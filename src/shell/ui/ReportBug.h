#pragma once
// "Einen Fehler melden...": the user's error report to the support mailbox.
#include "shell/ui/SupportReportDialog.h"

class TdlgReportBug : public TSupportReportDialog {
    Q_OBJECT
public:
    explicit TdlgReportBug(QWidget* parent = nullptr);
};
