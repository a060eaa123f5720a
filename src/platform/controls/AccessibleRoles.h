#pragma once

namespace platform {

// Tells assistive technology what our own controls are, where Qt's guess from the base class
// would mislead: a form is a window; the toolbar is a tool bar and its separators are
// separators, not push buttons; the image control and the shape are graphics; the drop-down
// list is named as other controls are. Idempotent; the controls' constructors call it.
void InstallAccessibleRoles();

} // namespace platform
