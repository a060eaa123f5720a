#pragma once

#include <QProgressDialog>

#include <functional>

namespace platform {

class TPicture;

// The progress of a print: an application-modal dialog ("Decode progress", with a Cancel
// button; Esc cancels too) that does not block: it shows over the running event loop, the
// caller hears of Cancel through canceled() and closes it when the work is done.
class TDecodeWait : public QProgressDialog {
    Q_OBJECT
public:
    explicit TDecodeWait(QWidget* parent);

    // Starts the picture's decode if need be and shows its progress; whole runs once every pixel
    // is decoded (at once, before the dialog shows, for a picture that is whole). A replaced
    // picture counts as cancelled.
    void WaitForDecode(TPicture& picture, const std::function<void()>& whole);

    // The next step of the work, with progress from 0 to 1000.
    void ShowStep(const QString& label, int permille);

    // Esc cancels as the Cancel button does.
    void reject() override;
};

} // namespace platform
