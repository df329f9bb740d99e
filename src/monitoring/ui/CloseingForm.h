#pragma once
// The one closing notice "Fenster wird geschlossen", shared by every window that closes; it
// frees itself when closed and then empties the global.
#include <QWidget>

class TdlgCloseingForm : public QWidget {
    Q_OBJECT
public:
    explicit TdlgCloseingForm(QWidget* parent = nullptr);
    ~TdlgCloseingForm() override;

protected:
    void closeEvent(QCloseEvent* event) override;
};

// The open notice, or nullptr.
extern TdlgCloseingForm* dlgCloseingForm;

// Creates and shows the notice unless one is open already.
TdlgCloseingForm* ShowCloseingForm();
