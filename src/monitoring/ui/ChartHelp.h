#pragma once
// The chart help window: how to zoom, zoom out, scroll and switch series.
#include <QDialog>

class QPushButton;

class TdlgChartHelp : public QDialog {
    Q_OBJECT
public:
    explicit TdlgChartHelp(QWidget* parent = nullptr);
    QPushButton* btnClose = nullptr;
    void btnCloseClick();
    void reject() override { btnCloseClick(); }
};

// The open help window of the program, or nullptr.
extern TdlgChartHelp* dlgChartHelp;
