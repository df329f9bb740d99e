#pragma once
// The controls both the profile dialog and the program settings dialog show for a profile's
// connection, monitoring rate, alarms, charts, colours and miscellanea, and the reactions they
// share. The dialogs keep the controls as members of the same names; these functions fill and
// drive them for either dialog (TdlgProgramProperty or TdlgRegisterDatabase).
#include <functional>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QSpinBox;
class QString;
class QWidget;
class SettingsStore;

QSpinBox* NewSpinBox(int minimum, int maximum, int value);
QCheckBox* NewCheckBox(const QString& caption, bool checked);

// Opens (creating) a key of the settings store; false when the store refuses.
bool OpenSettingsKey(SettingsStore& store, const char* key);

// Protocol radios, server, port, user, password, role, character-set list and SQL dialect, with
// their form values; the dialog lays them out.
template <class Dialog>
void CreateConnectionControls(Dialog& d);

// The group "Monitoring": the rate radios, the TPM box and the warning. The radios also react when
// the dialog checks one itself; CheckTPM keeps that from changing the TPM.
template <class Dialog>
QGroupBox* BuildMonitoringRateGroup(Dialog& d);

// Sets the TPM of the checked rate radio; the TPM box is editable only for the user's own rate.
template <class Dialog>
void ApplyMonitoringRate(Dialog& d);

// Checks the radio of a TPM (the user's own for any other) without changing the TPM.
template <class Dialog>
void CheckMonitoringRateRadio(Dialog& d, int tpm);

// The built-in connection and monitoring values for new profiles.
template <class Dialog>
void ApplyBuiltInConnectionValues(Dialog& d);

// Server and port apply to TCP/IP only, the server-log alarm to local connections only (and is
// switched off for TCP/IP).
template <class Dialog>
void UpdateProtocolControls(Dialog& d);

// The alarm check boxes, thresholds and sweep-interval radios with their form values; the dialog
// lays them out.
template <class Dialog>
void CreateAlarmControls(Dialog& d);

// The group "Diagramme"; the thin-line boxes start as given.
template <class Dialog>
QGroupBox* BuildChartsGroup(Dialog& d, bool thinLinesChecked);

// The group "Farben" (a form layout, so the dialog may add rows).
template <class Dialog>
QGroupBox* BuildColorsGroup(Dialog& d);

// The built-in colours.
template <class Dialog>
void ApplyBuiltInColors(Dialog& d);

// The group "Verschiedenes"; the table-statistics caption is the dialog's own.
template <class Dialog>
QGroupBox* BuildMiscellaneaGroup(Dialog& d, const char* tableStatsCaption);

// The export-directory button of either dialog: the folder chosen (by the dialog's hook when set,
// else the folder dialog, both starting at the box's folder) replaces the box's text.
void ChooseExportDirectoryInto(QWidget* parent, const std::function<QString(const QString&)>& choose, QLineEdit* box);

// The second page: alarms across the top, charts and colours side by side, miscellanea below.
QWidget* ArrangeSecondPage(QWidget* alarms, QWidget* charts, QWidget* colors, QWidget* misc);
