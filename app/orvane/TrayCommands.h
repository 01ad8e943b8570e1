#pragma once

// What the items of the tray menu do in the running application: the
// windows (dial window, call points, preferences), the connections and
// favourite contacts the menu lists, the help block and the autostart entry.

#include <QObject>

#include <memory>

class AutostartEntry;
class HelpCommands;
class OrvaneApplication;
class OrvaneServices;
class TrayMenu;

class TrayCommands : public QObject
{
    Q_OBJECT
public:
    TrayCommands(TrayMenu* menu, OrvaneApplication* application, OrvaneServices& services);
    ~TrayCommands() override;

private:
    void toggleAutostart();

    TrayMenu* m_menu;
    std::unique_ptr<HelpCommands> m_help;
    std::unique_ptr<AutostartEntry> m_autostart;
};
