/*
 * Builds the whole help dialog in its constructor: translated pairs of action and mouse gesture in
 * a two-column grid, with the close button beneath them, wired to btnCloseClick.
 */
#include "monitoring/ui/ChartHelp.h"
#include "platform/qt/QtLocalizer.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "platform/Localizer.h"

TdlgChartHelp* dlgChartHelp = nullptr;

namespace {
}  // namespace

TdlgChartHelp::TdlgChartHelp(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgChartHelp"));
    setWindowTitle(Tr("Chart - Hilfe"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    auto* grid = new QGridLayout(this);
    // The pairs stay in the source language here and are translated in the loop; the grid follows
    // the array's length, so a further pair needs no other change.
    const char* const lines[][2] = {
        {"Hinein zoomen:", "Linke Maustaste von links oben nach rechts unten"},
        {"Heraus zoomen:", "Linke Maustaste von rechts unten nach links oben "},
        {"Scrollen:", "Rechte Maustaste"},
        {"Grafiken ein / aus:", "Klick auf Checkbox in der Legende"},
    };
    int row = 0;
    for (const auto& line : lines) {
        grid->addWidget(new QLabel(Tr(line[0]), this), row, 0);
        grid->addWidget(new QLabel(Tr(line[1]), this), row, 1);
        ++row;
    }
    btnClose = new QPushButton(Tr("&Schliessen"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // After the loop row equals the number of pairs, 4 here, which puts the button in the fifth
    // grid row.
    grid->addWidget(btnClose, row, 1, Qt::AlignRight);
    connect(btnClose, &QPushButton::clicked, this, &TdlgChartHelp::btnCloseClick);
    // Ties the window to its size hint, so longer translations make it wider.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// Escape (the cancel button) and the button both end the window with OK.
void TdlgChartHelp::btnCloseClick() { done(QDialog::Accepted); }
