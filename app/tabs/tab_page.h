#pragma once

// The hooks the tab controller calls on its pages. Every hook does nothing unless a page
// overrides it, so a page without a use for one is simply skipped. Pages that need none at
// all (About) do not implement this interface.
//
// on_activate / on_deactivate: the page becomes / stops being the current tab. They are also
// called while the laser handle is empty (for a moment during a disconnection); a page then
// does only its own widget work.
class TabPage {
public:
    virtual ~TabPage() = default;

    virtual void on_activate() {}
    virtual void on_deactivate() {}
    // Sweep page: each time the controller puts it into the tab group.
    virtual void on_create() {}
    // Manual page: each time the laser system is switched on. Despite its name it does not run
    // when a connection is made, only at switch-on.
    virtual void _on_laser_connected() {}
    // Tune page: each time the laser becomes calibrated.
    virtual void _on_laser_calibrated() {}
    // The current page, after a remote client's line that held a command has run: the laser
    // may have changed, and the page reads back what it shows of it.
    virtual void on_remote_command() {}

protected:
    TabPage() = default;
};
