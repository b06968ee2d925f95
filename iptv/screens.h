#pragma once
// The IPTV front end's screens, as the storyboard knows them by class name.
// Each is an empty screen until it is built; a built screen moves to its own
// files.
#include "platform/uikit/uikit.h"

namespace zv::app {

// Sign-in (a static table); its "login" segue leads to the tab bar.
class LoginViewController : public ui::TableViewController {
public:
    ZV_CLASS(LoginViewController)
};

// Sample live screen.
class LiveViewController : public ui::ViewController {
public:
    ZV_CLASS(LiveViewController)
};

// Sample films list.
class VODMoviesViewController : public ui::ViewController {
public:
    ZV_CLASS(VODMoviesViewController)
};

// Sample series list.
class VODShowsViewController : public ui::ViewController {
public:
    ZV_CLASS(VODShowsViewController)
};

// Account page (a static table).
class InfoTableViewController : public ui::TableViewController {
public:
    ZV_CLASS(InfoTableViewController)
};

// Settings (a static table).
class SettingViewController : public ui::TableViewController {
public:
    ZV_CLASS(SettingViewController)
};

// Registers the classes above for the storyboard (idempotent).
void registerIptvClasses();

}  // namespace zv::app
