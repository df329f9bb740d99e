#pragma once
// The progress window of a monitoring window's set-up ("Öffne Datenbank..."): one memo to which
// the set-up appends a line per step. At most one exists; it frees itself when closed and then
// empties the global.
#include <QWidget>

class QPlainTextEdit;

class TdlgOpenDatabase : public QWidget {
    Q_OBJECT
public:
    explicit TdlgOpenDatabase(QWidget* owner = nullptr);
    ~TdlgOpenDatabase() override;

    QPlainTextEdit* meShowProgress = nullptr;
};

// The open progress window, or nullptr.
extern TdlgOpenDatabase* dlgOpenDatabase;
