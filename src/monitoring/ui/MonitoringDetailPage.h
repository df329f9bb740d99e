#pragma once
// The detail page of a monitoring window as the master-detail navigation and the alarm page see
// it: the level and tab changes and the focus changes of the master grids are passed to the
// navigation, the alarm page is shown in a read-only browser whose links run only the five alarm
// actions or open an https page, and the cancel buttons cancel the statement or attachment of
// what is focused.
//
// One call hooks it into a built window (AttachDetailNavigation); it adds the controls the window
// lacks (the alarm page browser, the cancel buttons, the pause of the alarm page, the wait notice)
// and finds the others by their object names.
#include <QObject>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>
#include <vector>

#include "monitoring/MonitoringAlarmView.h"
#include "monitoring/MonitoringDetailNavigation.h"

class QLabel;
class QPushButton;
class QTableView;
class QTextBrowser;
class QItemSelectionModel;
class TfrmMonitoring;
class TMonitoringGridTools;

// The alarm grid's cancel-button column: the buttons "Statement" and "Attachment" on the rows
// whose alarm can be cancelled, nothing on the others.
class TAlarmCancelButtonDelegate : public QStyledItemDelegate {
public:
    // Row of the alarm data source -> whether it shows the buttons; a click gives the row and
    // whether the statement button (else the attachment button) was hit.
    TAlarmCancelButtonDelegate(std::function<bool(int row)> shows, std::function<void(int row, bool statement)> clicked,
                               QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // The statement button fills the left half of the cell, the attachment button the right half.
    static QRect ButtonRect(const QRect& cell, bool statement);

private:
    int sourceRow(const QModelIndex& index) const;
    std::function<bool(int)> shows_;
    std::function<void(int, bool)> clicked_;
};

class TMonitoringDetailPage : public QObject,
                              public TDetailPage,
                              public TAlarmPageControl,
                              public TAlarmLinkActions {
    Q_OBJECT
public:
    explicit TMonitoringDetailPage(TfrmMonitoring& window);
    ~TMonitoringDetailPage() override;

    TMasterDetailNavigation& Navigation() { return *nav_; }
    TAlarmView& AlarmView() { return *alarms_; }

    QTextBrowser* dxrecAlarms = nullptr;
    QPushButton* btnPauseRefreshAlarminfo = nullptr;
    QLabel* lblAlarmdetail = nullptr;
    QPushButton* btnCancelAttachment = nullptr;
    QPushButton* btnCancelStatement = nullptr;
    QPushButton* btnCancelAttachment2 = nullptr;
    QPushButton* btnCancelStatement2 = nullptr;
    QLabel* lblWaitForCompleteUpdate = nullptr;

    // The display refresh's reload of the shown alarm page (navigator button 12).
    void ReloadAlarmPage() override;

    // --- Handlers ---------------------------------------------------------------------------------
    void grDetailActiveTabChanged();
    void pcShowDetailPageChanged();
    void dxrecAlarmsHyperlinkClick(const QString& target);
    void btnPauseRefreshAlarminfoClick();
    void btnCancelAttachmentClick();
    void btnCancelStatementClick();
    void btnCancelAttachment2Click();
    void btnCancelStatement2Click();
    // aclCancelStatement / aclCancelAttachment: the focused alarm's statement or attachment.
    void aclCancelStatementExecute();
    void aclCancelAttachmentExecute();

    // Cancels after the question, with refresh cycles kept off the connection meanwhile.
    void CancelAttachment(int64_t attachmentId) override;
    void CancelStatement(int64_t statementId) override;

    // --- TDetailPage --------------------------------------------------------------------------------
    TMasterLevel ActiveLevel() const override;
    TDetailTab OpenTab() const override;
    void ShowTab(TDetailTab tab) override;
    bool TabEnabled(TDetailTab tab) const override;
    void SetTabEnabled(TDetailTab tab, bool enabled) override;
    void SetDetailPanelVisible(bool visible) override;
    void SetControlEnabled(TDetailControl control, bool enabled) override;
    void SetControlVisible(TDetailControl control, bool visible) override;
    void ShowWaitNotice(const std::string& text) override;
    int ViewRowCount(TMasterLevel level) const override;
    int FocusedRow(TMasterLevel level) const override;

    // --- TAlarmPageControl --------------------------------------------------------------------------
    void LoadPage(const std::string& html) override;
    int ScrollPosition() const override;
    void SetScrollPosition(int position) override;

    // --- TAlarmLinkActions --------------------------------------------------------------------------
    void OpenWebLink(const std::string& url) override;
    void ShowStatementsOfTransaction(int64_t transactionId) override;
    void ShowStatementsOfAttachment(int64_t attachmentId) override;
    void ShowTransaction(int64_t transactionId) override;

    // The row of a view's data source for its focused row; -1 for none.
    static int FocusedSourceRow(const QTableView* view);

signals:
    // After the navigation handled a level change or a tab change (the grid tools among the
    // window's children have been told already).
    void levelChanged(const QString& level, bool statementsTabOpen);
    void detailPageChanged(bool statementsTabOpen);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TfrmMonitoring& w_;
    std::unique_ptr<TMasterDetailNavigation> nav_;
    std::unique_ptr<TAlarmView> alarms_;
    struct Watched {
        QTableView* view;
        QItemSelectionModel* selection;
    };
    std::vector<Watched> watched_;
    bool closing_ = false;
    bool showingTab_ = false;

    bool Usable() const;
    void BuildControls();
    void WatchFocus();
    void FocusChanged(QTableView* view, const QModelIndex& current);
    void SyncVersion();
    QTableView* ViewOf(TMasterLevel level) const;
    QWidget* TabWidget(TDetailTab tab) const;
    QWidget* Control(TDetailControl control) const;
    void ShowFilteredLevel(QTableView* view, int columnId, int64_t id);
    TMonitoringGridTools* GridTools() const;
    int64_t FocusedId(const QTableView* view, int columnId, bool& found) const;
    bool FocusedAlarm(RAlarm& alarm) const;
    void CancelAlarmObject(bool statement);
};

// Hooks the navigation and the alarm page into a built window; once per window. Returns the page
// object (a child of the window).
TMonitoringDetailPage* AttachDetailNavigation(TfrmMonitoring& window);
// The page object of a window; nullptr before AttachDetailNavigation.
TMonitoringDetailPage* DetailPageOf(const TfrmMonitoring& window);
