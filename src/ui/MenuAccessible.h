#pragma once

// The menus' toggles (Braille keyboard, the system voice) as a screen reader
// must hear them: check items that say "checked" and "not checked", with
// their short-cut. Qt's own menu items report a mark only while it is shown,
// so a toggle that is off sounds like any other item.
namespace kalmira {

// Installs the accessibility factory that gives every checkable menu action
// its check-item interface. Once per process; later calls do nothing.
void installMenuAccessibility();

} // namespace kalmira
