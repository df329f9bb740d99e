#pragma once
// The monitoring window: one tabbed child of the main window per profile file.
// What the main window relies on stands here: the creation with its two refusals, the profile
// document, the window number, the language switch of the chart titles, and the close and
// destroy steps that hand the main window its re-check (its timer "tiCloseForm").
#include "shell/XMLDocument.h"

#include <QWidget>
#include <atomic>

class TfrmMonitoring : public QWidget {
    Q_OBJECT
public:
    // Creates the window for a profile, or raises EAbort (shell/SilentAbort.h):
    //  - when no file XML_Filename exists, after a beep and an error box naming it;
    //  - when another monitoring window already shows exactly this file name (letter case
    //    counts), after bringing that window to the front; the closing notice is then shown and
    //    the caller closes it.
    // AOwner is kept for the callers' sake; the main window's tab owns the window once shown.
    static TfrmMonitoring* Create(QObject* AOwner, const QString& XML_Filename, int Nr);
    ~TfrmMonitoring() override;

    int InstanceNumber = 0;
    XMLDocument Xml;           // Xml.fileName() is the profile file the window shows
    bool CloseForm = false;    // set when the window starts closing
    bool ExeptionAtOpen = false;
    std::atomic<bool> Update{false};  // a refresh cycle runs

    // Sets the chart titles from the current language's texts.
    void ChangeLangauge();

protected:
    TfrmMonitoring();
    void closeEvent(QCloseEvent* event) override;

private:
    bool aborted_ = false;  // a refused window is discarded without its set-up and destroy steps
    void FormCreate();
    void FormDestroy();
};
