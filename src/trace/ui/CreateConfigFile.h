#pragma once
// The dialog "Konfigurationsdatei erstellen...": what the trace tool shall record, written as a
// trace configuration in the syntax of server 2.5 or of 3.0 and later. It ends with OK only after
// the file was written, so the trace window never takes the name of a file that is not there.
#include "trace/TraceConfigWriter.h"

#include <QDialog>

#include <functional>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;

class TdlgCreateConfigFile : public QDialog {
    Q_OBJECT
public:
    explicit TdlgCreateConfigFile(QWidget* parent = nullptr);
    ~TdlgCreateConfigFile() override;

    // The path chosen in the save dialog, read by the trace window after OK.
    QString Filename;
    // The lines of the file being built.
    std::vector<std::string> Config;

    // The file dialogs; tests replace them. An empty result means the user cancelled.
    std::function<QString()> ChooseDatabaseFile;
    std::function<QString()> ChooseSaveFile;

    QLineEdit* teDatabaseName;
    QPushButton* cxButton1;
    QRadioButton* rbFBVersion25;
    QRadioButton* rbFBVersion30;
    QListWidget* cblDatabase;
    QLineEdit* teInclude_user_filter;
    QLineEdit* teExclude_user_filter;
    QLineEdit* teInclude_process_filter;
    QLineEdit* teExclude_process_filter;
    QLineEdit* teInclude_filter;
    QLineEdit* teExclude_filter;
    QLineEdit* teLog_filename;
    QSpinBox* speConnection_id;
    QSpinBox* speMax_log_size;
    QSpinBox* speTime_threshold;
    QSpinBox* speMax_sql_length;
    QSpinBox* speMax_blr_length;
    QSpinBox* speMax_dyn_length;
    QSpinBox* speMax_arg_length;
    QSpinBox* speMax_arg_count;
    QListWidget* cblServices;
    QSpinBox* speServicesMaxLogSize;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    void cxButton1Click();
    void rbFBVersion25Click();
    void btnOKClick();
    // The options the controls stand for.
    TTraceConfigOptions Options() const;
    // Builds Config from the controls; raises ETraceConfigValue for a value that cannot be written.
    void CreateConfig();
};
