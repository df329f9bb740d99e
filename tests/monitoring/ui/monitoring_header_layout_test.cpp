// The monitoring window's header against the real server, offscreen: after refresh cycles every
// header text sits in a place of its own (no two labels cover each other) and the values written
// by the display refresh are in the labels that show them. The detail page's grids show the
// server's rows under readable column captions. Pictures of both pages are kept under the build
// folder for a look by eye.
#include "common/GuiTestMain.h"
#include "common/WaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <functional>
#include <thread>

#include "common/TestServer.h"
#include "monitoring/ui/CloseingForm.h"
#include "monitoring/ui/Monitoring.h"
#include "platform/FbClient.h"
#include "platform/MessageLayer.h"
#include "platform/SettingsStore.h"
#include "shell/PasswordCrypt.h"

namespace {

class HeaderLayout : public ::testing::Test {
protected:
    TestServer server;
    std::shared_ptr<RecordingMessageLayer> messages = std::make_shared<RecordingMessageLayer>();
    std::shared_ptr<FileSettingsStore> store = std::make_shared<FileSettingsStore>();
    QTemporaryDir dir;
    TfrmMonitoring* w = nullptr;

    void SetUp() override
    {
        VARKEST_REQUIRE_SERVER();
        server = TestServer::fromEnvironment();
        SetMessageLayer(messages);
        SetSettingsStore(store);
        store->writeString("Software\\dunmoor\\varkest\\property\\", "CryptKeyFile",
                           VARKEST_SOURCE_DIR "/config/varkest-keys.conf");
    }
    void TearDown() override
    {
        if (w) {
            QPointer<TfrmMonitoring> window(w);
            w->close();
            WaitFor([&] { return !window; });
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        if (dlgCloseingForm) dlgCloseingForm->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetMessageLayer(nullptr);
        SetSettingsStore(nullptr);
    }

    void Open()
    {
        PasswordCrypt crypt(VARKEST_SOURCE_DIR "/config/varkest-keys.conf");
        const QString stored = *EncryptWithKey(crypt, CryptKey::ProfilePassword, CryptKey::DialogResting,
                                               QString::fromStdString(server.password));
        const std::string xml = "<Quorvane><Monitoring>"
                                "<Local Value=\"False\"/><Servername Value=\"" + server.host + "\"/>"
                                "<Databasename Value=\"" + server.database + "\"/>"
                                "<Port Value=\"" + std::to_string(server.port) + "\"/>"
                                "<Username Value=\"" + server.user + "\"/><Password Value=\"" +
                                stored.toStdString() + "\"/><Charset Value=\"UTF8\"/></Monitoring></Quorvane>";
        const QString path = dir.filePath("header.zvk");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(xml.data(), static_cast<qint64>(xml.size()));
        f.close();
        w = TfrmMonitoring::Create(nullptr, path, 1);
        ASSERT_TRUE(w);
        ASSERT_FALSE(w->ExeptionAtOpen()) << (messages->entries().empty() ? "" : messages->entries().back().text);
        w->tiUpdate->stop();
        // The size a tabbed child gets in the main window's first size.
        w->resize(960, 570);
        w->show();
    }
    void Cycle()
    {
        w->tiUpdateTimer();
        ASSERT_TRUE(WaitFor([&] { return !w->WorkerRunning(); }));
        QCoreApplication::processEvents();
        w->tiUpdate->stop();
    }
    void Keep(const QString& name) const
    {
        QDir().mkpath(QStringLiteral(VARKEST_BINARY_DIR "/screenshots"));
        w->grab().save(QStringLiteral(VARKEST_BINARY_DIR "/screenshots/") + name);
    }
    QString Text(const char* label) const
    {
        // The first line's labels belong to the window itself, not to the panel they are shown on.
        auto* l = w->findChild<QLabel*>(QString::fromLatin1(label));
        return l ? l->text() : QStringLiteral("<missing>");
    }
};

// The shown labels of the header with their texts' rectangles in the header's coordinates.
std::vector<std::pair<QLabel*, QRect>> ShownLabels(QWidget* header)
{
    std::vector<std::pair<QLabel*, QRect>> shown;
    for (QLabel* l : header->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(header) || l->text().isEmpty()) continue;
        const QRect text = l->contentsRect().intersected(QRect(QPoint(0, 0), l->sizeHint()));
        shown.emplace_back(l, QRect(l->mapTo(header, text.topLeft()), text.size()));
    }
    return shown;
}

}  // namespace

TEST_F(HeaderLayout, HeaderTextsSitApartAndShowTheirValues)
{
    Open();
    Cycle();
    Cycle();
    QCoreApplication::processEvents();
    Keep(QStringLiteral("monitoring-header.png"));

    for (const char* value : {"lblDatabase", "lblVersion", "lblPageSize", "lblCacheSize", "lblTableScan",
                              "lblCacheHitRatio", "lblFileSize", "lblMonitoringTime", "lblServerTimestamp",
                              "lblUpdateTime", "lblOpenDatabase", "lblCurrentTpm", "lblCurrentWrites",
                              "lblAvarageFetches", "lblTIPSize"}) {
        EXPECT_FALSE(Text(value).isEmpty()) << value;
        // The server's and the profile's texts are never taken for markup.
        const auto* label = w->findChild<QLabel*>(QString::fromLatin1(value));
        EXPECT_TRUE(label && label->textFormat() == Qt::PlainText) << value;
    }
    EXPECT_TRUE(Text("lblCacheHitRatio").endsWith(QLatin1String("%")));

    const auto shown = ShownLabels(w->paMainInfo);
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_TRUE(QRect(QPoint(0, 0), w->paMainInfo->size()).contains(shown[i].second))
            << shown[i].first->objectName().toStdString() << " is cut off";
        for (size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(shown[i].second.intersects(shown[j].second))
                << shown[i].first->objectName().toStdString() << " \"" << shown[i].first->text().toStdString()
                << "\" covers " << shown[j].first->objectName().toStdString() << " \""
                << shown[j].first->text().toStdString() << "\"";
    }
    // The names of the database and of the server version are apart by more than a letter's gap.
    const QLabel* database = w->lblDatabase;
    const QLabel* version = w->lblVersion;
    ASSERT_EQ(database->parentWidget(), version->parentWidget());
    EXPECT_GE(version->x() - (database->x() + database->sizeHint().width()), 8);
}

TEST_F(HeaderLayout, DetailGridsShowRowsUnderTheirCaptions)
{
    // Another connection with an open transaction, so that every grid looked at has a row.
    FbConnectionDefinition d;
    d.local = false;
    d.server = server.host;
    d.port = server.port;
    d.database = server.database;
    d.user = server.user;
    d.password = server.password;
    d.charset = "UTF8";
    FbConnection other(d);
    other.open();
    FbQuery open("SELECT 1 FROM RDB$DATABASE");
    open.open(other.readOnly());

    Open();
    Cycle();
    w->pcGridOverview->setCurrentWidget(w->tsDetail);
    Cycle();
    for (QTableView* view : {w->tvDatabases, w->tvAttachments, w->tvTransactions}) {
        QWidget* level = view->parentWidget();
        w->grDetail->setCurrentWidget(level);
        Cycle();
        QCoreApplication::processEvents();
        const std::string name = view->objectName().toStdString();
        EXPECT_FALSE(w->grDetail->tabText(w->grDetail->indexOf(level)).isEmpty()) << name;
        EXPECT_GE(view->model()->rowCount(), 1) << name;
        const QHeaderView* header = view->horizontalHeader();
        int shownColumns = 0;
        for (int c = 0; c < header->count(); ++c) {
            if (header->isSectionHidden(c)) continue;
            ++shownColumns;
            const QString caption = view->model()->headerData(c, Qt::Horizontal).toString();
            EXPECT_FALSE(caption.isEmpty()) << name << " column " << c;
            EXPECT_NE(caption, QString::number(c + 1)) << name << " column " << c << " has no caption of its own";
        }
        EXPECT_GT(shownColumns, 0) << name;
        Keep(QString::fromStdString("monitoring-detail-" + name + ".png"));
    }
}
