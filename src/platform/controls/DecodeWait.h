#pragma once

class QWidget;

namespace platform {

class TPicture;

// Starts the picture's decode if need be and waits for it in a modal progress dialog ("Decode
// progress", with a Cancel button; Esc cancels too). Returns false when the user cancelled; the
// decode itself goes on for the view. Returns true at once for a picture that is whole.
bool WaitForDecode(TPicture& picture, QWidget* parent);

} // namespace platform
