/*
 * Clicks through the trace configuration dialog and checks what it saves, refuses and reports
 * against golden files and recorded messages. The fixture puts a stub in place of the save-file
 * chooser, so a click on OK runs from the options to the written file without a modal window. The
 * outcome is read from the dialog's result code, its Filename and the file in a temporary
 * directory. The message layer is global, so it is swapped before a test body and reset after it.
 */
#include "common/GuiTestMain.h"

#include "platform/MessageLayer.h"
#include "trace/ui/CreateConfigFile.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& file)
{
    // Binary mode keeps CR LF as written, which the comparison with the golden text depends on.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The golden file's lines, each ended by CR LF as the dialog writes them.
std::string GoldenWithCrLf(const std::string& name)
{
    std::ifstream in(std::string(VARKEST_SOURCE_DIR) + "/tests/trace/data/" + name);
    std::string text;
    for (std::string line; std::getline(in, line);)
        text += line + "\r\n";
    return text;
}

// A key that is not in the list gives false, the same answer as a disabled entry.
bool ItemEnabled(const QListWidget* list, const QString& key)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == key)
            return (list->item(i)->flags() & Qt::ItemIsEnabled) != 0;
    return false;
}

class ConfigDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        messages = std::make_shared<RecordingMessageLayer>();
        SetMessageLayer(messages);
        dir = fs::temp_directory_path() / ("tracecfg-ui-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        target = QString::fromStdString((dir / "out.conf").string());
        dialog.ChooseSaveFile = [this] { return target; };
    }
    void TearDown() override
    {
        SetMessageLayer(nullptr);
        fs::remove_all(dir);
    }

    std::shared_ptr<RecordingMessageLayer> messages;
    fs::path dir;
    QString target;
    TdlgCreateConfigFile dialog;
};

}  // namespace

TEST_F(ConfigDialogTest, WritesTheChosenSyntaxAndCloses)
{
    EXPECT_EQ(dialog.windowTitle(), "Konfigurationsdatei erstellen...");
    EXPECT_TRUE(dialog.rbFBVersion30->isChecked());
    dialog.rbFBVersion25->click();
    EXPECT_FALSE(ItemEnabled(dialog.cblDatabase, "log_function_start"));
    EXPECT_FALSE(ItemEnabled(dialog.cblDatabase, "print_blr"));
    dialog.btnOK->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Filename, target);
    EXPECT_EQ(ReadFile(dir / "out.conf"), GoldenWithCrLf("trace25_default.conf"));

    // A second dialog goes from 2.5 back to 3.0: an entry must be usable again, and the file,
    // written over the first one, must equal the 3.0 default.
    TdlgCreateConfigFile again;
    again.ChooseSaveFile = [this] { return target; };
    again.rbFBVersion25->click();
    again.rbFBVersion30->click();
    EXPECT_TRUE(ItemEnabled(again.cblDatabase, "log_function_finish"));
    again.btnOK->click();
    EXPECT_EQ(ReadFile(dir / "out.conf"), GoldenWithCrLf("trace30_default.conf"));
}

TEST_F(ConfigDialogTest, StaysOpenWhenNothingWasWritten)
{
    // An empty name is a cancelled chooser: no file and no message. The single error counted
    // further down therefore belongs to the filter alone.
    dialog.ChooseSaveFile = [] { return QString(); };
    dialog.btnOK->click();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.Filename.isEmpty());

    dialog.ChooseSaveFile = [this] { return target; };
    dialog.teInclude_filter->setText(QStringLiteral("$(root)"));
    dialog.btnOK->click();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.Filename.isEmpty());
    EXPECT_FALSE(fs::exists(dir / "out.conf"));
    ASSERT_EQ(messages->count(MessageKind::Error), 1);
    EXPECT_NE(messages->texts(MessageKind::Error).front().find("include_filter"), std::string::npos);

    // With the filter cleared, the missing folder is the one cause left for the second error.
    dialog.teInclude_filter->clear();
    dialog.ChooseSaveFile = [this] { return QString::fromStdString((dir / "no" / "such" / "x.conf").string()); };
    dialog.btnOK->click();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(messages->count(MessageKind::Error), 2);
}

TEST_F(ConfigDialogTest, NumbersCannotGoNegative)
{
    dialog.speMax_sql_length->setValue(-1);
    EXPECT_EQ(dialog.speMax_sql_length->value(), 0);
    dialog.teDatabaseName->setText(QStringLiteral("/data/Sales_2024.fdb"));
    dialog.speConnection_id->setValue(42);
    // Fills Config without a save. The folder becomes a pattern for either slash and the
    // underscore is escaped: /data/Sales_2024.fdb ends as %[\\/]Sales\_2024.fdb.
    dialog.CreateConfig();
    EXPECT_EQ(dialog.Config.front(), "database = %[\\\\/]Sales\\_2024.fdb");
    EXPECT_NE(std::find(dialog.Config.begin(), dialog.Config.end(), "\tconnection_id = 42"), dialog.Config.end());
}
