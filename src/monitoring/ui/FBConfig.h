#pragma once
// The viewer of the monitored server's configuration (RDB$CONFIG, server 4.0 and later): a
// read-only grid of the rows as read when the viewer opens.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "monitoring/FBConfigReader.h"

class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;
class QTimer;
class QWidget;

class TdlgShowFBConfig : public QDialog {
    Q_OBJECT
public:
    using Reader = std::function<void(std::vector<RFBConfig>& rows)>;
    using Abort = std::function<void()>;

    // Starts the read on a worker thread of its own, so a server that does not answer never
    // holds the program up; the rows come back by a queued call. A failure is shown and the
    // viewer keeps the rows read before it. A read that outlasts timeoutMs, or is still running
    // when the viewer goes, is ended through abort.
    TdlgShowFBConfig(QWidget* AOwner, Reader read, Abort abort = {}, int timeoutMs = 120000);
    ~TdlgShowFBConfig() override;

    const std::vector<RFBConfig>& Rows() const { return rows_; }
    bool Reading() const { return reading_; }

    QTimer* tiReadTimeout = nullptr;
    void tiReadTimeoutTimer();

    QStandardItemModel* fdmtFBConfig = nullptr;
    QSortFilterProxyModel* dsFBConfig = nullptr;  // the grid's source, filtered by the find panel
    QTableView* grFBConfig = nullptr;
    QLineEdit* FindPanel = nullptr;  // hidden until Ctrl+F
    QWidget* Panel1 = nullptr;
    QPushButton* btnOK = nullptr;

    void FormResize();
    void ShowFindPanel();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Token;  // what the worker's queued result finds the viewer by
    void FormCreate(Reader read);
    void ReadEnded(std::vector<RFBConfig> rows, const std::string& error);
    void AppendRow(const RFBConfig& row);

    std::vector<RFBConfig> rows_;
    std::shared_ptr<Token> token_;
    Abort abort_;
    bool reading_ = false;
};

// The one open viewer of the program (it is modal), or nullptr.
extern TdlgShowFBConfig* dlgShowFBConfig;

// How the viewer is shown modally; tests replace it.
extern std::function<int(QDialog&)> ExecFBConfigDialog;

// btnShowFBConfigClick: below server 4.0 a beep and the explanation; otherwise the viewer on an
// attachment of its own made from the monitoring window's connection definition, aborted when it
// does not answer within timeoutMs.
void ShowFBConfig(bool FB_Version_Greater_or_Equal_40, const FbConnectionDefinition& windowConnection,
                  int timeoutMs);
// The same with the reader given (recorded rows in tests).
void ShowFBConfig(bool FB_Version_Greater_or_Equal_40, TdlgShowFBConfig::Reader read,
                  TdlgShowFBConfig::Abort abort = {}, int timeoutMs = 120000);
