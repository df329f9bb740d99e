#pragma once
// The look shared by every window: one style and palette of ours, applied to the application
// before the first window exists, so every window and control that follows takes it.
class QApplication;
class QPalette;

// The root look-and-feel values the program starts with.
struct RootLookAndFeel {
    const char* Kind = "Office11";
    bool NativeStyle = false;
    bool ScrollbarClassic = true;
    const char* SkinName = "Office2019Colorful";
    const char* SkinPaletteName = "Default";
    bool UseSkins = true;
    bool UseSkinsInPopupMenus = true;
    bool UseGlobalSkin = true;
};

QPalette VarkestPalette();
// The style name used for all windows ("Fusion": the same on every desktop, as a skin is).
const char* VarkestStyleName();
void ApplyLookAndFeel(QApplication& app, const RootLookAndFeel& settings = RootLookAndFeel{});
