#pragma once
// "Eine neue Idee melden...": the user's feature request to the support mailbox.
#include "shell/ui/SupportReportDialog.h"

class TdlgReportNewFeature : public TSupportReportDialog {
    Q_OBJECT
public:
    explicit TdlgReportNewFeature(QWidget* parent = nullptr);
};
