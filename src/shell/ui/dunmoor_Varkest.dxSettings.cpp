/*
 * Replaces the desktop's own look with a fixed Qt style and a fixed light palette.
 * ApplyLookAndFeel changes nothing when UseSkins is off or NativeStyle is on; otherwise it
 * installs the named style first and the palette after it.
 */
#include "shell/ui/dunmoor_Varkest.dxSettings.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

QPalette VarkestPalette()
{
    // Light surfaces with the blue accent of the colourful office look.
    const QColor window(0xF3, 0xF3, 0xF3);
    const QColor base(0xFF, 0xFF, 0xFF);
    const QColor text(0x26, 0x26, 0x26);
    const QColor accent(0x2B, 0x57, 0x9A);
    const QColor disabledText(0x9E, 0x9E, 0x9E);

    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0xF7, 0xF9, 0xFC));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0xFD, 0xFD, 0xFD));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::PlaceholderText, disabledText);
    // setColor without a group writes every colour group, so the disabled greys must come after
    // the calls above or they would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

const char* VarkestStyleName()
{
    return "Fusion";
}

void ApplyLookAndFeel(QApplication& app, const RootLookAndFeel& settings)
{
    if (!settings.UseSkins || settings.NativeStyle)
        return;
    // create returns null for a style Qt cannot supply; the current style then stays and only the
    // palette changes. The application takes ownership of the style, so nothing deletes it here.
    if (QStyle* style = QStyleFactory::create(QString::fromLatin1(VarkestStyleName())))
        app.setStyle(style);
    app.setPalette(VarkestPalette());
    // Menus follow the same look (the skin's popup-menu switch).
    app.setAttribute(Qt::AA_DontShowIconsInMenus, false);
}
