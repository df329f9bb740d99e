#pragma once
// The viewer of the monitored server's configuration (RDB$CONFIG, server 4.0 and later): a
// read-only grid of the rows as read when the viewer opens.
#include <QDialog>
#include <functional>
#include <vector>

#include "monitoring/FBConfigReader.h"

class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;
class QWidget;

class TdlgShowFBConfig : public QDialog {
    Q_OBJECT
public:
    using Reader = std::function<void(std::vector<RFBConfig>& rows)>;

    // Reads through read while it is created; a failure is shown and the viewer keeps the rows
    // read before it.
    TdlgShowFBConfig(QWidget* AOwner, const Reader& read);

    const std::vector<RFBConfig>& Rows() const { return rows_; }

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
    void FormCreate(const Reader& read);
    void AppendRow(const RFBConfig& row);

    std::vector<RFBConfig> rows_;
};

// The one open viewer of the program (it is modal), or nullptr.
extern TdlgShowFBConfig* dlgShowFBConfig;

// How the viewer is shown modally; tests replace it.
extern std::function<int(QDialog&)> ExecFBConfigDialog;

// btnShowFBConfigClick: below server 4.0 a beep and the explanation; otherwise the viewer on an
// attachment of its own made from the monitoring window's connection definition.
void ShowFBConfig(bool FB_Version_Greater_or_Equal_40, const FbConnectionDefinition& windowConnection);
// The same with the reader given (recorded rows in tests).
void ShowFBConfig(bool FB_Version_Greater_or_Equal_40, const TdlgShowFBConfig::Reader& read);
