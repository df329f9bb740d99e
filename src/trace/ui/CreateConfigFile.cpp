/*
 * Shows a dialog that gathers the settings of a trace configuration and writes them to a file. The
 * constructor builds the widgets, fills them with defaults and connects the buttons. On OK the
 * user picks a target, Options copies the widgets into a TTraceConfigOptions, CreateConfig turns
 * that into the text in Config, and SaveTraceConfig stores it. The dialog closes as accepted when
 * saving succeeds; a cancelled file choice, a rejected value or a failed save leaves it open with
 * the entries intact.
 */
#include "trace/ui/CreateConfigFile.h"
#include "platform/qt/QtLocalizer.h"

#include "platform/Localizer.h"
#include "platform/MessageLayer.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>

namespace {


QLineEdit* NewEdit(QWidget* parent, const char* name, const QString& text = {})
{
    // The parent widget owns the edit and deletes it, so callers keep a plain pointer.
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

// The server reads these values unsigned: a negative one would turn into 4294967295.
QSpinBox* NewSpin(QWidget* parent, const char* name, int value)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    // The range has to be set before the value: a new spin box allows 0 to 99, so 2048 would be
    // cut to 99 if the order were reversed.
    spin->setRange(0, INT_MAX);
    spin->setValue(value);
    return spin;
}

void FillCheckList(QListWidget* list, const std::vector<TTraceConfigItem>& items)
{
    for (const TTraceConfigItem& item : items) {
        // Passing the list as parent already appends the entry; no separate add is needed.
        auto* entry = new QListWidgetItem(QString::fromStdString(item.Key), list);
        // setFlags replaces the default flags, so entries can be ticked but not selected or
        // edited. Without ItemIsEnabled the user cannot change the tick either.
        Qt::ItemFlags flags = Qt::ItemIsUserCheckable;
        if (item.Enabled)
            flags |= Qt::ItemIsEnabled;
        entry->setFlags(flags);
        entry->setCheckState(item.Checked ? Qt::Checked : Qt::Unchecked);
    }
}

// The reverse of FillCheckList: every row comes back in list order, disabled ones included, with
// tick and enabled state kept apart. The visible text is the key, so it must not be translated or
// decorated.
std::vector<TTraceConfigItem> ReadCheckList(const QListWidget* list)
{
    std::vector<TTraceConfigItem> items;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* entry = list->item(i);
        items.push_back({entry->text().toStdString(), entry->checkState() == Qt::Checked,
                         (entry->flags() & Qt::ItemIsEnabled) != 0});
    }
    return items;
}

}  // namespace

TdlgCreateConfigFile::TdlgCreateConfigFile(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgCreateConfigFile"));
    setWindowTitle(Tr("Konfigurationsdatei erstellen..."));
    setFixedSize(910, 513);

    // A default-constructed options object supplies both check lists and the exclude filter, so
    // these defaults are not repeated here. The numeric defaults are given below, at each spin
    // box.
    const TTraceConfigOptions defaults;
    teDatabaseName = NewEdit(this, "teDatabaseName");
    cxButton1 = new QPushButton(QStringLiteral("..."), this);
    cxButton1->setObjectName(QStringLiteral("cxButton1"));
    rbFBVersion25 = new QRadioButton(QStringLiteral("FB 2.5"), this);
    rbFBVersion25->setObjectName(QStringLiteral("rbFBVersion25"));
    rbFBVersion30 = new QRadioButton(QStringLiteral("FB >= 3.0"), this);
    rbFBVersion30->setObjectName(QStringLiteral("rbFBVersion30"));
    // The handler is connected to clicked, which setChecked does not emit. The enabled states at
    // the start therefore come from the default items, and code that switches the version later
    // has to call rbFBVersion25Click itself.
    rbFBVersion30->setChecked(true);
    cblDatabase = new QListWidget(this);
    cblDatabase->setObjectName(QStringLiteral("cblDatabase"));
    cblDatabase->setFlow(QListView::TopToBottom);
    // Top-to-bottom flow with wrapping continues the entries in a further column when the height
    // is used up.
    cblDatabase->setWrapping(true);
    FillCheckList(cblDatabase, defaults.DatabaseItems);
    teInclude_user_filter = NewEdit(this, "teInclude_user_filter");
    teExclude_user_filter = NewEdit(this, "teExclude_user_filter");
    teInclude_process_filter = NewEdit(this, "teInclude_process_filter");
    teExclude_process_filter = NewEdit(this, "teExclude_process_filter");
    teInclude_filter = NewEdit(this, "teInclude_filter");
    teExclude_filter = NewEdit(this, "teExclude_filter", QString::fromStdString(defaults.ExcludeFilter));
    teLog_filename = NewEdit(this, "teLog_filename");
    speConnection_id = NewSpin(this, "speConnection_id", 0);
    speMax_log_size = NewSpin(this, "speMax_log_size", 0);
    speTime_threshold = NewSpin(this, "speTime_threshold", 0);
    speMax_sql_length = NewSpin(this, "speMax_sql_length", 2048);
    speMax_blr_length = NewSpin(this, "speMax_blr_length", 500);
    speMax_dyn_length = NewSpin(this, "speMax_dyn_length", 500);
    speMax_arg_length = NewSpin(this, "speMax_arg_length", 80);
    speMax_arg_count = NewSpin(this, "speMax_arg_count", 30);
    cblServices = new QListWidget(this);
    cblServices->setObjectName(QStringLiteral("cblServices"));
    FillCheckList(cblServices, defaults.ServiceItems);
    speServicesMaxLogSize = NewSpin(this, "speServicesMaxLogSize", 0);
    btnOK = new QPushButton(Tr("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    // Enter in an input field triggers this button.
    btnOK->setDefault(true);
    btnCancel = new QPushButton(Tr("&Abbruch"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* databaseLine = new QHBoxLayout;
    databaseLine->addWidget(new QLabel(Tr("Datenbank (Optional):"), this));
    databaseLine->addWidget(teDatabaseName, 1);
    databaseLine->addWidget(cxButton1);

    // The setting names on the rows are plain literals and do not go through Tr, so they read the
    // same in each language.
    auto* left = new QFormLayout;
    left->addRow(QStringLiteral("include_user_filter"), teInclude_user_filter);
    left->addRow(QStringLiteral("exclude_user_filter"), teExclude_user_filter);
    left->addRow(QStringLiteral("include_process_filter"), teInclude_process_filter);
    left->addRow(QStringLiteral("exclude_process_filter"), teExclude_process_filter);
    auto* middle = new QFormLayout;
    middle->addRow(QStringLiteral("include_filter"), teInclude_filter);
    middle->addRow(QStringLiteral("exclude_filter"), teExclude_filter);
    middle->addRow(QStringLiteral("log_filename"), teLog_filename);
    middle->addRow(QStringLiteral("connection_id"), speConnection_id);
    auto* right = new QFormLayout;
    right->addRow(QStringLiteral("max_log_size"), speMax_log_size);
    right->addRow(QStringLiteral("time_threshold"), speTime_threshold);
    right->addRow(QStringLiteral("max_sql_length"), speMax_sql_length);
    right->addRow(QStringLiteral("max_blr_length"), speMax_blr_length);
    right->addRow(QStringLiteral("max_dyn_length"), speMax_dyn_length);
    right->addRow(QStringLiteral("max_arg_length"), speMax_arg_length);
    right->addRow(QStringLiteral("max_arg_count"), speMax_arg_count);
    auto* version = new QHBoxLayout;
    version->addWidget(new QLabel(Tr("Erzeuge für FB-Version:"), this));
    version->addWidget(rbFBVersion25);
    version->addWidget(rbFBVersion30);
    version->addStretch();
    // This max_log_size belongs to the services and ends up in ServicesMaxLogSize; the field with
    // the same label in the right column fills MaxLogSize.
    version->addWidget(new QLabel(QStringLiteral("max_log_size"), this));
    version->addWidget(speServicesMaxLogSize);
    auto* filters = new QHBoxLayout;
    filters->addLayout(left);
    filters->addLayout(middle);
    filters->addLayout(right);

    auto* content = new QVBoxLayout;
    content->addLayout(databaseLine);
    content->addWidget(cblDatabase, 1);
    content->addLayout(filters);
    content->addLayout(version);
    content->addWidget(new QLabel(Tr("Services:"), this));
    content->addWidget(cblServices);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    buttons->addStretch();
    // Constructing this layout with the dialog as parent installs it. The nested layouts become
    // its children, and the widgets placed in them keep the dialog as their parent.
    auto* whole = new QHBoxLayout(this);
    whole->addLayout(content, 1);
    whole->addLayout(buttons);

    // The file dialogs sit behind callable members, so a different way of choosing can be assigned
    // without touching the handlers. The contract for both is that an empty string means nothing
    // was chosen; value(0) keeps to it even for an empty selection.
    ChooseDatabaseFile = [this] {
        QFileDialog dialog(this, Tr("Datenbank auswählen..."), QString(), Tr("Firebird-Datenbank") + " (*.fdb)");
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(QStringLiteral("fdb"));
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };
    ChooseSaveFile = [this] {
        QFileDialog dialog(this, Tr("Konfigurationsdatei speichern..."), QString(),
                           Tr("Konfigurationsdatei") + " (*.conf)");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // A name typed without an extension gets one: trace becomes trace.conf.
        dialog.setDefaultSuffix(QStringLiteral("conf"));
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };

    connect(cxButton1, &QPushButton::clicked, this, &TdlgCreateConfigFile::cxButton1Click);
    // Both radio buttons share one handler, which reads the checked state instead of the sender.
    // As children of the same parent they exclude each other, so that state is settled when
    // clicked arrives.
    connect(rbFBVersion25, &QRadioButton::clicked, this, &TdlgCreateConfigFile::rbFBVersion25Click);
    connect(rbFBVersion30, &QRadioButton::clicked, this, &TdlgCreateConfigFile::rbFBVersion25Click);
    connect(btnOK, &QPushButton::clicked, this, &TdlgCreateConfigFile::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TdlgCreateConfigFile::~TdlgCreateConfigFile() = default;

void TdlgCreateConfigFile::cxButton1Click()
{
    const QString file = ChooseDatabaseFile();
    // A cancelled choice keeps whatever was typed before.
    if (!file.isEmpty())
        teDatabaseName->setText(QFileInfo(file).absoluteFilePath());
}

void TdlgCreateConfigFile::rbFBVersion25Click()
{
    const bool fb30 = rbFBVersion30->isChecked();
    for (int i = 0; i < cblDatabase->count(); ++i) {
        QListWidgetItem* entry = cblDatabase->item(i);
        // These two entries are available for version 3.0 and up. Just the enabled flag changes,
        // so a tick set earlier is still there after switching to 2.5 and back; the generator
        // receives both facts through Options.
        if (entry->text() == QLatin1String("log_function_start") || entry->text() == QLatin1String("log_function_finish"))
            entry->setFlags(fb30 ? entry->flags() | Qt::ItemIsEnabled : entry->flags() & ~Qt::ItemIsEnabled);
    }
}

// Takes a snapshot of the widgets without changing them, so it can be called repeatedly. Texts are
// handed over as typed, in UTF-8, and are not checked here.
TTraceConfigOptions TdlgCreateConfigFile::Options() const
{
    TTraceConfigOptions o;
    o.FB25 = rbFBVersion25->isChecked();
    o.CaseSensitiveNames = true;  // the server compares file names case-sensitively here
    o.DatabaseName = teDatabaseName->text().toStdString();
    o.DatabaseItems = ReadCheckList(cblDatabase);
    o.IncludeUserFilter = teInclude_user_filter->text().toStdString();
    o.ExcludeUserFilter = teExclude_user_filter->text().toStdString();
    o.IncludeProcessFilter = teInclude_process_filter->text().toStdString();
    o.ExcludeProcessFilter = teExclude_process_filter->text().toStdString();
    o.IncludeFilter = teInclude_filter->text().toStdString();
    o.ExcludeFilter = teExclude_filter->text().toStdString();
    o.LogFilename = teLog_filename->text().toStdString();
    // The spin boxes hold 0 to INT_MAX, so none of these casts can wrap.
    o.ConnectionId = static_cast<uint32_t>(speConnection_id->value());
    o.MaxLogSize = static_cast<uint32_t>(speMax_log_size->value());
    o.TimeThreshold = static_cast<uint32_t>(speTime_threshold->value());
    o.MaxSqlLength = static_cast<uint32_t>(speMax_sql_length->value());
    o.MaxBlrLength = static_cast<uint32_t>(speMax_blr_length->value());
    o.MaxDynLength = static_cast<uint32_t>(speMax_dyn_length->value());
    o.MaxArgLength = static_cast<uint32_t>(speMax_arg_length->value());
    o.MaxArgCount = static_cast<uint32_t>(speMax_arg_count->value());
    o.ServiceItems = ReadCheckList(cblServices);
    o.ServicesMaxLogSize = static_cast<uint32_t>(speServicesMaxLogSize->value());
    return o;
}

void TdlgCreateConfigFile::CreateConfig()
{
    // Cleared first, so that an exception from the generator leaves an empty text and not the
    // result of an earlier attempt.
    Config.clear();
    Config = CreateTraceConfig(Options());
}

void TdlgCreateConfigFile::btnOKClick()
{
    // The target is asked for before anything is generated, so cancelling here leaves Config
    // untouched.
    const QString chosen = ChooseSaveFile();
    if (chosen.isEmpty())
        return;  // stays open
    std::string error;
    try {
        CreateConfig();
    } catch (const ETraceConfigValue& e) {
        // A value the generator refuses is shown to the user, who can correct it and press OK
        // again; no file has been written at this point. Other exception types are not caught
        // here.
        Beep();
        ShowError(e.what());
        return;
    }
    // After a failed save Config already holds the new text while Filename keeps its old value, so
    // callers should go by the dialog result and not by Config.
    if (!SaveTraceConfig(Config, chosen.toStdString(), &error)) {
        Beep();
        ShowError(error);
        return;
    }
    // Set before accept, so the name is in place when the caller learns that the dialog was
    // accepted.
    Filename = chosen;
    accept();
}
